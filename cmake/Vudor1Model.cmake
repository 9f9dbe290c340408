# PE models of the simulated board from Verilog sources, through Verilator.
#
#   vudor1_verilog_model(<name> TOP <module> SOURCES <file>...
#                        [FIFO_DEPTH <items>] [VERILATOR_ARGS <arg>...])
#
# Verilator turns the top module (its ports as sim/verilator/verilated_pe.h lists them) into
# C++, the adapter of sim/verilator drives it, and the shared object lib<name>.so lands in
# VUDOR1_MODELS_DIR (else the current binary directory), ready for SimulatedBoard.attachModel.
# FIFO_DEPTH is the depth of each queue of the paths the model serves (16 when not given, from 16
# to the boundary's VUDOR1_PE_MODEL_MAX_FIFO_DEPTH, 65536). List `include files among the SOURCES,
# so that a change of them rebuilds the model.
#
# It also makes <name>_verilated, a static library of the Verilated design (class V<module>,
# header V<module>.h) with Verilator's runtime, for programs that clock the design themselves.
#
# Without verilator the function says so and makes nothing: test `if(TARGET <name>)`.

find_program(VUDOR1_VERILATOR verilator)
# The adapter and the boundary's header, found from this file: sim/verilator and sim/include in
# the source tree, verilator/ and include/ beside cmake/ in the Linux package.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/../sim/verilator/verilated_pe.h)
  get_filename_component(VUDOR1_VERILATOR_ADAPTER ${CMAKE_CURRENT_LIST_DIR}/../sim/verilator ABSOLUTE)
else()
  get_filename_component(VUDOR1_VERILATOR_ADAPTER ${CMAKE_CURRENT_LIST_DIR}/../verilator ABSOLUTE)
endif()
get_filename_component(VUDOR1_PE_MODEL_INCLUDE ${VUDOR1_VERILATOR_ADAPTER}/../include ABSOLUTE)
# The deepest queue the board takes, as the boundary's header says.
file(STRINGS ${VUDOR1_PE_MODEL_INCLUDE}/vudor1_pe_model.h VUDOR1_MAX_FIFO_DEPTH
     REGEX "^#define VUDOR1_PE_MODEL_MAX_FIFO_DEPTH [0-9]+$")
string(REGEX REPLACE ".* " "" VUDOR1_MAX_FIFO_DEPTH "${VUDOR1_MAX_FIFO_DEPTH}")
if(NOT VUDOR1_MAX_FIFO_DEPTH MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "${VUDOR1_PE_MODEL_INCLUDE}/vudor1_pe_model.h defines no "
                      "VUDOR1_PE_MODEL_MAX_FIFO_DEPTH")
endif()

# Stops the configuration unless `depth` is a FIFO_DEPTH the board takes: a number of items
# from 16 to the most, written without leading zeros (the compiler would read them as octal).
function(vudor1_check_fifo_depth name depth)
  if(NOT depth MATCHES "^[1-9][0-9]*$" OR depth LESS 16 OR depth GREATER VUDOR1_MAX_FIFO_DEPTH)
    message(FATAL_ERROR "vudor1_verilog_model(${name}): FIFO_DEPTH is a number of items from 16 to "
                        "${VUDOR1_MAX_FIFO_DEPTH}, not '${depth}'")
  endif()
