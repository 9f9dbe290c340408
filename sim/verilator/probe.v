// probe: a design with every group of the adapter's ports, for the adapter's test. It runs one
// command at a time from FIFO A1 and answers on B1; handshake line 1 follows line 0.
//
// A command is [63:60] the operation, [56] the bank (0: mem0, 1: mem3), [49:32] the word's
// address, [31:0] a word:
//   1  write the word at the address
//   2  read the word at the address, answer it
//   3  add the word to the word at the address (read, then write at the next edge), read it
//      again at the next edge and answer what it reads
//   4  raise the interrupt (one cycle) with the word as status
//   5  answer the rising edges of the clock since reset, counted before this command's edge
//   6  $finish
//   7  $stop
module probe (
  input  wire        clk,
  input  wire        gsr,
  input  wire        gts,
  input  wire [1:0]  hs_in,
  output wire [1:0]  hs_out,
  input  wire        a1_in_valid,
  input  wire [63:0] a1_in_data,
  output wire        a1_in_ready,
  output reg         b1_out_valid,
  output reg  [63:0] b1_out_data,
  input  wire        b1_out_ready,
  output wire [17:0] mem0_addr,
  input  wire [31:0] mem0_rdata,
  output wire [31:0] mem0_wdata,
  output wire        mem0_we,
  output wire [17:0] mem3_addr,
  input  wire [31:0] mem3_rdata,
  output wire [31:0] mem3_wdata,
  output wire        mem3_we,
  output reg         irq,
  output reg  [31:0] irq_status
);
  localparam IDLE = 2'd0, RUN = 2'd1, READ = 2'd2, ADD = 2'd3;

  reg [1:0]  state;
  reg [63:0] command;
  reg [63:0] edges;

  wire [3:0]  op      = command[63:60];
  wire        bank3   = command[56];
  wire [17:0] address = command[49:32];
  wire [31:0] word    = command[31:0];
  wire [31:0] rdata   = bank3 ? mem3_rdata : mem0_rdata;

  // The bank's address while a command works on it; 0 otherwise.
  wire        busy = state != IDLE;
  wire        we   = (state == RUN && op == 4'd1) || state == ADD;
  wire [31:0] wdata = state == ADD ? rdata + word : word;
  assign mem0_addr  = busy && !bank3 ? address : 18'd0;
  assign mem3_addr  = busy && bank3 ? address : 18'd0;
  assign mem0_we    = we && !bank3;
  assign mem3_we    = we && bank3;
  assign mem0_wdata = wdata;
  assign mem3_wdata = wdata;

  assign a1_in_ready = state == IDLE && !b1_out_valid;
  assign hs_out = {hs_in[0], 1'b0};

  always @(posedge clk or posedge gsr) begin
    if (gsr) begin
      state <= IDLE;
      command <= 64'd0;
      edges <= 64'd0;
      b1_out_valid <= 1'b0;
      b1_out_data <= 64'd0;
      irq <= 1'b0;
      irq_status <= 32'd0;
    end else begin
      edges <= edges + 64'd1;
      irq <= 1'b0;
      if (b1_out_valid && b1_out_ready) b1_out_valid <= 1'b0;
      case (state)
        IDLE: if (a1_in_valid && a1_in_ready) begin
          command <= a1_in_data;
          state <= RUN;
        end
        RUN: begin
          state <= IDLE;
          case (op)
            4'd2: state <= READ;
            4'd3: state <= ADD;
            4'd4: begin
              irq <= 1'b1;
              irq_status <= word;
            end
            4'd5: begin
              b1_out_valid <= 1'b1;
              b1_out_data <= edges;
            end
            4'd6: $finish;
            4'd7: $stop;
            default: ;
          endcase
        end
        ADD: state <= READ;
        READ: begin
          b1_out_valid <= 1'b1;
          b1_out_data <= {32'd0, rdata};
          state <= IDLE;
        end
        default: state <= IDLE;
      endcase
    end
  end

  // Counted by a model built with --coverage-user: once each add command.
  cover property (@(posedge clk) state == ADD);

  wire unused = &{1'b0, gts, hs_in[1], command[59:57], command[55:50]};
endmodule
