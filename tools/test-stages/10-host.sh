# The library, the simulated board, the C++ tests and the Java tests on the host.
source "$(dirname "$0")/../common.sh"
need_host_packages
build_preset default
ctest --preset default
