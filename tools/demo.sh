#!/usr/bin/env bash
# The main job: builds what the demo needs (the JNI library, the jar and the bitstream maker) and
# runs the demo on the simulated board.
source "$(dirname "$0")/common.sh"
need_host_packages
echo "Building the library, the jar and the bitstream maker..."
build_targets default javatv1 javatv1_jar vudor1-bitgen
B="$ROOT/build/default"
mkdir -p "$B/demo"
echo "Running the demo..."
exec java -Xcheck:jni -Djava.library.path="$B" -Dvudor1.bitgen="$B/tools/bitgen/vudor1-bitgen" \
  -cp "$B/java/javatv1.jar" quenx.rumo.platforms.vudor1.demo.Demo "$B/demo"
