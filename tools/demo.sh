#!/usr/bin/env bash
# The main job: builds what the demo needs (the JNI library, the jar and the bitstream maker) and
# runs the demo on the simulated board.
#
#   bash tools/demo.sh [--trace FILE]
#
# --trace FILE also writes the board's waveforms as a VCD file (docs/waveforms.md), for GTKWave.
TRACE=()
if [ "${1:-}" = "--trace" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 [--trace FILE]" >&2; exit 2; }
  case "$2" in /*) FILE="$2" ;; *) FILE="$PWD/$2" ;; esac  # before common.sh moves to the tree
  TRACE=("-Dvudor1.trace=$FILE")
  shift 2
fi
[ $# -eq 0 ] || { echo "usage: $0 [--trace FILE]" >&2; exit 2; }
source "$(dirname "$0")/common.sh"
need_host_packages
echo "Building the library, the jar and the bitstream maker..."
build_targets default javatv1 javatv1_jar vudor1-bitgen
B="$ROOT/build/default"
mkdir -p "$B/demo"
echo "Running the demo..."
status=0
java -Xcheck:jni -Djava.library.path="$B" -Dvudor1.bitgen="$B/tools/bitgen/vudor1-bitgen" "${TRACE[@]}" \
  -cp "$B/java/javatv1.jar" quenx.rumo.platforms.vudor1.demo.Demo "$B/demo" || status=$?
[ ${#TRACE[@]} -eq 0 ] || echo "The board's waveforms: $FILE"
exit $status
