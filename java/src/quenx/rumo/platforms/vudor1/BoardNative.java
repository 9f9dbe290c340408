package quenx.rumo.platforms.vudor1;

/**
 * The natives of {@link Board}, beside the 15 of TV1_Native in the same library. Each takes the
 * handle that {@link #open} returned and throws IllegalStateException once that board is no
 * longer the library's current one; failures of the board throw BoardException with the
 * library's messages of the call. Arguments are Board's, already checked.
 */
final class BoardNative {
  static {
    NativeLibrary.load();
  }

  private BoardNative() {}

  /**
   * Routes the messages of Board's calls, and of the interrupt service it started, to {@link
   * #message} (true) or the C streams (false).
   */
  static native void routeMessages(boolean toJava);

  static native long open(double mhz);

  static native void close(long handle);

  /** Whether the board of the handle is still the library's current one. */
  static native boolean isOpen(long handle);

  static native void program(long handle, int pe, String path);

  static native void unconfigure(long handle, int pe);

  static native boolean isConfigured(long handle, int pe);

  static native double clockMHz(long handle);

  static native void setClock(long handle, double mhz);

  /** cycles is taken as an unsigned 32-bit count. */
  static native void step(long handle, int cycles);

  static native void reset(long handle, int pe, boolean hold);

  static native int[] readMemory(long handle, int pe, int bank, int offset, int count);

  /** The words into into[from] to into[from + count - 1]. */
  static native void readMemoryInto(long handle, int pe, int bank, int offset, int[] into,
      int from, int count);

  static native void writeMemory(long handle, int pe, int bank, int offset, int[] words);

  static native boolean offer(long handle, int fifo, long item);

  /** True, with the item in item[0], when the FIFO held one. */
  static native boolean poll(long handle, int fifo, long[] item);

  /** How many of items[from] to items[from + count - 1] went in, the first ones. */
  static native int offerItems(long handle, int fifo, long[] items, int from, int count);

  /** How many items came out into items[from] on. */
  static native int pollItems(long handle, int fifo, long[] items, int from, int count);

  static native void setHandshake(long handle, int pe, int mask, int value);

  static native int handshake(long handle, int pe);

  /** Fills bytes with the readback, the preamble cut off. */
  static native void readBack(long handle, int pe, byte[] bytes);

  /** Calls setByteMirrored, setPEType and setHeaderBits of target. */
  static native void peType(long handle, int pe, Object target);

  /** Starts the interrupt service, which calls {@link #interrupt}. */
  static native void startInterrupts(long handle);

  // Called by the library.

  private static boolean message(boolean err, byte[] text) {
    return Board.deliverMessage(err, text);
  }

  private static void interrupt(int status) {
    Board.deliverInterrupt(status);
  }
}
