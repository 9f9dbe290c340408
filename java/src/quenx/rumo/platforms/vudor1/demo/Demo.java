package quenx.rumo.platforms.vudor1.demo;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import quenx.rumo.platforms.vudor1.jni.TV1_Native;

/**
 * A tour of the Vudor1 board from Java: open it, program the three PEs, step the clock, move
 * data through memory and FIFOs, use the handshake lines, read a PE back, close it.
 *
 * <p>Copy it to start a host program. It makes its own bitstreams with the project's generator
 * (the program that the system property vudor1.bitgen names, else vudor1-bitgen on the PATH),
 * so it runs on the simulated board as it is; on the card, program your own bit files instead.
 * The checks that only the simulated board can answer are skipped on the card.
 *
 * <p>Usage: java -Djava.library.path=DIR -Dvudor1.bitgen=TOOL -cp javatv1.jar
 * quenx.rumo.platforms.vudor1.demo.Demo [work directory]
 */
public final class Demo {
  private static final int X0 = 0, X1 = 1, X2 = 2;
  private static final String[] PE_NAMES = {"X0", "X1", "X2"};

  private final List<String> failures = new ArrayList<>();
  private int checks;

  /**
   * Runs the tour, printing each step and check, and ends the JVM with exit status 0 when every
   * check passed, 1 otherwise.
   *
   * @param args optionally the directory for the bitstreams, made if missing; without it a new
   *     temporary directory
   * @throws Exception when the directory cannot be made, or the generator fails or is interrupted
   */
  public static void main(String[] args) throws Exception {
    Path work = args.length > 0 ? Paths.get(args[0]) : Files.createTempDirectory("vudor1-demo");
    Files.createDirectories(work);
    System.exit(new Demo().run(work) ? 0 : 1);
  }

  private boolean run(Path work) throws IOException, InterruptedException {
    step("Making bitstreams in " + work);
    Path x0Hex = makeBitstream(work, "x0", 11, "hex", false);
    Path x1Bit = makeBitstream(work, "x1", 22, "bit", true);
    Path x2Bit = makeBitstream(work, "x1", 33, "bit", false);

    step("Opening the board at 25 MHz");
    TV1_Native.nativeTV1_Open(0, 25.0);

    step("Programming X0 from a hex file, X1 and X2 from bit files");
    TV1_Native.nativeTV1_ProgramPe(X0, x0Hex.toString());
    TV1_Native.nativeTV1_ProgramPe(X1, x1Bit.toString());
    TV1_Native.nativeTV1_ProgramPe(X2, x2Bit.toString());
    for (int pe = X0; pe <= X2; ++pe) check(Simulator.isConfigured(pe), PE_NAMES[pe] + " reports DONE");

    step("Asking each PE for its type");
    for (int pe = X0; pe <= X2; ++pe) {
      PeType type = new PeType();
      int result = TV1_Native.nativePEType(pe, type);
      say(PE_NAMES[pe] + " is PE type " + type.peType + " (byte mirrored: " + type.byteMirrored
          + ", header bits: " + type.headerBits + ")");
      check(result == 0 && type.peType == (pe == X0 ? 22 : 33), PE_NAMES[pe] + " has its type");
    }

    step("Releasing the PEs and stepping the clock 1000 cycles");
    for (int pe = X0; pe <= X2; ++pe) TV1_Native.nativeTV1_PeReset(pe, false);
    long before = Simulator.cyclesStepped();
    TV1_Native.nativeTV1_Step(1000);
    long stepped = Simulator.cyclesStepped() - before;
    if (before >= 0) check(stepped == 1000, "the board delivered 1000 cycles (it counted " + stepped + ")");

    step("Writing 4096 words to bank 2 of X1 and reading them back");
    int[] block = new Random(7).ints(4096).toArray();
    TV1_Native.nativeTV1_WriteMem(X1, 2, 0x1000, block.length, block);
    int[] back = TV1_Native.nativeTV1_ReadMem_intarray(X1, 2, 0x1000, block.length);
    check(java.util.Arrays.equals(block, back), "the block reads back unchanged");

    step("Looping one item through each of the eight FIFOs");
    for (int fifo = 0; fifo < 8; ++fifo) {
      long item = 0x0123456789ABCDEFL * (fifo + 1);
      TV1_Native.nativeTV1_LoadFifo(fifo, 1, new long[] {item});
      int flags = TV1_Native.nativeTV1_GetFifoFlags(fifo);
      long[] out = TV1_Native.nativeTV1_DumpFifo(fifo, 1);
      check(flags == 2 && out != null && out[0] == item, "FIFO " + fifoName(fifo) + " returned its item");
      check(TV1_Native.nativeTV1_GetFifoFlags(fifo) == 1, "FIFO " + fifoName(fifo) + " is empty again");
    }

    step("Driving the handshake lines of X2");
    TV1_Native.nativeTV1_Set_Hdsk(X2, 3, 2);
    int mask = TV1_Native.nativeTV1_Get_Hdsk_Mask(X2);
    int value = TV1_Native.nativeTV1_Get_Hdsk_Value(X2);
    say("X2 handshake: mask " + mask + ", value " + value);
    check(mask == 3 && value == 2, "the handshake lines carry what the host drives");
    TV1_Native.nativeTV1_Set_Hdsk(X2, 0, 0);

    step("Reading back X1 and checking it against the loaded stream");
    byte[] readback = new byte[1000];
    int result = TV1_Native.nativeReadBackPE(X1, readback);
    byte[] expected = expectedReadback(streamOf(Files.readAllBytes(x1Bit)), readback.length);
    check(result == 0 && java.util.Arrays.equals(readback, expected), "X1 reads back what it was loaded with");

    step("Closing the board");
    TV1_Native.nativeTV1_Close();

    String summary = failures.isEmpty()
        ? "Demo finished: all " + checks + " checks passed."
        : "Demo finished: " + failures.size() + " of " + checks + " checks failed: " + String.join("; ", failures);
    say(summary);
    return failures.isEmpty();
  }

