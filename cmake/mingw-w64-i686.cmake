# Cross build for 32-bit Windows with Debian's MinGW-w64 i686 compilers, tests run under wine.
#
# The -posix compilers: the -win32 variant has no std::thread or std::mutex, which GoogleTest
# needs. Everything is linked statically, so javatv1.dll and the test programs need no MinGW
# runtime DLL; --kill-at exports the __stdcall JNI functions under their plain names (without it
# they would be exported as Name@N, which a Java VM does not look up).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VUDOR1_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VUDOR1_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VUDOR1_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VUDOR1_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VUDOR1_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--kill-at")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--kill-at")

# Cross-built programs run under wine, quietly, in a wine prefix of the build tree (created by the
# first run, which takes some seconds). Mono and Gecko are not needed and not installed.
set(VUDOR1_WINE_ENVIRONMENT WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEPREFIX=${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${VUDOR1_WINE_ENVIRONMENT} sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
