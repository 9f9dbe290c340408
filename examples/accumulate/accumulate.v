// accumulate: a PE design for X0. Each 64-bit item the host writes to FIFO A0 is added to a
// running sum, zero after reset, and the new sum goes to FIFO B0: in order, one item a cycle
// while B0 has room.
//
// The ports are the board's (docs/cosim.md): the clock, GSR and GTS, the handshake lines, and a
// valid/ready stream per FIFO direction: a0_in_* carries the host's items into the PE,
// b0_out_* carries the PE's items to the host. An item moves on a rising clock edge at which
// both valid and ready are high.
module accumulate (
  input  wire        clk,
  input  wire        gsr,           // global set/reset, asynchronous: 1 holds the design in reset
  input  wire        gts,           // global three-state: 1 while the board ignores the outputs
  input  wire [1:0]  hs_in,         // the handshake lines the host drives
  output wire [1:0]  hs_out,        // the handshake lines the PE drives
  input  wire        a0_in_valid,   // A0, host to PE
  input  wire [63:0] a0_in_data,
  output wire        a0_in_ready,
  output reg         b0_out_valid,  // B0, PE to host
  output reg  [63:0] b0_out_data,
  input  wire        b0_out_ready
);
  reg [63:0] sum;

  // The output register takes a new sum when it is free or hands its sum over at this edge.
  assign a0_in_ready = !b0_out_valid || b0_out_ready;
  assign hs_out = 2'b00;

  always @(posedge clk or posedge gsr) begin
    if (gsr) begin
      sum <= 64'd0;
      b0_out_valid <= 1'b0;
      b0_out_data <= 64'd0;
    end else if (a0_in_valid && a0_in_ready) begin
      sum <= sum + a0_in_data;
      b0_out_data <= sum + a0_in_data;
      b0_out_valid <= 1'b1;
    end else if (b0_out_ready) begin
      b0_out_valid <= 1'b0;
    end
  end

  // Read by no logic: the lines every design receives.
  wire unused = &{1'b0, gts, hs_in};
endmodule
