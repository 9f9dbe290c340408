#!/usr/bin/env bash
# Makes the packages a user installs, in dist/ (or --out DIR):
#
#   javatv1-<release>-linux-x86_64.tar.gz  the simulated board: libjavatv1.so, vudor1 and
#       vudor1-bitgen, the jar with its sources and javadoc jars, what builds PE models (the
#       boundary's header, the CMake module, the Verilator adapter), the examples as a CMake
#       project and their models, the docs, its own README
#   javatv1-<release>-windows-x86.zip      the card: javatv1.dll, vudor1.exe, the jars, the
#       docs, its own README.txt
#
# <release> is the library's release (device/interface_revision.h). With no options it builds
# the win32-driver preset, then the default one (so that the jar carries the DLL too), in the
# folders that VUDOR1_WINDOWS_BUILD and VUDOR1_LINUX_BUILD name (build/win32-driver and
# build/default when unset), and packs both. --linux-build DIR and --windows-build DIR pack
# those builds as they are, building nothing; only the packages whose build is named are made
# then. The example models are built afresh each time, from the package's own examples project
# in a folder of their own: the package holds those and no other.
source "$(dirname "$0")/common.sh"

OUT="$ROOT/dist"
LINUX=""
WINDOWS=""
while [ $# -gt 0 ]; do
  case "$1" in
    --linux-build) LINUX="$(cd "$2" && pwd)"; shift 2 ;;
    --windows-build) WINDOWS="$(cd "$2" && pwd)"; shift 2 ;;
    --out) mkdir -p "$2"; OUT="$(cd "$2" && pwd)"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "dist.sh: '$1' is not an option (--linux-build DIR, --windows-build DIR, --out DIR)" >&2; exit 2 ;;
  esac
done

# build_into PRESET DIR [CMAKE_ARG...]: configures DIR with the preset's settings and builds it.
build_into() {
  local preset="$1" dir="$2"
  shift 2
  cmake --preset "$preset" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j 8
}

if [ -z "$LINUX$WINDOWS" ]; then
  need_host_packages
  need_packages gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  mkdir -p "${VUDOR1_WINDOWS_BUILD:=$ROOT/build/win32-driver}" "${VUDOR1_LINUX_BUILD:=$ROOT/build/default}"
  WINDOWS="$(cd "$VUDOR1_WINDOWS_BUILD" && pwd)"
  LINUX="$(cd "$VUDOR1_LINUX_BUILD" && pwd)"
  build_into win32-driver "$WINDOWS"
  build_into default "$LINUX" "-DVUDOR1_JAR_WIN32_DLL=$WINDOWS/javatv1.dll"
fi

release() {
  sed -n "s/^constexpr std::int32_t kRelease$1 = \([0-9]*\);/\1/p" "$ROOT/device/interface_revision.h"
}
VERSION="$(release Major).$(release Minor).$(release Patch)"
case "$VERSION" in
  *[0-9].*[0-9].*[0-9]) ;;
  *) echo "dist.sh: cannot read the release from device/interface_revision.h" >&2; exit 1 ;;
esac

STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT
mkdir -p "$OUT"

# need FILE...: every file a package takes must be there.
need() {
  for f in "$@"; do
    [ -f "$f" ] || { echo "dist.sh: $f is missing; build it first" >&2; exit 1; }
  done
}

# The jars of a Linux build, into DIR.
copy_jars() {
  local java="$LINUX/java"
  need "$java/javatv1.jar" "$java/javatv1-sources.jar" "$java/javatv1-javadoc.jar"
  cp "$java/javatv1.jar" "$java/javatv1-sources.jar" "$java/javatv1-javadoc.jar" "$1/"
}

# jar_holds JAR ENTRY FILE: the jar's ENTRY has FILE's bytes.
jar_holds() {
  local x="$STAGE/jar-check"
  rm -rf "$x" && mkdir -p "$x"
  (cd "$x" && jar xf "$1" "$2") && cmp -s "$x/$2" "$3"
}

