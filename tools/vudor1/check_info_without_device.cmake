# Runs VUDOR1 (vudor1.exe for the card, under EMULATOR, '|'-separated) with no device present:
# 'info' must end with exit status 1 after the library's messages on standard error and nothing
# on standard output; with --json, standard output holds the command's failure as JSON.
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(opened "In OpenBoard()\n* ERROR *  Unable to open device: (2) returned from CreateFile\n")
foreach(json IN ITEMS "" "--json")
  execute_process(COMMAND ${emulator} ${VUDOR1} ${json} info
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  # Text streams on Windows: each "\n" reaches the pipe as "\r\n".
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  if(json)
    set(expected_out "{\"command\":\"info\",\"ok\":false,\"error\":\"the board could not be opened\"}\n")
  else()
    set(expected_out "")
  endif()
  string(FIND "${err}" "${opened}" at)
  if(NOT rc STREQUAL "1" OR NOT out STREQUAL expected_out OR NOT at EQUAL 0)
    message(FATAL_ERROR "vudor1 ${json} info: exit status ${rc} (expected 1)\n"
                        "standard output:\n[${out}]\nexpected:\n[${expected_out}]\n"
                        "standard error:\n[${err}]\nexpected to start with:\n[${opened}]")
  endif()
endforeach()
message(STATUS "exit status 1, the library's messages on standard error")
