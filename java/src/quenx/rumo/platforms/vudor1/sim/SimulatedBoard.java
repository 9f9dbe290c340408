package quenx.rumo.platforms.vudor1.sim;

/**
 * Control of the simulated Vudor1 card that stands in for the real one when javatv1 is built
 * for the simulator. Use it to set up situations a program must cope with, and to observe
 * what the board received.
 */
public final class SimulatedBoard {
  static {
    System.loadLibrary("javatv1");
  }

  private SimulatedBoard() {}

  /** Back to power-up: card present, driver answering normally, PROM 1.9.10, nothing configured, memories 0. */
  public static native void reset();

  /** With false, the next open of the device fails with system error 2. */
  public static native void setCardPresent(boolean present);

  /** The driver answers the next open request with this status. */
  public static native void setNextOpenStatus(int status);

  /** What the interface FPGA's revision registers report from now on. */
  public static native void setPromRevision(int major, int minor, int patch);

  /** MHz of the last complete clock synthesizer programming, 0.0 before any. */
  public static native double clockFrequency();

  /** PE clock cycles delivered by counted steps since power-up. */
  public static native long cyclesStepped();

  /** DONE of PE number 0, 1 or 2. */
  public static native boolean isConfigured(int pe);

  /**
   * What register word index (0 to 63) of the board reads now, without a bus access: for
   * example word 20, whose bits 0x1, 0x2 and 0x8 run the clocks and 0x10000, 0x20000, 0x40000
   * hold X0, X1, X2 in global set/reset.
   */
  public static native int registerWord(int index);

  /** What PE number pe drives on its handshake lines. */
  public static native void setPeHandshake(int pe, int value);

  /** The word the configuration EEPROM holds. */
  public static native void setEepromWord(int word);

  /** Sets the board's interrupt status word and signals the interrupt event. */
  public static native void raiseInterrupt(int status);
}
