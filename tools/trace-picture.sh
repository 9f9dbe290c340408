#!/usr/bin/env bash
# Makes the picture of the demo's waveforms in docs/waveforms.md: runs the demo with a trace
# (tools/demo.sh --trace) and draws panels of the trace with tools/vcd_picture.py.
#
#   bash tools/trace-picture.sh [--from TRACE.vcd] [PICTURE.png]
#
# --from draws an existing trace of the demo instead of running it. The picture goes to
# docs/waveforms-demo.png unless another file is named. Needs python3 only: no viewer.
FROM=""
if [ "${1:-}" = "--from" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 [--from TRACE.vcd] [PICTURE.png]" >&2; exit 2; }
  case "$2" in /*) FROM="$2" ;; *) FROM="$PWD/$2" ;; esac
  shift 2
fi
OUT="${1:-}"
[ -z "$OUT" ] || case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
source "$(dirname "$0")/common.sh"
need_packages python3
OUT="${OUT:-$ROOT/docs/waveforms-demo.png}"
if [ -z "$FROM" ]; then
  FROM="$ROOT/build/default/demo/demo.vcd"
  bash "$ROOT/tools/demo.sh" --trace "$FROM"
fi

python3 "$ROOT/tools/vcd_picture.py" "$FROM" "$OUT" \
  "The whole demo: three configurations, then the tour|begin|end|vudor1.x0.prog,vudor1.x0.done,vudor1.x1.prog,vudor1.x1.done,vudor1.x2.prog,vudor1.x2.done,vudor1.x0.gsr,vudor1.en_fifo" \
  "The tour, after the configurations|vudor1.x2.done^1-100us|vudor1.irq^1+300us|vudor1.x0.gsr,vudor1.x0.gts,vudor1.rb_busy,vudor1.step_busy,vudor1.cycles:d,vudor1.fifo_a0.full,vudor1.fifo_b3.full,vudor1.x2.hs_en,vudor1.x2.hs,vudor1.irq,vudor1.irq_status,vudor1.bus.reg_index:d" \
  "A counted step of 1000 cycles at 25 MHz begins|vudor1.step_busy^1-2us|vudor1.step_busy^1+3us|vudor1.bus.reg_index:d,vudor1.bus.reg_value,vudor1.step_busy,vudor1.clk,vudor1.x0.clk_run,vudor1.cycles:d" \
  "An item through each FIFO|vudor1.fifo_a0.full^1-2us|vudor1.fifo_b3.full_1+2us|vudor1.fifo_a0.full,vudor1.fifo_a0.empty,vudor1.fifo_a0.item,vudor1.fifo_a1.full,vudor1.fifo_a1.item,vudor1.fifo_b3.full,vudor1.fifo_b3.item,vudor1.bus.reg_index:d,vudor1.bus.reg_write"
echo "The picture: $OUT"
