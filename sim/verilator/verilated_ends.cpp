// $finish and $stop in a design end the design, not the process that hosts the board: the Java
// VM and the rest of its program go on. Verilator's own runtime ends the process at a second
// $finish (with status 0, as if all were well) and aborts it at $stop; these replace its
// functions (VL_USER_FINISH, VL_USER_STOP), and the adapter gives a design that has ended no
// more clock edges until it is reset.
#include "verilated.h"

void vl_finish(const char* filename, int linenum, const char* /*hier*/) VL_MT_UNSAFE {
  VL_PRINTF("- %s:%d: Verilog $finish\n", filename, linenum);
  Verilated::threadContextp()->gotFinish(true);
}

void vl_stop(const char* filename, int linenum, const char* /*hier*/) VL_MT_UNSAFE {
  Verilated::threadContextp()->gotError(true);
  Verilated::threadContextp()->gotFinish(true);
  VL_PRINTF("%%Error: %s:%d: Verilog $stop\n", filename, linenum);
}
