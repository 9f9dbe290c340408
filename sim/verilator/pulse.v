// pulse: a design whose `blip` is 1 for one cycle, from the 5th rising edge after reset to the
// 6th, for the adapter's test of traces; `edges` counts the rising edges since reset, up to 255.
module pulse (
  input  wire       clk,
  input  wire       gsr,
  input  wire       gts,
  input  wire [1:0] hs_in,
  output wire [1:0] hs_out
);
  reg [7:0] edges;
  reg       blip;
  assign hs_out = {1'b0, blip};
  always @(posedge clk or posedge gsr) begin
    if (gsr) begin
      edges <= 8'd0;
      blip <= 1'b0;
    end else begin
      if (edges != 8'hFF) edges <= edges + 8'd1;
      blip <= edges == 8'd4;
    end
  end
endmodule
