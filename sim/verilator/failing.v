// failing: a design that fails as the host bids it, for the tests of what a failing design
// does to its socket (it stops; a reset starts it again) and to the process (nothing). The host
// drives both handshake lines with:
//   1  a combinational loop through an input that never settles (Verilator: "Input
//      combinational region did not converge.")
//   2  $stop at the next rising edge
//   3  a failed assertion at the next rising edge (built with --assert)
// Handshake line 1 carries a bit that changes at every rising edge out of reset, so that the
// host sees whether the design still gets edges. With FAILS_AT_ONCE the loop depends on
// nothing, and the design fails at its first evaluation, when it is attached (Verilator:
// "Settle region did not converge.").
module failing #(parameter FAILS_AT_ONCE = 0) (
  input  wire       clk,
  input  wire       gsr,
  input  wire       gts,
  input  wire [1:0] hs_in,
  output wire [1:0] hs_out
);
  /* verilator lint_off UNOPTFLAT */
  wire loop;
  /* verilator lint_on UNOPTFLAT */
  assign loop = FAILS_AT_ONCE != 0 || hs_in == 2'd1 ? ~loop : 1'b0;

  reg beat;
  always @(posedge clk or posedge gsr) begin
    if (gsr) begin
      beat <= 1'b0;
    end else begin
      beat <= ~beat;
      if (hs_in == 2'd2) $stop;
      assert (hs_in != 2'd3);
    end
  end

  assign hs_out = {beat, loop};
  wire unused = &{1'b0, gts};
endmodule
