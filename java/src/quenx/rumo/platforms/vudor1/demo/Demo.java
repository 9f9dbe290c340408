package quenx.rumo.platforms.vudor1.demo;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.OptionalLong;
import java.util.Random;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.TimeUnit;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.BoardException;
import quenx.rumo.platforms.vudor1.Fifo;
import quenx.rumo.platforms.vudor1.MessageStream;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.PeType;

/**
 * A tour of the Vudor1 board from Java through {@link Board}: open it, program the three PEs,
 * step the clock, move data through memory and FIFOs, use the handshake lines, read a PE back,
 * hear an interrupt, see a failure as an exception, close it.
 *
 * <p>Copy it to start a host program. It makes its own bitstreams with the project's generator
 * (the program that the system property vudor1.bitgen names, else vudor1-bitgen on the PATH),
 * so it runs on the simulated board as it is; on the card, program your own bit files instead.
 * The checks that only the simulated board can answer are skipped on the card. The library's
 * messages are shown among the tour's own lines, each marked {@code [library]}.
 *
 * <p>Usage: java -Djava.library.path=DIR -Dvudor1.bitgen=TOOL [-Dvudor1.trace=FILE] -cp javatv1.jar
 * quenx.rumo.platforms.vudor1.demo.Demo [work directory]. On the simulated board, vudor1.trace
 * names a VCD file for the board's waveforms (without the configuration bits on the bus).
 */
