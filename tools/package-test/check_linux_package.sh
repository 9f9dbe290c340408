#!/usr/bin/env bash
# check_linux_package.sh BUILD WORK: makes the Linux package from the build BUILD, unpacks it
# into an empty folder under WORK, and uses it from there alone, as a user would: vudor1 info, a
# script of commands with a model from the package, a Java program with only the jar on its
# class path, and, as the package's README says, the examples built by the package's own CMake
# project and their host programs run from Java with only the jar on the class path: accumulate
# (Verilog; skipped, saying why, where verilator is missing) and memscale (C++). JAVA names the
# java launcher (default: java on the path).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="$1"
WORK="$2"
JAVA="${JAVA:-java}"

rm -rf "$WORK"
mkdir -p "$WORK/dist" "$WORK/user" "$BUILD/models"
# A model left in the build tree by a design no longer in it: the package must not take it.
stale="$BUILD/models/libvudor1_removed_design.so"
[ -e "$stale" ] || { : >"$stale"; trap 'rm -f "$stale"' EXIT; }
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

# Every file of the package its README names is there.
grep -oP '(?<![\w/.-])(bin|lib|java|models|examples|cmake|verilator|include|docs)/[\w./-]*' "$PKG/README.md" |
  sed 's/\.*$//' | grep -v mydesign | sort -u >named.txt
while read -r f; do
  [ -e "$PKG/$f" ] || fail "the README names $f, which the package does not have"
done <named.txt

# The examples, built by the package's CMake project into a new folder: the models the package
# ships are these and no others.
{ cmake -S "$PKG/examples" -B build && cmake --build build -j 8; } >cmake.txt 2>&1 ||
  fail "the examples do not build from the package: $(cat cmake.txt)"
[ "$(ls build/models)" = "$(ls "$PKG/models")" ] ||
  fail "the package's models ($(ls "$PKG/models" | tr '\n' ' ')) are not the examples' ($(ls build/models | tr '\n' ' '))"

# run_host EXAMPLE CLASS RESULT ARG...: the example's host program, from its source file with
# only the jar on the class path, ends with status 0 and the line RESULT.
run_host() {
  local source="$PKG/examples/$1/java/quenx/rumo/platforms/vudor1/examples/$1/$2.java" result="$3"
  shift 3
  "$JAVA" -cp "$PKG/java/javatv1.jar" "$source" "$@" >host.txt 2>host-err.txt ||
    fail "$2 failed: $(cat host.txt host-err.txt)"
  [ "$(tail -n 1 host.txt)" = "$result" ] || fail "$2 printed: $(cat host.txt)"
}

"$PKG/bin/vudor1-bitgen" --part x0 --seed 9 --out x0.bit
run_host memscale MemscaleHost \
  "memscale: 1000 of 1000 words scaled by 7; handshake line 1 high; interrupt status 0x5A" \
  build/models/libvudor1_memscale.so x1.bit 7
# The Verilog example is left out where the configure step said that verilator is missing.
missing="$(sed -n 's/^-- \(verilator is not installed: .*\)/\1/p' cmake.txt)"
if [ -z "$missing" ]; then
  run_host accumulate AccumulateHost "accumulate: read 4 -5 95 from B0: the running sums" \
    build/models/libvudor1_accumulate.so x0.bit 4 -9 100
  examples="accumulate (Verilog) and memscale (C++)"
else
  echo "package check: the Verilog example skipped: $missing"
  examples="memscale (C++)"
fi
echo "package check passed: vudor1, a Java program, and $examples built and run from $PKG alone"
