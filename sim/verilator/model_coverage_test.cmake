# Coverage in vudor1_verilog_model: which VERILATOR_ARGS ask for it, read as Verilator reads
# them; and, with verilator, a build whose design Verilator made otherwise than its
# VERILATOR_ARGS say (coverage options in a -f file) stops with the reason. Run as `cmake -P`
# with WORK (a folder of its own) and SOURCE (a design).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Vudor1Model.cmake)

# VERILATOR_ARGS (| between arguments), then 1 when they ask for coverage
set(cases
  --coverage 1   -coverage 1   --coverage-line 1   --coverage-toggle 1   --coverage-user 1
  --coverage-underscore 0   "--coverage-max-width|8" 0   --assert 0   --coveragex 0
  "--coverage|--no-coverage" 0   "--no-coverage|--coverage-toggle" 1
  "--coverage|--no-coverage-line|--no-coverage-toggle" 1
  "--coverage|--no-coverage-line|--no-coverage-toggle|-no-coverage-user" 0)
set(failed "")
while(cases)
  list(POP_FRONT cases args asked)
  string(REPLACE "|" ";" list "${args}")
  vudor1_coverage_asked(result ${list})
  if((result AND NOT asked) OR (asked AND NOT result))
    string(APPEND failed "VERILATOR_ARGS '${args}': coverage asked is ${result}, not ${asked}\n")
  endif()
endwhile()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()

if(NOT VUDOR1_VERILATOR_FOUND OR NOT VUDOR1_PYTHON3)
  message("verilator is not installed: a model's build is not tried")
  return()
endif()
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/on.args "--coverage\n")
file(WRITE ${WORK}/off.args "--no-coverage\n")
file(WRITE ${WORK}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(coverage_args LANGUAGES CXX)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Vudor1Model.cmake)
vudor1_verilog_model(hidden TOP accumulate SOURCES ${SOURCE} VERILATOR_ARGS -f ${WORK}/on.args)
vudor1_verilog_model(undone TOP accumulate SOURCES ${SOURCE} VERILATOR_ARGS --coverage -f ${WORK}/off.args)
")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK} -B ${WORK}/build
                RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the project did not configure: ${said}")
endif()
set(expected
  hidden "PE model hidden: Verilator made the design with coverage, which its VERILATOR_ARGS do not show"
  undone "PE model undone: VERILATOR_ARGS ask for coverage, but Verilator made the design without it")
while(expected)
  list(POP_FRONT expected model reason)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target ${model}_verilate
                  RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
  string(REGEX REPLACE "[ \n]+" " " said "${said}")  # cmake wraps its messages
  if(result EQUAL 0 OR NOT said MATCHES "${reason}")
    string(APPEND failed "the build of ${model} did not stop with '${reason}': ${said}\n")
  endif()
endwhile()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
