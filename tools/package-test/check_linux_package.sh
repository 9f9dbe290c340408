#!/usr/bin/env bash
# check_linux_package.sh BUILD WORK: makes the Linux package from the build BUILD, unpacks it
# into an empty folder under WORK, and uses it from there alone, as a user would: vudor1 info, a
# script of commands with a model from the package, and a Java program with only the jar on its
# class path. JAVA names the java launcher (default: java on the path).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="$1"
WORK="$2"
JAVA="${JAVA:-java}"

rm -rf "$WORK"
mkdir -p "$WORK/dist" "$WORK/user"
bash "$HERE/../dist.sh" --linux-build "$BUILD" --out "$WORK/dist" >/dev/null
tar -xzf "$WORK"/dist/javatv1-*-linux-x86_64.tar.gz -C "$WORK/user"
cp "$HERE/PackageCheck.java" "$WORK/user/"
cd "$WORK/user"
PKG="$(echo javatv1-*-linux-x86_64)"
unset LD_LIBRARY_PATH

# fail WHAT: says what did not hold and ends the check.
fail() {
  echo "package check: $1" >&2
  exit 1
}

# Nothing the package's programs load may come from the build tree.
for f in "$PKG"/bin/* "$PKG"/lib/*.so "$PKG"/models/*.so; do
  if ldd "$f" | grep -e "not found" -e "$BUILD"; then fail "$f loads the above"; fi
done

"$PKG/bin/vudor1" --quiet info >info.txt || fail "vudor1 info failed"
grep -qx "done: x0 false, x1 false, x2 false" info.txt || fail "vudor1 info: $(cat info.txt)"

"$PKG/bin/vudor1-bitgen" --part x1 --seed 9 --out x1.bit
cat >script.txt <<SCRIPT
program x1 x1.bit
verify x1 x1.bit
mem write x1 0 0 2 5 7
reset x1 off
handshake x1 1 1
step 8
mem read x1 1 1 2
SCRIPT
"$PKG/bin/vudor1" --quiet --model "x1=$PKG/models/libvudor1_memscale.so:factor=4" run script.txt >run.txt ||
  fail "vudor1 run failed: $(cat run.txt)"
[ "$(tail -n 2 run.txt)" = "$(printf '0x00000014\n0x0000001c')" ] || fail "the model's words: $(cat run.txt)"

"$JAVA" -cp "$PKG/java/javatv1.jar" PackageCheck.java x1.bit >java.txt 2>java-err.txt ||
  fail "the Java program failed: $(cat java.txt java-err.txt)"
grep -qx "package check passed" java.txt || fail "$(cat java.txt)"
echo "package check passed: vudor1 and a Java program from $PKG alone"