endfunction()
# How the designs and Verilator's runtime are compiled: for a shared object that shows one
# symbol.
set(VUDOR1_VERILATED_CFLAGS -fPIC -fvisibility=hidden)
# Verilator's make compiles the designs for the build's target too: the word size the build's
# flags choose (-m32 in the i386 preset), else its 64-bit objects would not link.
separate_arguments(vudor1_build_cxx_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
foreach(flag IN LISTS vudor1_build_cxx_flags)
  if(flag MATCHES "^-m(32|64|x32)$")
    list(APPEND VUDOR1_VERILATED_CFLAGS ${flag})
  endif()
endforeach()
unset(vudor1_build_cxx_flags)
set(VUDOR1_VERILATOR_FOUND FALSE)
if(VUDOR1_VERILATOR)
  execute_process(COMMAND ${VUDOR1_VERILATOR} --getenv VERILATOR_ROOT
                  OUTPUT_VARIABLE VUDOR1_VERILATOR_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND EXISTS "${VUDOR1_VERILATOR_ROOT}/include/verilated.cpp")
    set(VUDOR1_VERILATOR_FOUND TRUE)
  endif()
endif()

function(vudor1_verilog_model name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TOP;FIFO_DEPTH" "SOURCES;VERILATOR_ARGS")
  if(NOT ARG_TOP OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vudor1_verilog_model(${name}): give the TOP module and its SOURCES")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vudor1_verilog_model(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED ARG_FIFO_DEPTH)
    set(ARG_FIFO_DEPTH 16)
  endif()
  vudor1_check_fifo_depth(${name} "${ARG_FIFO_DEPTH}")
  if(NOT VUDOR1_VERILATOR_FOUND)
    message(STATUS "verilator is not installed: the Verilog PE model ${name} is not built "
                   "(Debian: apt-get install verilator)")
    return()
  endif()

  set(sources "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    list(APPEND sources ${source})
  endforeach()
  set(class V${ARG_TOP})
  set(mdir ${CMAKE_CURRENT_BINARY_DIR}/${name}_verilated)
  set(archive ${mdir}/${class}__ALL.a)
  set(runtime ${VUDOR1_VERILATOR_ROOT}/include)

  # Verilator's own make builds the design's archive, position independent, with the compiler
  # of this build and nothing of it visible outside the shared object; it runs on its own, not
  # as a part of this build's make. A changed command line (other flags, another Verilator)
  # makes it again: the command is kept in a file it depends on.
  string(JOIN " " cflags ${VUDOR1_VERILATED_CFLAGS})
  set(command ${VUDOR1_VERILATOR} --cc --build --trace --top-module ${ARG_TOP} --prefix ${class}
      --Mdir ${mdir} -CFLAGS "${cflags}" -MAKEFLAGS "CXX=${CMAKE_CXX_COMPILER}"
      ${ARG_VERILATOR_ARGS} ${sources})
  set(stamp ${mdir}.command)
  set(previous "")
  if(EXISTS ${stamp})
    file(READ ${stamp} previous)
  endif()
  if(NOT previous STREQUAL "${command}")
    file(WRITE ${stamp} "${command}")
  endif()
  add_custom_command(
    OUTPUT ${archive} ${mdir}/${class}.h
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS ${command}
    DEPENDS ${sources} ${stamp}
    COMMENT "Verilating ${ARG_TOP} for the PE model ${name}"
    VERBATIM)
  add_custom_target(${name}_verilate DEPENDS ${archive})

  # Verilator's runtime, once for all models: as Verilator's make compiles the designs, with
  # their tracing and nothing else.
  if(NOT TARGET vudor1_verilator_runtime)
    add_library(vudor1_verilator_runtime STATIC
      ${runtime}/verilated.cpp ${runtime}/verilated_threads.cpp ${runtime}/verilated_vcd_c.cpp
      ${VUDOR1_VERILATOR_ADAPTER}/verilated_ends.cpp)
    # $finish and $stop end the design, not the process (verilated_ends.cpp).
    set_source_files_properties(${runtime}/verilated.cpp PROPERTIES
      COMPILE_DEFINITIONS "VL_USER_FINISH;VL_USER_STOP")
    set_source_files_properties(
      ${runtime}/verilated.cpp ${runtime}/verilated_threads.cpp ${runtime}/verilated_vcd_c.cpp
      # Verilator's code, not ours; its trace buffer stores 64-bit values at 32-bit alignment.
      PROPERTIES COMPILE_OPTIONS "-w;-fno-sanitize=alignment")
    target_include_directories(vudor1_verilator_runtime SYSTEM PUBLIC ${runtime} ${runtime}/vltstd)
    target_compile_definitions(vudor1_verilator_runtime PUBLIC
      VM_COVERAGE=0 VM_SC=0 VM_TRACE=1 VM_TRACE_FST=0 VM_TRACE_VCD=1)
    target_compile_options(vudor1_verilator_runtime PRIVATE ${VUDOR1_VERILATED_CFLAGS})
    find_package(Threads REQUIRED)
    # As Verilator links its programs: its threads may need libatomic (they do with clang).
    target_link_libraries(vudor1_verilator_runtime PUBLIC Threads::Threads atomic)
  endif()

  # The design's archive before the runtime it calls.
  add_library(${name}_verilated INTERFACE)
  add_dependencies(${name}_verilated ${name}_verilate)
  target_include_directories(${name}_verilated SYSTEM INTERFACE ${mdir})
  target_link_libraries(${name}_verilated INTERFACE ${archive} vudor1_verilator_runtime)

  add_library(${name} MODULE ${VUDOR1_VERILATOR_ADAPTER}/verilated_pe_entry.cpp)
  target_compile_features(${name} PRIVATE cxx_std_17)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${VUDOR1_VERILATOR_ADAPTER}
                             ${VUDOR1_VERILATOR_ADAPTER}/../include)
  target_compile_definitions(${name} PRIVATE
    "VUDOR1_VERILATED_HEADER=\"${class}.h\"" VUDOR1_VERILATED_CLASS=${class}
    "VUDOR1_MODEL_NAME=\"${name}\"" VUDOR1_FIFO_DEPTH=${ARG_FIFO_DEPTH})
  target_link_libraries(${name} PRIVATE ${name}_verilated)
  # One symbol leaves the object: the entry function.
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  if(VUDOR1_MODELS_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VUDOR1_MODELS_DIR})
  endif()
endfunction()
