// Verilator's FST writer and its compressors (include/gtkwave), compiled as C++ as verilator's own
// FST tracing compiles them, so that the library's compiler and flags (-m32, sanitizers) apply.
#define FST_CONFIG_INCLUDE "fst_config.h"
#include "fastlz.c"
#include "fstapi.c"
#include "lz4.c"
