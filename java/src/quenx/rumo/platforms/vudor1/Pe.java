package quenx.rumo.platforms.vudor1;

/**
 * The three processing elements (PEs) of the Vudor1 board: Xilinx FPGAs that the host
 * configures, clocks and talks to. Each has memory banks of {@link Board#BANK_WORDS} 32-bit
 * words beside it.
 */
public enum Pe {
  // Mirrors the library's table of the PEs (board/pe_table.h): a fact changed there changes here.

  /** X0, a Xilinx XC4085XL with memory banks 0 and 1. */
  X0(2, "XC4085XL", 1924992, 240624, 22),
  /** X1, a Xilinx XC40150XV with memory banks 0 to 3. */
  X1(4, "XC40150XV", 3373448, 421681, 33),
  /** X2, a Xilinx XC40150XV with memory banks 0 to 3. */
  X2(4, "XC40150XV", 3373448, 421681, 33);

  private final int banks;
  private final String part;
  private final int configurationBits;
  private final int readbackLength;
  private final int typeNumber;

  Pe(int banks, String part, int configurationBits, int readbackLength, int typeNumber) {
    this.banks = banks;
    this.part = part;
    this.configurationBits = configurationBits;
    this.readbackLength = readbackLength;
    this.typeNumber = typeNumber;
  }

  /**
   * The number that {@link quenx.rumo.platforms.vudor1.jni.TV1_Native} gives this PE.
   *
   * @return 0 for X0, 1 for X1, 2 for X2
   */
  public int number() {
    return ordinal();
  }

  /**
   * How many memory banks the PE has; banks are numbered from 0.
   *
   * @return 2 for X0, 4 for X1 and X2
   */
  public int banks() {
    return banks;
  }

  /**
   * The Xilinx part of the PE.
   *
   * @return "XC4085XL" for X0, "XC40150XV" for X1 and X2
   */
  public String part() {
    return part;
  }

  /**
   * The size of the part's configuration, which a bitstream must have for the PE to take it.
   *
   * @return the number of configuration bits: 1924992 for X0, 3373448 for X1 and X2
   */
  public int configurationBits() {
    return configurationBits;
  }

  /**
   * The length of the array that {@link Board#readBack} returns for this PE: the bytes that the
   * board's readback engine captures, less one, which the cut-off preamble leaves incomplete.
   *
   * @return 240623 for X0, 421680 for X1 and X2
   */
  public int readbackLength() {
    return readbackLength - 1;
  }

  /** The PE type number the library reports: 22 for X0, 33 for X1 and X2. */
  int typeNumber() {
    return typeNumber;
  }
}
