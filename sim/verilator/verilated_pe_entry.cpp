// The shared object of one Verilog PE model: the Verilated top module behind the adapter, and
// the one exported function the board looks up. Built by vudor1_verilog_model (cmake/), which
// defines the Verilated class, its header, the model's name and its queues' depth.
#include VUDOR1_VERILATED_HEADER

#include "verilated_pe.h"

static_assert(VUDOR1_FIFO_DEPTH >= 16 && VUDOR1_FIFO_DEPTH <= VUDOR1_PE_MODEL_MAX_FIFO_DEPTH,
              "the model's FIFO depth is from 16 to VUDOR1_PE_MODEL_MAX_FIFO_DEPTH items");

extern "C" VUDOR1_PE_MODEL_EXPORT const vudor1_pe_model* vudor1_pe_model_entry(void) {
  static const vudor1_pe_model table =
      vudor1_verilated::Table<VUDOR1_VERILATED_CLASS>(VUDOR1_MODEL_NAME, VUDOR1_FIFO_DEPTH);
  return &table;
}
