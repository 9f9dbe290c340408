# PE models of the simulated board from Verilog or VHDL sources, through Verilator.
#
#   vudor1_verilog_model(<name> TOP <module> SOURCES <file>...
#                        [FIFO_DEPTH <items>] [OPT <level>] [SIGNALS] [SAVABLE]
#                        [VERILATOR_ARGS <arg>...])
#   vudor1_vhdl_model(<name> TOP <entity> SOURCES <file>... [VHDL_STANDARD 93|08]
#                     [FIFO_DEPTH <items>] [OPT <level>] [SIGNALS] [SAVABLE] [GHDL_ARGS <arg>...]
#                     [VERILATOR_ARGS <arg>...])
#
# The build's first step checks the top module's ports, as Verilator reports them, against the
# board's list (vudor1_ports.txt beside this file; docs/cosim.md): each violation is one line
# naming the source file and line, and stops the build before anything is compiled. Verilator
# then turns the top module into C++, the adapter of sim/verilator drives it, and the shared
# object lib<name>.so lands in VUDOR1_MODELS_DIR (else the current binary directory), ready for
# SimulatedBoard.attachModel. FIFO_DEPTH is the depth of each queue of the paths the model
# serves (16 when not given, from 16 to the boundary's VUDOR1_PE_MODEL_MAX_FIFO_DEPTH, 65536).
# List `include files among the SOURCES, so that a change of them rebuilds the model.
# OPT is the compiler's optimisation of the design's C++ (Verilator's make's OPT_FAST): -O2 when
# not given, else one of -O0, -O1, -O2, -O3, -Os, -Og, -Ofast (-Os is Verilator's own default).
# SIGNALS makes every signal of the design visible to SimulatedBoard.signals, peek, peekWide and
# poke (Verilator's --public-flat-rw, sim/verilator/design_signals.h). It keeps Verilator from
# optimising signals away, which costs speed (docs/performance.md: 1.05x to 1.18x for a counted
# step through accumulate, 1.16x for its bare loop); a model built without it refuses them with a
# reason that names the option.
# SAVABLE makes a model whose state a snapshot of the board takes (Verilator's --savable; it
# costs the step nothing measurable, docs/performance.md). Without it a snapshot is refused
# while the model is attached, naming the option. Verilator cannot save a design with coverage:
# SAVABLE with coverage in VERILATOR_ARGS stops the configuration.
#
# A VHDL design goes first through GHDL's synthesis (`ghdl synth --out=verilog`, the standard
# VHDL_STANDARD names, 08 when not given, with GHDL_ARGS), and its Verilog takes the same path;
# the port check names the VHDL lines.
#
# Each also makes <name>_verilated, a static library of the Verilated design (class V<top>,
# header V<top>.h) with Verilator's runtime, for programs that clock the design themselves.
#
# Coverage: VERILATOR_ARGS --coverage (or --coverage-line, --coverage-toggle, --coverage-user)
# makes a model that takes the args "coverage=FILE" and writes its counts there for
# verilator_coverage (docs/cosim.md). Such a model links a runtime of its own kind, with
# Verilator's coverage; give those options in VERILATOR_ARGS itself, not in a -f file.
#
# Without verilator (and ghdl, for VHDL) or python3, which runs the port check, a function says
# so and makes nothing: test `if(TARGET <name>)`.

find_program(VUDOR1_VERILATOR verilator)
find_program(VUDOR1_GHDL ghdl)
find_program(VUDOR1_PYTHON3 python3)
# What the build checks of a model made with or without coverage.
set(VUDOR1_COVERAGE_CHECK ${CMAKE_CURRENT_LIST_DIR}/vudor1_coverage_check.cmake)
# The port check and the board's port list it reads.
set(VUDOR1_PORT_CHECK ${CMAKE_CURRENT_LIST_DIR}/vudor1_ports.py)
set(VUDOR1_PORT_TABLE ${CMAKE_CURRENT_LIST_DIR}/vudor1_ports.txt)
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
# The message names the calling function (vudor1_verilog_model unless a third argument says).
function(vudor1_check_fifo_depth name depth)
  set(caller vudor1_verilog_model)
  if(ARGC GREATER 2)
    set(caller ${ARGV2})
  endif()
  if(NOT depth MATCHES "^[1-9][0-9]*$" OR depth LESS 16 OR depth GREATER VUDOR1_MAX_FIFO_DEPTH)
    message(FATAL_ERROR "${caller}(${name}): FIFO_DEPTH is a number of items from 16 to "
                        "${VUDOR1_MAX_FIFO_DEPTH}, not '${depth}'")
  endif()
