-- accumulate, in VHDL: a PE design for X0. Each 64-bit item the host writes to FIFO A0 is added
-- to a running sum, zero after reset, and the new sum goes to FIFO B0: in order, one item a cycle
-- while B0 has room. The same design as examples/accumulate/accumulate.v.
--
-- The ports are the board's (docs/cosim.md), std_logic and std_logic_vector(N downto 0): the
-- clock, GSR and GTS, the handshake lines, and a valid/ready stream per FIFO direction: a0_in_*
-- carries the host's items into the PE, b0_out_* carries the PE's items to the host. An item
-- moves on a rising clock edge at which both valid and ready are high.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity accumulate is
  port (
    clk          : in  std_logic;
    gsr          : in  std_logic;  -- global set/reset, asynchronous: '1' holds the design in reset
    gts          : in  std_logic;  -- global three-state: '1' while the board ignores the outputs
    hs_in        : in  std_logic_vector(1 downto 0);   -- the handshake lines the host drives
    hs_out       : out std_logic_vector(1 downto 0);   -- the handshake lines the PE drives
    a0_in_valid  : in  std_logic;                      -- A0, host to PE
    a0_in_data   : in  std_logic_vector(63 downto 0);
    a0_in_ready  : out std_logic;
    b0_out_valid : out std_logic;                      -- B0, PE to host
    b0_out_data  : out std_logic_vector(63 downto 0);
    b0_out_ready : in  std_logic
  );
end entity;

architecture rtl of accumulate is
  signal sum   : unsigned(63 downto 0);
  signal valid : std_logic;  -- b0_out_valid, read here too
  signal ready : std_logic;  -- a0_in_ready, read here too
begin
  -- The output register takes a new sum when it is free or hands its sum over at this edge.
  ready <= (not valid) or b0_out_ready;
  a0_in_ready <= ready;
  b0_out_valid <= valid;
  hs_out <= "00";

  process (clk, gsr)
  begin
    if gsr = '1' then
      sum <= (others => '0');
      valid <= '0';
      b0_out_data <= (others => '0');
    elsif rising_edge(clk) then
      if a0_in_valid = '1' and ready = '1' then
        sum <= sum + unsigned(a0_in_data);
        b0_out_data <= std_logic_vector(sum + unsigned(a0_in_data));
        valid <= '1';
      elsif b0_out_ready = '1' then
        valid <= '0';
      end if;
    end if;
  end process;
end architecture;