public final class Demo {
  private final List<String> failures = new ArrayList<String>();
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
    Board.setMessageListener(new LibraryLines());
    System.exit(new Demo().run(work) ? 0 : 1);
  }

  private boolean run(Path work) throws IOException, InterruptedException {
    step("Making bitstreams in " + work);
    Path x0Hex = makeBitstream(work, "x0", 11, "hex", false);
    Path x1Bit = makeBitstream(work, "x1", 22, "bit", true);
    Path x2Bit = makeBitstream(work, "x1", 33, "bit", false);

    Simulator.traceIfAsked();
    step("Opening the board at 25 MHz");
    try (Board board = Board.open(25.0)) {
      say("the PE clock is set to " + board.clockMHz() + " MHz");
      tour(board, x0Hex, x1Bit, x2Bit);
      step("Closing the board");
    }

    String summary = failures.isEmpty()
        ? "Demo finished: all " + checks + " checks passed."
        : "Demo finished: " + failures.size() + " of " + checks + " checks failed: "
            + String.join("; ", failures);
    say(summary);
    return failures.isEmpty();
  }

  private void tour(Board board, Path x0Hex, Path x1Bit, Path x2Bit)
      throws IOException, InterruptedException {
    step("Programming X0 from a hex file, X1 and X2 from bit files");
    board.program(Pe.X0, x0Hex);
    board.program(Pe.X1, x1Bit);
    board.program(Pe.X2, x2Bit);
    for (Pe pe : Pe.values()) check(board.isConfigured(pe), pe + " reports DONE");

    step("Asking each PE for its type");
    for (Pe pe : Pe.values()) {
      PeType type = board.peType(pe);
      say(pe + " (" + pe.part() + ") is PE type " + type.type() + " (byte mirrored: "
          + type.byteMirrored() + ", header bits: " + type.headerBits() + ")");
      check(type.type() == (pe == Pe.X0 ? 22 : 33), pe + " has its type");
    }

    step("Releasing the PEs and stepping the clock 1000 cycles");
    for (Pe pe : Pe.values()) board.reset(pe, false);
    long before = Simulator.cyclesStepped();
    board.step(1000);
    long stepped = Simulator.cyclesStepped() - before;
    if (before >= 0) {
      check(stepped == 1000, "the board delivered 1000 cycles (it counted " + stepped + ")");
    }

    step("Writing 4096 words to bank 2 of X1 and reading them back");
    int[] block = new int[4096];
    Random random = new Random(7);
    for (int i = 0; i < block.length; ++i) block[i] = random.nextInt();
    board.writeMemory(Pe.X1, 2, 0x1000, block);
    check(Arrays.equals(block, board.readMemory(Pe.X1, 2, 0x1000, block.length)),
        "the block reads back unchanged");
    try {
      board.readMemory(Pe.X0, 2, 0, 1);
      check(false, "X0 has no bank 2");
    } catch (IndexOutOfBoundsException e) {
      check(true, "X0 has no bank 2: " + e.getMessage());
    }

    step("Looping one item through each of the eight FIFOs");
    for (Fifo fifo : Fifo.values()) {
      long item = 0x0123456789ABCDEFL * (fifo.number() + 1);
      check(board.offer(fifo, item), "FIFO " + fifo + " took its item");
      check(!board.offer(fifo, ~item), "FIFO " + fifo + " is full and refuses a second one");
      OptionalLong out = board.poll(fifo);
      check(out.isPresent() && out.getAsLong() == item, "FIFO " + fifo + " returned its item");
      check(!board.poll(fifo).isPresent(), "FIFO " + fifo + " is empty again");
    }

    step("Driving the handshake lines of X2");
    board.setHandshake(Pe.X2, 3, 2);
    int value = board.handshake(Pe.X2);
    say("X2 handshake lines read " + value);
    check(value == 2, "the handshake lines carry what the host drives");
    board.setHandshake(Pe.X2, 0, 0);

    step("Reading back X1 and checking it against the loaded stream");
    byte[] readback = board.readBack(Pe.X1);
    byte[] expected = expectedReadback(streamOf(Files.readAllBytes(x1Bit)), readback.length);
    check(Arrays.equals(readback, expected),
        "X1 reads back what it was loaded with (" + readback.length + " bytes)");

    if (Simulator.PRESENT) {
      step("Hearing an interrupt (the simulated board raises it)");
      final BlockingQueue<String> heard = new ArrayBlockingQueue<String>(1);
      board.onInterrupt(status -> {
        heard.offer(Integer.toHexString(status) + " on " + Thread.currentThread().getName());
      });
      Simulator.raiseInterrupt(0x5A);
      String what = heard.poll(10, TimeUnit.SECONDS);
      say("interrupt status " + what);
      check(what != null && what.startsWith("5a "),
          "the listener heard the interrupt's status word");
    }

    step("Programming X0 with a stream for X1: a failure is an exception");
    try {
      board.program(Pe.X0, x1Bit);
      check(false, "X0 refused a stream of the wrong size");
    } catch (BoardException e) {
      check(e.libraryMessages().contains("DONE is not asserted"),
          "X0 refused a stream of the wrong size");
    }
    check(!board.isConfigured(Pe.X0), "X0 holds no configuration afterwards");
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
    return Arrays.copyOfRange(file, k, file.length);
  }

  private static Path makeBitstream(Path dir, String part, int seed, String format, boolean header)
      throws IOException, InterruptedException {
    String tool = System.getProperty("vudor1.bitgen", "vudor1-bitgen");
    Path out = dir.resolve(part + "-" + seed + "." + format);
    List<String> command = new ArrayList<String>(Arrays.asList(tool, "--part", part, "--seed",
        Integer.toString(seed), "--format", format, "--out", out.toString()));
    if (header) command.add("--header");
    Process p = new ProcessBuilder(command).inheritIO().start();
    if (p.waitFor() != 0) throw new IOException("vudor1-bitgen failed for " + out);
    return out;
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

  private static synchronized void say(String line) {
    System.out.println(line);
    System.out.flush();
  }

  /** The library's messages as the tour's lines: each whole line marked, on its stream. */
  private static final class LibraryLines implements quenx.rumo.platforms.vudor1.MessageListener {
    private final StringBuilder[] partial = {new StringBuilder(), new StringBuilder()};

    @Override
    public synchronized void message(MessageStream stream, String text) {
      StringBuilder line = partial[stream.ordinal()];
      for (char c : text.toCharArray()) {
        if (c != '\n') {
          line.append(c);
        } else {
          if (stream == MessageStream.ERR) {
            System.err.println("    [library, stderr] " + line);
          } else {
            say("    [library] " + line);
          }
          line.setLength(0);
        }
      }
    }
  }

  /** What only the simulated board can tell or do; on the card these checks are skipped. */
  static final class Simulator {
    static final boolean PRESENT = present();

    private static boolean present() {
      try {
        quenx.rumo.platforms.vudor1.sim.SimulatedBoard.clockFrequency();
        return true;
      } catch (UnsatisfiedLinkError e) {
        return false;
      }
    }

    /** On the simulated board, a trace into the file the property vudor1.trace names, if any. */
    static void traceIfAsked() {
      String path = System.getProperty("vudor1.trace");
      if (PRESENT && path != null && !path.isEmpty()) {
        quenx.rumo.platforms.vudor1.sim.SimulatedBoard.traceTo(path, true, false);  // no configuration bits
      }
    }

    static long cyclesStepped() {
      return PRESENT ? quenx.rumo.platforms.vudor1.sim.SimulatedBoard.cyclesStepped() : -1;
    }

    static void raiseInterrupt(int status) {
      quenx.rumo.platforms.vudor1.sim.SimulatedBoard.raiseInterrupt(status);
    }
  }
}
