// wide: a design with a register wider than 64 bits, for the tests of peek and poke: `count`
// counts the rising edges since reset in 100 bits, and the handshake lines show its two
// highest bits.
module wide (
  input  wire       clk,
  input  wire       gsr,
  input  wire       gts,
  input  wire [1:0] hs_in,
  output wire [1:0] hs_out
);
  reg [99:0] count;
  assign hs_out = count[99:98];
  always @(posedge clk or posedge gsr) begin
    if (gsr) count <= 100'd0;
    else count <= count + 100'd1;
  end

  // Read by no logic: the lines every design receives.
  wire unused = &{1'b0, gts, hs_in};
endmodule
