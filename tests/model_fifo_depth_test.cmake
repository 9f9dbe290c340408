# The FIFO_DEPTH that vudor1_verilog_model takes: from 16 to the boundary's maximum, in decimal.
# Run as `cmake -P`; each case runs the check in a cmake of its own, since a refusal ends it.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/Vudor1Model.cmake)
if(DEFINED DEPTH)
  vudor1_check_fifo_depth(model "${DEPTH}")
  return()
endif()

math(EXPR above "${VUDOR1_MAX_FIFO_DEPTH} + 1")
# depth, then 1 when it is taken
set(cases
  16 1   ${VUDOR1_MAX_FIFO_DEPTH} 1   4096 1
  15 0   ${above} 0   2147483648 0   4294967295 0   99999999999999999999 0
  0020 0   16x 0   -16 0   "\"\"" 0)
set(failed "")
while(cases)
  list(POP_FRONT cases depth taken)
  if(depth STREQUAL "\"\"")
    set(depth "")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} "-DDEPTH=${depth}" -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE result ERROR_VARIABLE said)
  string(REGEX REPLACE "[ \n]+" " " said "${said}")  # cmake wraps its messages
  if(taken AND NOT result EQUAL 0)
    string(APPEND failed "FIFO_DEPTH '${depth}' was refused: ${said}\n")
  elseif(NOT taken AND (result EQUAL 0 OR NOT said MATCHES "FIFO_DEPTH is a number of items from 16 to ${VUDOR1_MAX_FIFO_DEPTH}, not '${depth}'"))
    string(APPEND failed "FIFO_DEPTH '${depth}' was not refused with its reason: ${said}\n")
  endif()
endwhile()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
