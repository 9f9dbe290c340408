# Runs the JNI host on the DLL under wine and checks its exit code and that the library's
# messages came in order on their streams.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(dir "${DLL}" DIRECTORY)
get_filename_component(name "${DLL}" NAME)
execute_process(COMMAND ${emulator} ${HOST} ${name} Z:${WORK}
  WORKING_DIRECTORY ${dir}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "\r\n" "\n" err "${err}")

set(expected_out
  "jni host: open at 25 MHz\nIn OpenBoard()\nDevice found, handle open.\nVudor1Board constructed!\nClocks and FIFOS enabled.\n"
  "jni host: program X1\nRead 421681 bits from file 'Z:${WORK}\\x1-"
  "Success -- DONE is asserted.\n"
  "jni host: read X1 back\n"
  "jni host: close\nClosing board...\nBoard closed.\n"
  "jni host: every check held\n")
set(at 0)
foreach(piece IN LISTS expected_out)
  string(SUBSTRING "${out}" ${at} -1 rest)
  string(FIND "${rest}" "${piece}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "exit code ${rc}; missing, in order, on standard output:\n[${piece}]\n"
                        "standard output:\n${out}\nstandard error:\n${err}")
  endif()
  string(LENGTH "${piece}" length)
  math(EXPR at "${at} + ${found} + ${length}")
endforeach()
if(NOT err MATCHES "VUDOR-1 Release 1\\.9\\.10" OR NOT err MATCHES "JNI: A PE numbered 3 does not exist!"
   OR NOT err MATCHES "nativeTV1_Get_Hdsk_Mask: no board is open")
  message(FATAL_ERROR "standard error lacks the banner or a refusal:\n${err}")
endif()
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "exit code ${rc}\nstandard output:\n${out}\nstandard error:\n${err}")
endif()
message(STATUS "every native called, every check held")
