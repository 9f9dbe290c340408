# The library, the simulated board and the C++ tests built with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer; any report fails the run. The threaded Java
# tests (tag "threads") also run, on a JVM that loads the sanitized libjavatv1.so: the test
# java_threads preloads the sanitizer's runtime and sets the options a JVM needs itself
# (java/CMakeLists.txt), so the exports below are for the C++ tests.
source "$(dirname "$0")/../common.sh"
need_host_packages
build_preset asan
# halt_on_error makes the first report end the test process with a failure; detect_leaks makes
# a leak at exit one; UBSan reports abort because the preset builds with -fno-sanitize-recover.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="report_objects=1"
ctest --preset asan