endfunction()
# How the designs and Verilator's runtime are compiled: for a shared object that shows one
# symbol, each function and object in a section of its own, so that the link drops what the
# design never calls (and with it Verilator's per-thread buffers of 8 KiB each, which would keep
# the object's thread-local block too large for the loader's static TLS).
set(VUDOR1_VERILATED_CFLAGS -fPIC -fvisibility=hidden -ffunction-sections -fdata-sections)
# Verilator's runtime touches its thread-local state twice an evaluation. In a shared object
# each touch is a call of __tls_get_addr (some 11 instructions, four a cycle); through a TLS
# descriptor it is an offset in the static block where the loader found room for the object's
# block, and the dynamic look-up where it did not, so a model loads either way. Where the
# compiler has descriptors (GCC on x86; clang 14 has not). The adapter is compiled with it too.
# (Scripts that include this file for its functions have no compiler.)
set(VUDOR1_VERILATED_TLS "")
get_property(vudor1_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
list(FIND vudor1_languages CXX vudor1_cxx)
if(vudor1_cxx GREATER -1)
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-mtls-dialect=gnu2 VUDOR1_TLS_DESCRIPTORS)
endif()
unset(vudor1_languages)
unset(vudor1_cxx)
if(VUDOR1_TLS_DESCRIPTORS)
  set(VUDOR1_VERILATED_TLS -mtls-dialect=gnu2)
  list(APPEND VUDOR1_VERILATED_CFLAGS ${VUDOR1_VERILATED_TLS})
endif()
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

# GHDL with its synthesis: `ghdl help synth` answers for a GHDL that has it.
set(VUDOR1_GHDL_FOUND FALSE)
if(VUDOR1_GHDL)
  execute_process(COMMAND ${VUDOR1_GHDL} help synth RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(NOT failed)
    set(VUDOR1_GHDL_FOUND TRUE)
  endif()
endif()

# The arguments both functions take, checked in the caller's scope (name, ARG_*), and
# FIFO_DEPTH's default. TOP names the design's C++ class V<top>, and a file: letters, digits
# and _ only.
macro(vudor1_check_model_arguments caller top_kind)
  if(NOT ARG_TOP OR NOT ARG_SOURCES)
    message(FATAL_ERROR "${caller}(${name}): give the TOP ${top_kind} and its SOURCES")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${caller}(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TOP MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "${caller}(${name}): TOP is a name of letters, digits and _, not "
                        "'${ARG_TOP}'")
  endif()
  if(NOT DEFINED ARG_FIFO_DEPTH)
    set(ARG_FIFO_DEPTH 16)
  endif()
  vudor1_check_fifo_depth(${name} "${ARG_FIFO_DEPTH}" ${caller})
  if(NOT DEFINED ARG_OPT)
    set(ARG_OPT -O2)
  endif()
  if(NOT ARG_OPT MATCHES "^-O([0-3sg]|fast)$")
    message(FATAL_ERROR "${caller}(${name}): OPT is one of -O0, -O1, -O2, -O3, -Os, -Og, "
                        "-Ofast, not '${ARG_OPT}'")
  endif()
endmacro()

# The caller's SIGNALS and SAVABLE (ARG_SIGNALS, ARG_SAVABLE) as the arguments for
# vudor1_verilated_model, in `result`.
macro(vudor1_model_options result)
  set(${result} "")
  if(ARG_SIGNALS)
    list(APPEND ${result} SIGNALS)
  endif()
  if(ARG_SAVABLE)
    list(APPEND ${result} SAVABLE)
  endif()
endmacro()

# Whether the tools a model needs are here: false, with the message why the model is not built.
function(vudor1_model_tools_found name language result)
  set(${result} FALSE PARENT_SCOPE)
  if(language STREQUAL "VHDL" AND NOT VUDOR1_GHDL_FOUND)
    if(VUDOR1_GHDL)
      message(STATUS "${VUDOR1_GHDL} has no synthesis (ghdl synth): the VHDL PE model ${name} "
                     "is not built (Debian: apt-get install ghdl)")
    else()
      message(STATUS "ghdl is not installed: the VHDL PE model ${name} is not built "
                     "(Debian: apt-get install ghdl)")
    endif()
  elseif(NOT VUDOR1_VERILATOR_FOUND)
    message(STATUS "verilator is not installed: the ${language} PE model ${name} is not built "
                   "(Debian: apt-get install verilator)")
  elseif(NOT VUDOR1_PYTHON3)
    message(STATUS "python3 is not installed: the ports of the ${language} PE model ${name} "
                   "cannot be checked, and it is not built (Debian: apt-get install python3)")
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# The file `stamp` holds the command that a build step runs, rewritten when it changes: the
# step depends on it, so that another command (other flags, another tool) runs it again.
function(vudor1_command_stamp stamp)
  set(previous "")
  if(EXISTS ${stamp})
    file(READ ${stamp} previous)
  endif()
  if(NOT previous STREQUAL "${ARGN}")
    file(WRITE ${stamp} "${ARGN}")
  endif()
endfunction()

# The files, each as an absolute path.
function(vudor1_absolute_paths result)
  set(paths "")
  foreach(file IN LISTS ARGN)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND paths ${file})
  endforeach()
  set(${result} ${paths} PARENT_SCOPE)