NATIVE=quenx/rumo/platforms/vudor1/native

if [ -n "$LINUX" ]; then
  name="javatv1-$VERSION-linux-x86_64"
  p="$STAGE/$name"
  mkdir -p "$p/lib" "$p/bin" "$p/java" "$p/models" "$p/include" "$p/cmake" "$p/verilator" "$p/docs"
  need "$LINUX/libjavatv1.so" "$LINUX/tools/vudor1/vudor1" "$LINUX/tools/bitgen/vudor1-bitgen"
  cp "$LINUX/libjavatv1.so" "$p/lib/"
  cp "$LINUX/tools/vudor1/vudor1" "$LINUX/tools/bitgen/vudor1-bitgen" "$p/bin/"
  copy_jars "$p/java"
  jar_holds "$p/java/javatv1.jar" "$NATIVE/linux-x86_64/libjavatv1.so" "$p/lib/libjavatv1.so" ||
    { echo "dist.sh: the jar does not hold this build's libjavatv1.so; build again" >&2; exit 1; }
  # What builds a model, laid out as the module looks for it beside itself: the boundary's
  # header in include/, the module and its vudor1_* helpers in cmake/, the Verilator adapter's
  # sources (not its test) in verilator/.
  cp "$ROOT/sim/include/vudor1_pe_model.h" "$p/include/"
  cp "$ROOT/cmake/Vudor1Model.cmake" "$p/cmake/"
  for f in "$ROOT"/cmake/vudor1_*; do
    if [ -f "$f" ]; then cp "$f" "$p/cmake/"; fi
  done
  for f in "$ROOT"/sim/verilator/*.h "$ROOT"/sim/verilator/*.cpp; do
    case "$f" in *_test.cpp) ;; *) cp "$f" "$p/verilator/" ;; esac
  done
  cp -r "$ROOT/examples" "$p/examples"
  # The example models, built from the package's examples as a user builds them, in a new folder.
  models="$STAGE/examples-build"
  log="$STAGE/examples-build.log"
  if ! { cmake -S "$p/examples" -B "$models" -DCMAKE_BUILD_TYPE=Release &&
         cmake --build "$models" -j 8; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "dist.sh: the package's examples do not build" >&2
    exit 1
  fi
  sed -n 's/^-- \(.* is not installed: .*\)/dist.sh: \1/p' "$log" >&2
  cp "$models"/models/*.so "$p/models/"
  sed "s/@VERSION@/$VERSION/g" "$ROOT/tools/package-readme/README-linux.md" >"$p/README.md"
  cp -r "$ROOT"/docs/. "$p/docs/"
  tar -czf "$OUT/$name.tar.gz" -C "$STAGE" "$name"
  echo "$OUT/$name.tar.gz"
fi

if [ -n "$WINDOWS" ]; then
  [ -n "$LINUX" ] || { echo "dist.sh: the Windows package takes the jar of a Linux build: --linux-build DIR" >&2; exit 2; }
  name="javatv1-$VERSION-windows-x86"
  p="$STAGE/$name"
  mkdir -p "$p/docs"
  need "$WINDOWS/javatv1.dll" "$WINDOWS/tools/vudor1/vudor1.exe"
  cp "$WINDOWS/javatv1.dll" "$WINDOWS/tools/vudor1/vudor1.exe" "$p/"
  copy_jars "$p"
  jar_holds "$p/javatv1.jar" "$NATIVE/windows-x86/javatv1.dll" "$p/javatv1.dll" ||
    { echo "dist.sh: the jar does not hold this javatv1.dll; build $LINUX again after $WINDOWS" >&2; exit 1; }
  cp -r "$ROOT"/docs/. "$p/docs/"
  sed -e "s/@VERSION@/$VERSION/g" -e 's/$/\r/' "$ROOT/tools/package-readme/README-windows.txt" >"$p/README.txt"
  (cd "$STAGE" && cmake -E tar cf "$OUT/$name.zip" --format=zip "$name")
  echo "$OUT/$name.zip"
fi
