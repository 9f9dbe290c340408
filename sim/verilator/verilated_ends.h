// How a Verilated design ends without ending the process that hosts the board
// (verilated_ends.cpp replaces Verilator's vl_finish, vl_stop and vl_fatal).
//
// $finish and $stop mark the design's context as finished, as Verilator's own do, and leave
// their line for the adapter to take (TakeEnding) once the evaluation returns. A fatal error
// (a design that does not settle, Verilator's runtime failing) cannot return into the code that
// raised it: vl_fatal throws Fatal through the design's evaluation, and the adapter catches it
// where the board called it. Verilated code keeps its state in plain members and resets its
// loop counters at each evaluation, so a design that threw is evaluated again after a reset.
#pragma once

#include <stdexcept>
#include <string>

namespace vudor1_verilated {

// A fatal error of the design evaluated on this thread: "FILE:LINE: MESSAGE".
class Fatal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The last $finish or $stop of a design evaluated on this thread, and clears it.
struct Ending {
  bool failed = false;  // $stop
  std::string message;  // "FILE:LINE: Verilog $finish", "FILE:LINE: Verilog $stop"; empty for none
};
Ending TakeEnding();

}  // namespace vudor1_verilated
