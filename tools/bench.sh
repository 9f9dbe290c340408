#!/usr/bin/env bash
# Runs the benchmarks and sets each figure beside its limit or baseline from the same run.
#
#   bash tools/bench.sh [RESULTS_DIR]      (default: build/bench/results)
#
# 1. The driver build's register code under valgrind --tool=callgrind: instructions per Store,
#    per Load..Commit transaction and per configuration bit, beside a plain volatile store loop.
# 2. The same kernels timed (Google Benchmark).
# 3. The library on the simulated board (Google Benchmark): readHexFile against a fgetc/strtoul
#    reader and against reading the file only; bank transfers against a volatile word loop and
#    memcpy; a whole X1 configuration; an X1 readback with realignment.
# 4. A counted step of 10,000,000 cycles through the Verilated accumulate model (built without and
#    with SIGNALS), beside the same design's bare loop compiled with the same flags, idle and with
#    16 items per 1000 cycles, at 25 and 100 MHz (when verilator is installed).
# 5. The JNI forms in Java, beside System.arraycopy in the same JVM: whole-bank ReadMem and
#    WriteMem, and a FIFO round trip; Board's forms, the FIFO's array forms also on the paths
#    accumulate serves; once with a pre-touched heap, once with default flags.
# Timed figures are medians of repetitions run in random order. Not part of tools/test.sh.
source "$(dirname "$0")/common.sh"
need_host_packages
need_packages libbenchmark-dev valgrind python3
build_preset bench

BUILD="$ROOT/build/bench"
OUT="${1:-$BUILD/results}"
mkdir -p "$OUT"
rm -f "$OUT"/callgrind.out*
REPEAT=(--benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true --benchmark_out_format=json)

echo "== instruction counts (callgrind)"
valgrind --tool=callgrind --callgrind-out-file="$OUT/callgrind.out" \
  "$BUILD/bench/vudor1_bench_driver" --count >"$OUT/count.txt" 2>"$OUT/callgrind.log"

echo "== driver-path timings"
"$BUILD/bench/vudor1_bench_driver" "${REPEAT[@]}" --benchmark_out="$OUT/driver.json" >"$OUT/driver.log" 2>&1

echo "== simulated board"
"$BUILD/bench/vudor1_bench_sim" "${REPEAT[@]}" --benchmark_out="$OUT/sim.json" >"$OUT/sim.log" 2>&1

echo "== a PE model through Verilator"
if [ -x "$BUILD/bench/vudor1_bench_verilated" ]; then
  "$BUILD/bench/vudor1_bench_verilated" "${REPEAT[@]}" --benchmark_out="$OUT/verilated.json" >"$OUT/verilated.log" 2>&1
fi

echo "== Java"
JAVA_OUT="$BUILD/bench-java"
mkdir -p "$JAVA_OUT"
javac -Xlint:all -Werror -d "$JAVA_OUT" -cp "$BUILD/java/javatv1.jar" "$ROOT/bench/java/TransferBench.java"
"$BUILD/tools/bitgen/vudor1-bitgen" --part x0 --seed 3 --header --out "$JAVA_OUT/x0.bit"
JAVA_RUN=(-Djava.library.path="$BUILD" -cp "$BUILD/java/javatv1.jar:$JAVA_OUT" TransferBench "$JAVA_OUT/x0.bit")
# With accumulate (when verilator built it), the array forms also on the FIFO paths it serves.
ACCUMULATE="$BUILD/models/libvudor1_accumulate.so"
[ -f "$ACCUMULATE" ] && JAVA_RUN+=("$ACCUMULATE")
# A fresh heap page costs a page fault on first touch; pre-touching shows the steady state.
java -Xms1g -Xmx1g -XX:+AlwaysPreTouch "${JAVA_RUN[@]}" >"$OUT/java-pretouch.txt" 2>&1
java "${JAVA_RUN[@]}" >"$OUT/java-default.txt" 2>&1

echo
python3 "$ROOT/bench/summarize.py" "$OUT" | tee "$OUT/summary.md"
