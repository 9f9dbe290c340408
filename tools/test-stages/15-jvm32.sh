# The real target's word size on a real JVM: libjavatv1.so, the example models and the Java
# classes built for i386 (the i386 preset: -m32, Debian's 32-bit OpenJDK 17), and the Java tests
# run on that 32-bit JVM with -Xcheck:jni, against the simulated board: every JUnit test of
# java_tests and, beside it, the soak (java_soak), where a 32-bit address space would show what
# a 64-bit one hides. Only what those tests use is built; the win32 stage runs the C++ suite as
# 32-bit code.
source "$(dirname "$0")/../common.sh"

# The 32-bit JDK is an i386 package; need_packages updates the package lists before installing it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo dpkg --add-architecture i386
fi
need_packages g++ g++-multilib cmake make openjdk-17-jdk-headless:i386 junit5 python3 verilator ghdl

JAVA32=/usr/lib/jvm/java-17-openjdk-i386/bin/java
model="$("$JAVA32" -XshowSettings:properties -version 2>&1 | sed -n 's/^ *sun.arch.data.model = //p')"
if [ "$model" != 32 ]; then
  echo "$JAVA32 is not a 32-bit JVM (sun.arch.data.model: '${model}')"
  exit 1
fi

build_targets i386 javatv1_tests_jar vudor1_memscale vudor1_accumulate vudor1_accumulate_vhdl
ctest --preset i386
