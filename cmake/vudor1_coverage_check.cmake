# Run after Verilator has made a PE model's design (cmake -P, from Vudor1Model.cmake): stops the
# build unless the design has coverage exactly when the model's VERILATOR_ARGS ask for it
# (COVERAGE), as the runtime it links was chosen by them. Verilator's make file CLASSES says
# VM_COVERAGE.
file(STRINGS ${CLASSES} made REGEX "^VM_COVERAGE = [01]$")
if(made STREQUAL "VM_COVERAGE = 1")
  set(made TRUE)
else()
  set(made FALSE)
endif()
if(COVERAGE AND NOT made)
  message(FATAL_ERROR "PE model ${MODEL}: VERILATOR_ARGS ask for coverage, but Verilator made "
                      "the design without it (a --no-coverage in a -f file?)")
elseif(made AND NOT COVERAGE)
  message(FATAL_ERROR "PE model ${MODEL}: Verilator made the design with coverage, which its "
                      "VERILATOR_ARGS do not show: give --coverage (or --coverage-line, "
                      "--coverage-toggle, --coverage-user) in VERILATOR_ARGS itself, not in a "
                      "-f file")
endif()
