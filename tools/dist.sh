#!/usr/bin/env bash
# Makes the packages a user installs, in dist/ (or --out DIR):
#
#   javatv1-<release>-linux-x86_64.tar.gz  the simulated board: libjavatv1.so, vudor1 and
#       vudor1-bitgen, the jar with its sources and javadoc jars, the example models (built, and
#       their sources), the PE model header, the docs
#   javatv1-<release>-windows-x86.zip      the card: javatv1.dll, vudor1.exe, the jars, the
#       docs, README.txt
#
# <release> is the library's release (device/interface_revision.h). With no options it builds
# the win32-driver preset, then the default one (so that the jar carries the DLL too), and packs
# both. --linux-build DIR and --windows-build DIR pack those builds as they are, building
# nothing; only the packages whose build is named are made then.
source "$(dirname "$0")/common.sh"

OUT="$ROOT/dist"
LINUX=""
WINDOWS=""
while [ $# -gt 0 ]; do
  case "$1" in
    --linux-build) LINUX="$(cd "$2" && pwd)"; shift 2 ;;
    --windows-build) WINDOWS="$(cd "$2" && pwd)"; shift 2 ;;
    --out) mkdir -p "$2"; OUT="$(cd "$2" && pwd)"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "dist.sh: '$1' is not an option (--linux-build DIR, --windows-build DIR, --out DIR)" >&2; exit 2 ;;
  esac
done

if [ -z "$LINUX$WINDOWS" ]; then
  need_host_packages
  need_packages gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  build_preset win32-driver
  build_preset default
  LINUX="$ROOT/build/default"
  WINDOWS="$ROOT/build/win32-driver"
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
  mkdir -p "$p/lib" "$p/bin" "$p/java" "$p/models" "$p/include" "$p/docs"
  need "$LINUX/libjavatv1.so" "$LINUX/tools/vudor1/vudor1" "$LINUX/tools/bitgen/vudor1-bitgen"
  cp "$LINUX/libjavatv1.so" "$p/lib/"
  cp "$LINUX/tools/vudor1/vudor1" "$LINUX/tools/bitgen/vudor1-bitgen" "$p/bin/"
  copy_jars "$p/java"
  jar_holds "$p/java/javatv1.jar" "$NATIVE/linux-x86_64/libjavatv1.so" "$p/lib/libjavatv1.so" ||
    { echo "dist.sh: the jar does not hold this build's libjavatv1.so; build again" >&2; exit 1; }
  cp "$LINUX"/models/*.so "$p/models/"
  cp -r "$ROOT/examples" "$p/examples"
  cp "$ROOT/sim/include/vudor1_pe_model.h" "$p/include/"
  cp "$ROOT/README.md" "$p/"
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
  cp "$ROOT/README.md" "$p/"
  cp -r "$ROOT"/docs/. "$p/docs/"
  sed 's/$/\r/' >"$p/README.txt" <<EOF
javatv1 $VERSION for Windows: the Vudor1 board from Java, and from the command line

What is here
  javatv1.dll           the library, for a 32-bit Java VM (Java 8 or later) on 32-bit Windows
                        or on 64-bit Windows through WOW64, with the card and its driver
  javatv1.jar           the Java classes (quenx.rumo.platforms.vudor1.Board, TV1_Native, ...);
                        it also carries javatv1.dll and loads it from itself when the DLL is not
                        on java.library.path
  javatv1-sources.jar   the classes' sources, javatv1-javadoc.jar their documentation
  vudor1.exe            the command-line tool: check the card, load a design, peek at memory
  docs\\windows.md       what to install and where, how to check the card, what failures look like

First check the card:

  vudor1.exe info

Then run a Java program with the jar on its class path (a 32-bit java.exe):

  java -cp javatv1.jar;. YourProgram

docs\\windows.md tells the rest.
EOF
  (cd "$STAGE" && cmake -E tar cf "$OUT/$name.zip" --format=zip "$name")
  echo "$OUT/$name.zip"
fi