endfunction()

# Whether Verilator's arguments ask for coverage of any kind, as Verilator reads them: the last
# of --coverage, --coverage-KIND and their --no- forms (one dash or two) decides each kind.
function(vudor1_coverage_asked result)
  set(kinds line toggle user)
  foreach(kind IN LISTS kinds)
    set(${kind} FALSE)
  endforeach()
  foreach(arg IN LISTS ARGN)
    if(arg MATCHES "^--?(no-)?coverage(-(line|toggle|user))?$")
      set(on TRUE)
      if(CMAKE_MATCH_1)
        set(on FALSE)
      endif()
      if(CMAKE_MATCH_3)
        set(${CMAKE_MATCH_3} ${on})
      else()
        foreach(kind IN LISTS kinds)
          set(${kind} ${on})
        endforeach()
      endif()
    endif()
  endforeach()
  if(line OR toggle OR user)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Verilator's runtime, as Verilator's make compiles it for the designs: `coverage` says
# VM_COVERAGE, and with it Verilator's coverage (verilated_cov.cpp) is compiled in. Tracing
# always. Its definitions pass on to the adapter, which writes coverage only with it.
function(vudor1_verilator_runtime target coverage)
  set(runtime ${VUDOR1_VERILATOR_ROOT}/include)
  set(verilator_sources ${runtime}/verilated.cpp ${runtime}/verilated_threads.cpp
      ${runtime}/verilated_vcd_c.cpp ${runtime}/verilated_save.cpp)
  if(coverage)
    list(APPEND verilator_sources ${runtime}/verilated_cov.cpp)
    # Built only for a model that asks for it.
    add_library(${target} STATIC EXCLUDE_FROM_ALL)
  else()
    add_library(${target} STATIC)
  endif()
  target_sources(${target} PRIVATE ${verilator_sources} ${VUDOR1_VERILATOR_ADAPTER}/verilated_ends.cpp)
  # $finish, $stop and fatal errors end the design, not the process (verilated_ends.cpp).
  set_source_files_properties(${runtime}/verilated.cpp PROPERTIES
    COMPILE_DEFINITIONS "VL_USER_FINISH;VL_USER_STOP;VL_USER_FATAL")
  set_source_files_properties(${verilator_sources}
    # Verilator's code, not ours; its trace buffer stores 64-bit values at 32-bit alignment.
    PROPERTIES COMPILE_OPTIONS "-w;-fno-sanitize=alignment")
  target_include_directories(${target} SYSTEM PUBLIC ${runtime} ${runtime}/vltstd)
  if(coverage)
    set(coverage 1)
  else()
    set(coverage 0)
  endif()
  target_compile_definitions(${target} PUBLIC
    VM_COVERAGE=${coverage} VM_SC=0 VM_TRACE=1 VM_TRACE_FST=0 VM_TRACE_VCD=1)
  target_compile_options(${target} PRIVATE ${VUDOR1_VERILATED_CFLAGS})
  find_package(Threads REQUIRED)
  # As Verilator links its programs: its threads may need libatomic (they do with clang).
  target_link_libraries(${target} PUBLIC Threads::Threads atomic)
endfunction()

function(vudor1_verilog_model name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "SIGNALS;SAVABLE" "TOP;FIFO_DEPTH;OPT" "SOURCES;VERILATOR_ARGS")
  vudor1_model_options(options)
  vudor1_check_model_arguments(vudor1_verilog_model module)
  vudor1_model_tools_found(${name} Verilog found)
  if(NOT found)
    return()
  endif()
  vudor1_absolute_paths(sources ${ARG_SOURCES})
  vudor1_verilated_model(${name} CLASS V${ARG_TOP} TOP ${ARG_TOP} FIFO_DEPTH ${ARG_FIFO_DEPTH}
                         OPT ${ARG_OPT} ${options} SOURCES ${sources} VERILATOR_ARGS ${ARG_VERILATOR_ARGS})
