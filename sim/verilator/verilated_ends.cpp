// $finish, $stop and fatal errors end the design, not the process that hosts the board: the Java
// VM and the rest of its program go on. Verilator's own runtime ends the process at a second
// $finish (with status 0, as if all were well) and aborts it at $stop and at any fatal error;
// these replace its functions (VL_USER_FINISH, VL_USER_STOP, VL_USER_FATAL). The adapter
// passes the line on to the board, which prints it with the PE's name, and gives the design no
// more clock edges until it is reset (verilated_ends.h).
#include "verilated_ends.h"

#include <utility>

#include "verilated.h"

namespace vudor1_verilated {
namespace {

thread_local Ending ending;

std::string Where(const char* filename, int linenum) {
  return filename && filename[0] ? std::string(filename) + ":" + std::to_string(linenum) + ": " : std::string();
}

// The first of an evaluation counts.
void End(bool failed, const char* filename, int linenum, const char* what) {
  Verilated::threadContextp()->gotFinish(true);
  if (failed) Verilated::threadContextp()->gotError(true);
  if (!ending.message.empty()) return;
  ending.failed = failed;
  ending.message = Where(filename, linenum) + what;
}

}  // namespace

Ending TakeEnding() { return std::exchange(ending, Ending{}); }

}  // namespace vudor1_verilated

void vl_finish(const char* filename, int linenum, const char* /*hier*/) VL_MT_UNSAFE {
  vudor1_verilated::End(false, filename, linenum, "Verilog $finish");
}

void vl_stop(const char* filename, int linenum, const char* /*hier*/) VL_MT_UNSAFE {
  vudor1_verilated::End(true, filename, linenum, "Verilog $stop");
}

void vl_fatal(const char* filename, int linenum, const char* /*hier*/, const char* msg) VL_MT_UNSAFE {
  Verilated::threadContextp()->gotError(true);
  Verilated::threadContextp()->gotFinish(true);
  throw vudor1_verilated::Fatal(vudor1_verilated::Where(filename, linenum) + (msg ? msg : ""));
}
