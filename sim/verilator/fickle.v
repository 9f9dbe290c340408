// fickle: accumulate's running sums of A0's items on B0, with a fault of the stream protocol. It
// takes every item it is offered and puts each new sum on B0 at once, whether or not B0 took the
// sum before it, so a sum offered while B0 has no room changes before it is taken. While B0 has
// room at every edge it gives the right sums; stress on the FIFO paths shows the fault.
module fickle (
  input  wire        clk,
  input  wire        gsr,
  input  wire        gts,
  input  wire [1:0]  hs_in,
  output wire [1:0]  hs_out,
  input  wire        a0_in_valid,
  input  wire [63:0] a0_in_data,
  output wire        a0_in_ready,
  output reg         b0_out_valid,
  output reg  [63:0] b0_out_data,
  input  wire        b0_out_ready
);
  reg [63:0] sum;

  assign a0_in_ready = 1'b1;  // the fault: it should wait while its sum is not taken
  assign hs_out = 2'b00;

  always @(posedge clk or posedge gsr) begin
    if (gsr) begin
      sum <= 64'd0;
      b0_out_valid <= 1'b0;
      b0_out_data <= 64'd0;
    end else if (a0_in_valid) begin
      sum <= sum + a0_in_data;
      b0_out_data <= sum + a0_in_data;
      b0_out_valid <= 1'b1;
    end else if (b0_out_ready) begin
      b0_out_valid <= 1'b0;
    end
  end

  wire unused = &{1'b0, gts, hs_in};
endmodule
