package quenx.rumo.platforms.vudor1.jni;

/**
 * The Vudor1 board, as the native library javatv1 drives it.
 *
 * <p>Open the board once, call the other methods from one thread at a time, close it at the end.
 * PE numbers are 0, 1 and 2 for X0, X1 and X2; FIFO numbers 0 to 3 are A0 to A3, 4 to 7 are B0
 * to B3. Failures are reported by the library as messages on standard output or standard error;
 * no method throws. A board that cannot be opened ends the process with exit code 1.
 */
public final class TV1_Native {
  static {
    System.loadLibrary("javatv1");
  }

  private TV1_Native() {}

  /** Opens the board and runs its clocks at the given frequency (0 leaves the clock alone). */
  public static native int nativeTV1_Open(int unused, double mhz);

  /** Closes the board. */
  public static native int nativeTV1_Close();

  /** Delivers a counted number of PE clock cycles and waits for them. */
  public static native int nativeTV1_Step(int cycles);

  /** Holds (true) or releases (false) a PE in global set/reset. */
  public static native int nativeTV1_PeReset(int pe, boolean level);

  /** Drives a PE's two handshake lines: mask enables lines, value is what they carry. */
  public static native int nativeTV1_Set_Hdsk(int pe, int mask, int value);

  /** The handshake enable mask of a PE, 0 to 3. */
  public static native int nativeTV1_Get_Hdsk_Mask(int pe);

  /** What a PE's handshake lines read, 0 to 3. */
  public static native int nativeTV1_Get_Hdsk_Value(int pe);

  /** Bit 0: the FIFO is empty; bit 1: it is full. */
  public static native int nativeTV1_GetFifoFlags(int fifo);

  /** Reads count 32-bit words of a PE memory bank from a word offset. */
  public static native int[] nativeTV1_ReadMem_intarray(int pe, int bank, int offset, int count);

  /** Writes the first count words of data into a PE memory bank from a word offset. */
  public static native int nativeTV1_WriteMem(int pe, int bank, int offset, int count, int[] data);

  /** Writes one 64-bit item into a FIFO (count must be 1). */
  public static native int nativeTV1_LoadFifo(int fifo, int count, long[] data);

  /** Reads one 64-bit item from a FIFO (count must be 1); null when the FIFO is empty. */
  public static native long[] nativeTV1_DumpFifo(int fifo, int count);

  /** Configures a PE from a bit file or a hex file (a path ending in ".hex"). */
  public static native int nativeTV1_ProgramPe(int pe, String path);

  /** Reads back a PE and calls setByteMirrored, setPEType and setHeaderBits on target. */
  public static native int nativePEType(int pe, Object target);

  /** Reads back a PE's configuration into destination, preamble cut off. */
  public static native int nativeReadBackPE(int pe, byte[] destination);
}
