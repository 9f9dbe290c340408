package quenx.rumo.platforms.vudor1.examples.memscale;

import quenx.rumo.platforms.vudor1.jni.TV1_Native;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The host side of the memscale example: hands a block of words to the memscale PE model in
 * X1's socket of the simulated board and reads back what the model made of them.
 *
 * <p>Run it with the library's folder on the library path and the project's jar on the class
 * path:
 *
 * <pre>
 * java -Djava.library.path=BUILD -cp BUILD/java/javatv1.jar:CLASSES \
 *     quenx.rumo.platforms.vudor1.examples.memscale.MemscaleHost \
 *     BUILD/models/libvudor1_memscale.so X1.bit [FACTOR]
 * </pre>
 *
 * <p>X1.bit is a configuration of an XC40150XV, for example from {@code vudor1-bitgen --part x1
 * --out X1.bit}. The program scales 1000 words by FACTOR (3 when none is given), checks them,
 * prints one line, and ends with status 0 when every word is right and the PE signalled the end.
 */
public final class MemscaleHost {
  /** The PE the model sits in: X1. */
  public static final int PE = 1;
  /** The cycles a run of n words takes: the count, one cycle a word, the end. */
  public static final int OVERHEAD_CYCLES = 2;
  /** The interrupt status word the model raises at the end of a run. */
  public static final int DONE_STATUS = 0x5A;

  private static final int START_LINE = 0x1, DONE_LINE = 0x2;

  private MemscaleHost() {}

  /** What a run left on the board. */
  public static final class Result {
    /** Whether handshake line 1 read high after the steps: the PE had ended the run. */
    public final boolean done;
    /** Words 1 to n of bank 1. */
    public final int[] scaled;
    /** The board's interrupt status word (register word 28). */
    public final int interruptStatus;

    Result(boolean done, int[] scaled, int interruptStatus) {
      this.done = done;
      this.scaled = scaled;
      this.interruptStatus = interruptStatus;
    }
  }

  /**
   * One run of the model, on a board this method opens and closes: writes n and the words into
   * words 0 to n of X1's bank 0, configures X1 from bitFile, releases it from reset, puts the
   * model into its socket with args, drives handshake line 0 high, steps the PE clock and reads
   * handshake line 1, bank 1 and the interrupt status. The model is taken out again at the end.
   *
   * @param model the model's shared object, libvudor1_memscale.so
   * @param bitFile a configuration of X1
   * @param args what the model is given: empty, or "factor=N"
   * @param words the words to scale, at most 262143 of them
   * @param cycles the PE clock cycles to step: words.length + {@link #OVERHEAD_CYCLES} suffice
   * @return what the run left; null when the model refused to go into the socket (the reason is
   *     on standard error)
   */
  public static Result run(String model, String bitFile, String args, int[] words, int cycles) {
    int[] block = new int[words.length + 1];
    block[0] = words.length;
    System.arraycopy(words, 0, block, 1, words.length);
    TV1_Native.nativeTV1_Open(0, 25);
    try {
      TV1_Native.nativeTV1_WriteMem(PE, 0, 0, block.length, block);
      TV1_Native.nativeTV1_ProgramPe(PE, bitFile);
      TV1_Native.nativeTV1_PeReset(PE, false);
      if (SimulatedBoard.attachModel(PE, model, args) != 0) return null;
      try {
        TV1_Native.nativeTV1_Set_Hdsk(PE, START_LINE, START_LINE);
        TV1_Native.nativeTV1_Step(cycles);
        boolean done = (TV1_Native.nativeTV1_Get_Hdsk_Value(PE) & DONE_LINE) != 0;
        int[] scaled = TV1_Native.nativeTV1_ReadMem_intarray(PE, 1, 1, words.length);
        return new Result(done, scaled, SimulatedBoard.registerWord(28));
      } finally {
        SimulatedBoard.detachModel(PE);
      }
    } finally {
      TV1_Native.nativeTV1_Close();
    }
  }

  /**
   * Scales 1000 words and checks them.
   *
   * @param args the model's shared object, X1's bit file, and optionally the factor
   */
  public static void main(String[] args) {
    int factor = 3;
    try {
      if (args.length < 2 || args.length > 3) throw new IllegalArgumentException();
      if (args.length == 3) factor = Integer.parseUnsignedInt(args[2]);
    } catch (IllegalArgumentException e) {  // NumberFormatException among them
      System.err.println("usage: MemscaleHost libvudor1_memscale.so X1.bit [factor 0 to 4294967295]");
      System.exit(2);
    }
    int[] words = new int[1000];
    for (int i = 0; i < words.length; ++i) words[i] = (i + 1) * 0x9E3779B1;
    Result r = run(args[0], args[1], "factor=" + Integer.toUnsignedString(factor), words,
        2000);
    if (r == null) System.exit(1);
    int right = 0;
    for (int i = 0; i < words.length; ++i) {
      if (r.scaled[i] == words[i] * factor) ++right;
    }
    System.out.printf("memscale: %d of %d words scaled by %s; handshake line 1 %s; interrupt"
        + " status 0x%X%n", right, words.length, Integer.toUnsignedString(factor),
        r.done ? "high" : "low", r.interruptStatus);
    System.exit(right == words.length && r.done && r.interruptStatus == DONE_STATUS ? 0 : 1);
  }
}
