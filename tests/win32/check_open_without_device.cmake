# Runs LOADER on DLL (under EMULATOR, '|'-separated) with no device present: the Open entry point
# must print its two messages on standard output, nothing else there, and end the process with
# exit code 1.
string(REPLACE "|" ";" emulator "${EMULATOR}")
get_filename_component(dir "${DLL}" DIRECTORY)
get_filename_component(name "${DLL}" NAME)
execute_process(COMMAND ${emulator} ${LOADER} ${name}
  WORKING_DIRECTORY ${dir}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)

# Standard output is a text stream on Windows: each "\n" reaches the pipe as "\r\n".
string(REPLACE "\r\n" "\n" out "${out}")
set(expected "In OpenBoard()\n* ERROR *  Unable to open device: (2) returned from CreateFile\n")
if(NOT rc STREQUAL "1" OR NOT out STREQUAL expected)
  message(FATAL_ERROR "exit code ${rc} (expected 1)\n"
                      "standard output:\n[${out}]\nexpected:\n[${expected}]\n"
                      "standard error:\n[${err}]")
endif()
message(STATUS "exit code 1, standard output as expected")
