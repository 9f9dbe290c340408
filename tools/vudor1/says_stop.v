// says_stop: a PE design for vudor1's test that prints a line and stops at its first clock
// edge out of reset, so that the test sees where a model's own text goes.
module says_stop (
  input  wire       clk,
  input  wire       gsr,
  input  wire       gts,
  input  wire [1:0] hs_in,
  output wire [1:0] hs_out
);
  assign hs_out = 2'b00;

  always @(posedge clk) begin
    if (!gsr) begin
      $display("says_stop: stopping");
      $stop;
    end
  end

  wire unused = &{1'b0, gts, hs_in};
endmodule