endfunction()

function(vudor1_vhdl_model name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "SIGNALS;SAVABLE" "TOP;FIFO_DEPTH;OPT;VHDL_STANDARD"
                        "SOURCES;GHDL_ARGS;VERILATOR_ARGS")
  vudor1_model_options(options)
  vudor1_check_model_arguments(vudor1_vhdl_model entity)
  if(NOT DEFINED ARG_VHDL_STANDARD)
    set(ARG_VHDL_STANDARD 08)
  endif()
  if(NOT ARG_VHDL_STANDARD MATCHES "^(93|08)$")
    message(FATAL_ERROR "vudor1_vhdl_model(${name}): VHDL_STANDARD is 93 or 08, not "
                        "'${ARG_VHDL_STANDARD}'")
  endif()
  vudor1_model_tools_found(${name} VHDL found)
  if(NOT found)
    return()
  endif()
  vudor1_absolute_paths(sources ${ARG_SOURCES})

  # GHDL writes the entity as a Verilog module of the same name, and where in the VHDL the
  # entity and its ports are, for the port check's messages.
  set(gdir ${CMAKE_CURRENT_BINARY_DIR}/${name}_ghdl)
  set(verilog ${gdir}/${ARG_TOP}.v)
  set(locations ${gdir}/${ARG_TOP}.lines.json)
  set(command ${VUDOR1_PYTHON3} ${VUDOR1_PORT_CHECK} ghdl --ghdl ${VUDOR1_GHDL}
      --std ${ARG_VHDL_STANDARD} --top ${ARG_TOP} --out ${verilog} --locations ${locations}
      -- ${ARG_GHDL_ARGS} -- ${sources})
  vudor1_command_stamp(${gdir}.command ${command})
  add_custom_command(
    OUTPUT ${verilog} ${locations}
    COMMAND ${command}
    DEPENDS ${sources} ${gdir}.command ${VUDOR1_PORT_CHECK}
    COMMENT "Synthesizing the VHDL entity ${ARG_TOP} into Verilog for the PE model ${name}"
    VERBATIM)
  # GHDL's module keeps the entity's name as it is written: Verilator finds it as the one top.
  vudor1_verilated_model(${name} CLASS V${ARG_TOP} FIFO_DEPTH ${ARG_FIFO_DEPTH} OPT ${ARG_OPT} ${options}
                         LOCATIONS ${locations} SOURCES ${verilog}
                         VERILATOR_ARGS ${ARG_VERILATOR_ARGS})
  add_custom_target(${name}_ghdl DEPENDS ${verilog} ${locations})
  add_dependencies(${name}_ports ${name}_ghdl)
endfunction()