  /** The target of nativePEType: it keeps what the three callbacks tell it. */
  public static final class PeType {
    int peType = -1;
    boolean byteMirrored;
    int headerBits = -1;

    /**
     * Called with the PE's type.
     *
     * @param type 22 for X0 (a XC4085XL), 33 for X1 and X2 (XC40150XV)
     */
    public void setPEType(int type) { peType = type; }

    /**
     * Called with how the readback bytes are laid out.
     *
     * @param mirrored whether the readback bytes are bit-mirrored: always true, each byte
     *     holding its earliest stream bit in bit 0
     */
    public void setByteMirrored(boolean mirrored) { byteMirrored = mirrored; }

    /**
     * Called with the number of header bits before the readback's data.
     *
     * @param bits the number of bits, always 0
     */
    public void setHeaderBits(int bits) { headerBits = bits; }
  }

  /**
   * What a readback returns, with the preamble cut off, for a PE loaded with stream: three
   * bits 0 1 1, then the configuration bits after the stream's 40 header bits, then 1 bits.
   */
  static byte[] expectedReadback(byte[] stream, int length) {
    byte[] out = new byte[length];
    for (int i = 0; i < length * 8; ++i) {
      int bit;
      if (i < 3) {
        bit = i == 0 ? 0 : 1;
      } else {
        long s = 40L + i - 3;
        bit = s < stream.length * 8L ? (stream[(int) (s / 8)] >> (7 - (int) (s % 8))) & 1 : 1;
      }
      out[i / 8] |= (byte) (bit << (i % 8));
    }
    return out;
  }

  /** A bit file's stream: everything from its first 0xFF byte. */
  static byte[] streamOf(byte[] file) {
    int k = 0;
    while (k < file.length && file[k] != (byte) 0xFF) ++k;
    return java.util.Arrays.copyOfRange(file, k, file.length);
  }

  private static Path makeBitstream(Path dir, String part, int seed, String format, boolean header)
      throws IOException, InterruptedException {
    String tool = System.getProperty("vudor1.bitgen", "vudor1-bitgen");
    Path out = dir.resolve(part + "-" + seed + "." + format);
    List<String> command = new ArrayList<>(Arrays.asList(tool, "--part", part, "--seed", Integer.toString(seed),
        "--format", format, "--out", out.toString()));
    if (header) command.add("--header");
    Process p = new ProcessBuilder(command).inheritIO().start();
    if (p.waitFor() != 0) throw new IOException("vudor1-bitgen failed for " + out);
    return out;
  }

  private static String fifoName(int fifo) {
    return (fifo < 4 ? "A" : "B") + (fifo % 4);
  }

  private void check(boolean ok, String what) {
    ++checks;
    say((ok ? "  ok    " : "  FAIL  ") + what);
    if (!ok) failures.add(what);
  }

  private static void step(String what) {
    say("");
    say("== " + what);
  }

  private static void say(String line) {
    System.out.println(line);
    System.out.flush();
  }

  /** What only the simulated board can tell; on the card these checks are skipped. */
  static final class Simulator {
    private static final boolean PRESENT = present();

    private static boolean present() {
      try {
        quenx.rumo.platforms.vudor1.sim.SimulatedBoard.clockFrequency();
        return true;
      } catch (UnsatisfiedLinkError e) {
        return false;
      }
    }

    static boolean isConfigured(int pe) {
      return !PRESENT || quenx.rumo.platforms.vudor1.sim.SimulatedBoard.isConfigured(pe);
    }

    static long cyclesStepped() {
      return PRESENT ? quenx.rumo.platforms.vudor1.sim.SimulatedBoard.cyclesStepped() : -1;
    }
  }
}
