/*
 * Power-up in one call: driver answers, then registers, then memories.
 */
#include "sim/sim_board.h"
#include "sim/sim_internal.h"

namespace sim {

void Reset() {
  ResetDriver();
  ResetRegisters();
  ClearMemories();
}

}  // namespace sim