# The Verilog path of both: the port check, Verilator, the adapter. SOURCES are absolute; without
# TOP Verilator takes the one top module there is; LOCATIONS, from the ghdl step, makes the
# check name the VHDL lines.
function(vudor1_verilated_model name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "SIGNALS;SAVABLE" "CLASS;TOP;FIFO_DEPTH;OPT;LOCATIONS"
                        "SOURCES;VERILATOR_ARGS")
  set(class ${ARG_CLASS})
  set(sources ${ARG_SOURCES})
  set(mdir ${CMAKE_CURRENT_BINARY_DIR}/${name}_verilated)
  set(archive ${mdir}/${class}__ALL.a)
  set(top "")
  if(ARG_TOP)
    set(top --top-module ${ARG_TOP})
  endif()

  # The first step: the top module's ports as Verilator reports them, against the board's list;
  # it writes the file `checked` when they agree.
  set(checked ${mdir}.ports)
  set(check ${VUDOR1_PYTHON3} ${VUDOR1_PORT_CHECK} check --table ${VUDOR1_PORT_TABLE}
      --verilator ${VUDOR1_VERILATOR} --xml ${mdir}.ports.xml --stamp ${checked}
      --base ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_TOP)
    list(APPEND check --top ${ARG_TOP})
  endif()
  if(ARG_LOCATIONS)
    list(APPEND check --locations ${ARG_LOCATIONS})
  endif()
  list(APPEND check -- ${ARG_VERILATOR_ARGS} ${sources})

  # Verilator's own make builds the design's archive, position independent, with the compiler
  # of this build and nothing of it visible outside the shared object; it runs on its own, not
  # as a part of this build's make. A changed command line (other flags, another Verilator)
  # checks and makes it again: the commands are kept in a file they depend on.
  string(JOIN " " cflags ${VUDOR1_VERILATED_CFLAGS})
  # SIGNALS: Verilator's public access to every signal, for peek and poke.
  set(public "")
  if(ARG_SIGNALS)
    set(public --public-flat-rw)
  endif()
  vudor1_coverage_asked(coverage ${ARG_VERILATOR_ARGS})
  set(savable "")
  if(ARG_SAVABLE)
    if(coverage)
      message(FATAL_ERROR "vudor1 PE model ${name}: SAVABLE and coverage cannot go together "
                          "(Verilator saves no design with coverage)")
    endif()
    set(savable --savable)
  endif()
  set(command ${VUDOR1_VERILATOR} --cc --build --trace ${public} ${savable} ${top} --prefix ${class}
      --Mdir ${mdir} -CFLAGS "${cflags}" -MAKEFLAGS "CXX=${CMAKE_CXX_COMPILER}"
      -MAKEFLAGS "OPT_FAST=${ARG_OPT}"
      ${ARG_VERILATOR_ARGS} ${sources})
  set(stamp ${mdir}.command)
  vudor1_command_stamp(${stamp} ${check} ${command})
  add_custom_command(
    OUTPUT ${checked}
    COMMAND ${check}
    DEPENDS ${sources} ${ARG_LOCATIONS} ${stamp} ${VUDOR1_PORT_CHECK} ${VUDOR1_PORT_TABLE}
    COMMENT "Checking the ports of the PE model ${name}"
    VERBATIM)
  add_custom_target(${name}_ports DEPENDS ${checked})
  # Whether Verilator made the design with coverage decides the runtime it links; the build
  # stops, naming the model, where Verilator did otherwise than its arguments said.
  add_custom_command(
    OUTPUT ${archive} ${mdir}/${class}.h
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS ${command}
    COMMAND ${CMAKE_COMMAND} -DMODEL=${name} -DCOVERAGE=${coverage}
            -DCLASSES=${mdir}/${class}_classes.mk -P ${VUDOR1_COVERAGE_CHECK}
    DEPENDS ${sources} ${stamp} ${checked} ${VUDOR1_COVERAGE_CHECK}
    COMMENT "Verilating the PE model ${name}"
    VERBATIM)
  # One target runs each step, after the one before, so that no two run the same step at once.
  add_custom_target(${name}_verilate DEPENDS ${archive})
  add_dependencies(${name}_verilate ${name}_ports)

  # Verilator's runtime, once for all models of a kind, with their designs' VM_COVERAGE as
  # Verilator's make compiles it: one without coverage, one with it for the models that ask.
  if(NOT TARGET vudor1_verilator_runtime)
    vudor1_verilator_runtime(vudor1_verilator_runtime FALSE)
    vudor1_verilator_runtime(vudor1_verilator_runtime_coverage TRUE)
  endif()
  # Nothing is compiled before every model's ports are checked: a design whose ports are not
  # the board's stops the build with the check's lines alone.
  add_dependencies(vudor1_verilator_runtime ${name}_ports)
  add_dependencies(vudor1_verilator_runtime_coverage ${name}_ports)
  set(runtime_target vudor1_verilator_runtime)
  if(coverage)
    set(runtime_target vudor1_verilator_runtime_coverage)
  endif()
  # The design's archive before the runtime it calls.
  add_library(${name}_verilated INTERFACE)
  add_dependencies(${name}_verilated ${name}_verilate)
  target_include_directories(${name}_verilated SYSTEM INTERFACE ${mdir})
  target_link_libraries(${name}_verilated INTERFACE ${archive} ${runtime_target})

  add_library(${name} MODULE ${VUDOR1_VERILATOR_ADAPTER}/verilated_pe_entry.cpp)
  target_compile_features(${name} PRIVATE cxx_std_17)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${VUDOR1_VERILATOR_ADAPTER}
                             ${VUDOR1_VERILATOR_ADAPTER}/../include)
  target_compile_definitions(${name} PRIVATE
    "VUDOR1_VERILATED_HEADER=\"${class}.h\"" VUDOR1_VERILATED_CLASS=${class}
    "VUDOR1_MODEL_NAME=\"${name}\"" VUDOR1_FIFO_DEPTH=${ARG_FIFO_DEPTH})
  if(ARG_SIGNALS)
    target_compile_definitions(${name} PRIVATE VUDOR1_SIGNALS=1)
  endif()
  target_link_libraries(${name} PRIVATE ${name}_verilated)
  # One symbol leaves the object: the entry function.
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,--gc-sections)
  target_compile_options(${name} PRIVATE ${VUDOR1_VERILATED_TLS})
  if(VUDOR1_MODELS_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VUDOR1_MODELS_DIR})
  endif()
endfunction()
