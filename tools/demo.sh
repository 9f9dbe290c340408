#!/usr/bin/env bash
# The main job: builds the library and runs the demo on the simulated board.
source "$(dirname "$0")/common.sh"
need_host_packages
build_preset default >/dev/null
B="$ROOT/build/default"
mkdir -p "$B/demo"
exec java -Xcheck:jni -Djava.library.path="$B" -Dvudor1.bitgen="$B/tools/bitgen/vudor1-bitgen" \
  -cp "$B/java/javatv1.jar" quenx.rumo.platforms.vudor1.demo.Demo "$B/demo"
