# Bounded fuzz runs: each libFuzzer target for about a minute with AddressSanitizer and
# UndefinedBehaviorSanitizer on, from a seed corpus made here by the project's own generator.
# Any crash, sanitizer report, leak, timeout or failed check stops the run and keeps the input
# under build/fuzz/fuzz-run/artifacts.
source "$(dirname "$0")/../common.sh"
need_host_packages
need_packages clang libclang-rt-14-dev
build_preset fuzz

FUZZ="$ROOT/build/fuzz"
BITGEN="$FUZZ/tools/bitgen/vudor1-bitgen"
WORK="$FUZZ/fuzz-run"
SECONDS_EACH="${VUDOR1_FUZZ_SECONDS:-60}"
rm -rf "$WORK"
mkdir -p "$WORK/seeds" "$WORK/corpus" "$WORK/artifacts" "$WORK/tmp"

# seed TARGET NAME PREFIX [BITGEN ARGS...]: a seed made of PREFIX (printf escapes) followed by a
# file from the generator, or by nothing when no arguments follow.
seed() {
  local target="$1" name="$2" prefix="$3"
  shift 3
  mkdir -p "$WORK/seeds/$target"
  local out="$WORK/seeds/$target/$name"
  printf "$prefix" >"$out"
  if [ $# -gt 0 ]; then
    "$BITGEN" "$@" --out "$WORK/tmp/made"
    cat "$WORK/tmp/made" >>"$out"
  fi
}

# Bitstream readers: byte 0 picks the name's ending (0 .hex, 1 .bit, 2 none, 3 .HEX).
seed bitstream_files x1-bit-header '\x01' --part x1 --seed 1 --bits 512 --header
seed bitstream_files x0-bit '\x01' --part x0 --seed 2 --bits 256
seed bitstream_files x1-hex '\x00' --part x1 --seed 3 --bits 512 --format hex
seed bitstream_files x0-hex-as-bit '\x03' --part x0 --seed 4 --bits 256 --format hex
seed bitstream_files no-ending '\x02' --part x1 --seed 5 --bits 128 --header
seed bitstream_files hex-pairs '\x00xxff2a0fFf 1\n+a0x-7'
seed bitstream_files hex-upper-marker '\x00FF2afxff'

# Configure: mask, source (0 bit file, 1 hex file, 2 record, 3 record without data), DONE
# modes (two bits per PE: 1 stuck low, 2 stuck high, 3 rising once the shifting starts), then
# the length byte of a direct record.
seed configure x1-bit-file '\x02\x00\x0c\x00' --part x1 --seed 6 --bits 512 --header
seed configure x0-hex-file '\x01\x01\x03\x00' --part x0 --seed 7 --bits 256 --format hex
seed configure x2-record '\x04\x02\x30\x00' --part x1 --seed 8 --bits 512
seed configure all-record-stuck '\x07\x02\x26\x08' --part x1 --seed 9 --bits 256
seed configure x1-unconfigure '\x02\x03\x00\x00'
seed configure if-refused '\x08\x02\x00\x00' --part x1 --seed 10 --bits 128

# Readback bytes: two bytes of destination length, then the data.
seed readback_bytes stream '\x40\x00\xbf' --part x1 --seed 11 --bits 512
seed readback_bytes preamble-at-6 '\x02\x00\x80\x01\x00'
seed readback_bytes preamble-at-3 '\x04\x00\x30\x00\x00\x00'
seed readback_bytes no-preamble '\x08\x00\xff\xff\xff'

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TMPDIR="$WORK/tmp"

# fuzz TARGET MAX_LEN: max_len bounds the input, and with it the configuration bits per input.
fuzz() {
  local target="$1" max_len="$2" log="$WORK/$1.log"
  mkdir -p "$WORK/corpus/$target"
  if ! "$FUZZ/fuzz/vudor1_fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 \
      -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$WORK/artifacts/$target-" \
      "$WORK/corpus/$target" "$WORK/seeds/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $target failed; input kept in $WORK/artifacts/"
    exit 1
  fi
  local runs rate cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  echo "fuzz $target: $runs inputs in ${SECONDS_EACH}s ($rate/s), $cov, no finding"
}

fuzz bitstream_files 8192
fuzz configure 8192
fuzz readback_bytes 4096
