# The 32-bit Windows builds, cross-compiled with MinGW-w64 and tested under wine: the whole C++
# suite on the simulated board as Win32 code, and javatv1.dll for the card (its export and import
# tables, and loading it and opening the board with no device present).
source "$(dirname "$0")/../common.sh"

# wine32 is an i386 package; need_packages updates the package lists before installing it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo dpkg --add-architecture i386
fi
need_packages cmake make googletest openjdk-17-jdk-headless \
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32

# The tests leave a wine server per build waiting a minute for more programs; end them with the
# stage.
end_wine_servers() {
  for build in win32-driver win32-sim; do
    [ -d "$ROOT/build/$build/wine" ] && WINEPREFIX="$ROOT/build/$build/wine" wineserver -k 2>/dev/null || true
  done
}
trap end_wine_servers EXIT

build_preset win32-driver
build_preset win32-sim
ctest --preset win32-driver
ctest --preset win32-sim
