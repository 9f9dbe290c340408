#!/usr/bin/env bash
# Builds everything and runs every test. Each stage in tools/test-stages runs in name order and
# installs what it needs; any failure stops the run.
source "$(dirname "$0")/common.sh"
for stage in "$ROOT"/tools/test-stages/*.sh; do
  echo
  echo "=== $(basename "$stage" .sh)"
  bash "$stage"
done
echo
echo "All test stages passed."
