package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Queue;
import java.util.Random;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The natives from several Java threads at once, each case in a child JVM, because a fault here
 * crashes the JVM: Close while another thread is inside a long native, Open and Close racing,
 * Opens without Close, threads moving data to different banks and PEs, a thread storing into an
 * array that LoadFifo is given.
 */
@Tag("threads")
@Timeout(value = 5, unit = TimeUnit.MINUTES)
class ThreadSafetyTest {
  static final int X0 = 0, X1 = 1, X2 = 2;
  static final int BANK_WORDS = 262144;
  /** A child that runs longer than this hangs. */
  static final int WATCHDOG_SECONDS = 120;
  static final String CONSTRUCTED = "Vudor1Board constructed!\n";
  static final String CLOSING = "Closing board...\n";
  /** xn_ctrl_reg (register word 20): GSR and GTS of X0, X1, X2. */
  static final int GSR_X0 = 0x10000, GSR_X1 = 0x20000, GSR_X2 = 0x40000;
  static final int GTS_ALL = 0x80000 | 0x100000 | 0x200000;
  static final int STEP_BUSY = 0x100;

  /** A child JVM whose crash report, if any, goes to the work directory. */
  static ChildJvm.Result runChild(Class<?> main, String... args) {
    try {
      Path errorFile = Work.directory("child").resolve("hs_err_%p.log");
      return ChildJvm.run(List.of("-XX:ErrorFile=" + errorFile), main, args);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  static void assertEnded(ChildJvm.Result child, int expected, String what) {
    if (child.exitCode != expected) fail(what + ": " + Watchdog.describe(child.exitCode) + "\n" + child);
  }

  static int count(String text, String what) {
    int n = 0;
    for (int i = text.indexOf(what); i >= 0; i = text.indexOf(what, i + what.length())) ++n;
    return n;
  }

  static void assertEveryBoardClosedOnce(ChildJvm.Result child, int boards) {
    assertEquals(boards, count(child.stdout, CONSTRUCTED), "boards constructed\n" + child);
    assertEquals(boards, count(child.stdout, CLOSING), "boards closed (once each)\n" + child);
  }

  static int noBoardMessages(ChildJvm.Result child, String method) {
    Matcher m = Pattern.compile("JNI: " + Pattern.quote(method) + ": [^\n]*no board is open").matcher(child.stderr);
    int n = 0;
    while (m.find()) ++n;
    return n;
  }

  // ---------------------------------------------------------------------------------------------
  // Close while another thread is inside a long native

  /** The rounds of each case: each round opens, starts the worker, closes under it. */
  static final Map<String, Integer> ROUNDS =
      Map.of("nativeTV1_ReadMem_intarray", 40, "nativeTV1_WriteMem", 40, "nativeTV1_ProgramPe", 8,
          "nativeReadBackPE", 30, "nativeTV1_Step", 2);

  @ParameterizedTest(name = "Close during {0}")
  @ValueSource(strings = {"nativeTV1_ReadMem_intarray", "nativeTV1_WriteMem", "nativeTV1_ProgramPe",
      "nativeReadBackPE", "nativeTV1_Step"})
  void closeDuringALongNative(String method) {
    String x1 = Work.bitstream("x1", 120, "bit", false).toString();
    ChildJvm.Result child = runChild(CloseDuring.class, method, x1);
    assertEnded(child, 0, "Close on the main thread while a worker was in " + method);
    child.assertChecks("Close during " + method + ": every call did its work or found no board");
    int rounds = ROUNDS.get(method);
    assertTrue(noBoardMessages(child, method) >= rounds,
        "each round's call after Close must say that no board is open\n" + child);
    // WriteMem's rounds open a board again to look at the bank.
    assertEveryBoardClosedOnce(child, method.equals("nativeTV1_WriteMem") ? 2 * rounds : rounds);
  }

  enum Outcome { DONE, NO_BOARD, UNSEEN }

  /** A long native as the worker calls it, with what the board must show around Close. */
  abstract static class LongCall {
    final String method;
    final int minDelayMillis, maxDelayMillis;

    LongCall(String method, int minDelayMillis, int maxDelayMillis) {
      this.method = method;
      this.minDelayMillis = minDelayMillis;
      this.maxDelayMillis = maxDelayMillis;
    }

    /** On the freshly opened board, before the worker starts. */
    void setUp() {}

    /** One call and what it shows; a wrong result is noted with {@link CloseDuring#wrong}. */
    abstract Outcome once(int call);

    /** Right after Close returned, with the worker perhaps still running: what is wrong, or null. */
    String afterClose() {
      return null;
    }

    /** After the worker ended, no board open: what is wrong, or null. */
    String afterRound(int calls) {
      return null;
    }

    static LongCall of(String method, String x1) throws IOException {
      switch (method) {
        case "nativeTV1_ReadMem_intarray": return new ReadWholeBank();
        case "nativeTV1_WriteMem": return new WriteWholeBank();
        case "nativeTV1_ProgramPe": return new ProgramX1(x1);
        case "nativeReadBackPE": return new ReadBackX1(x1);
        case "nativeTV1_Step": return new LongStep();
        default: throw new IllegalArgumentException(method);
      }
    }
  }

  /** The words of a whole bank, word 0 being the seed; seed 0 is the bank at power-up. */
  static int[] bankPattern(int seed) {
    int[] words = new int[BANK_WORDS];
    if (seed == 0) return words;
    for (int i = 0; i < BANK_WORDS; ++i) words[i] = seed * 0x9E3779B9 + i * 0x85EBCA6B;
    words[0] = seed;
    return words;
  }

  static int wrongWords(int[] expected, int[] got) {
    int n = Math.abs(expected.length - got.length);
    for (int i = 0; i < Math.min(expected.length, got.length); ++i) if (expected[i] != got[i]) ++n;
    return n;
  }

  static final class ReadWholeBank extends LongCall {
    private final int[] pattern = bankPattern(7);

    ReadWholeBank() {
      super("nativeTV1_ReadMem_intarray", 0, 3);
    }

    @Override
    void setUp() {
      TV1_Native.nativeTV1_WriteMem(X1, 2, 0, BANK_WORDS, pattern);
    }

    @Override
    Outcome once(int call) {
      int[] got = TV1_Native.nativeTV1_ReadMem_intarray(X1, 2, 0, BANK_WORDS);
      if (got.length == 0) return Outcome.NO_BOARD;
      if (!Arrays.equals(pattern, got)) {
        CloseDuring.wrong("read " + call + " returned " + got.length + " words, " + wrongWords(pattern, got) + " wrong");
      }
      return Outcome.DONE;
    }
  }

  static final class WriteWholeBank extends LongCall {
    private int round;
    /** What the bank held before this round. */
    private int before;

    WriteWholeBank() {
      super("nativeTV1_WriteMem", 0, 3);
    }

    private int seed(int call) {
      return round * 100000 + call + 1;
    }

    @Override
    void setUp() {
      ++round;
    }

    @Override
    Outcome once(int call) {
      TV1_Native.nativeTV1_WriteMem(X1, 2, 0, BANK_WORDS, bankPattern(seed(call)));
      return Outcome.UNSEEN;
    }

    /** The bank holds exactly the words of one write made before Close, or what it held before. */
    @Override
    String afterRound(int calls) {
      TV1_Native.nativeTV1_Open(0, 25);
      int[] got = TV1_Native.nativeTV1_ReadMem_intarray(X1, 2, 0, BANK_WORDS);
      TV1_Native.nativeTV1_Close();
      int held = got.length == BANK_WORDS ? got[0] : -1;
      if (held == seed(calls - 1)) return "the write made after Close reached the bank";
      if (held != before && (held < seed(0) || held > seed(calls - 2))) {
        return "the bank holds no write's words (word 0 is " + held + ")";
      }
      int torn = wrongWords(bankPattern(held), got);
      before = held;
      return torn == 0 ? null : "the write of seed " + held + " is torn: " + torn + " words are not its own";
    }
  }

  static final class ProgramX1 extends LongCall {
    private final String file;

    ProgramX1(String file) {
      super("nativeTV1_ProgramPe", 5, 70);
      this.file = file;
    }

    @Override
    void setUp() {
      if (!SimulatedBoard.isConfigured(X1)) TV1_Native.nativeTV1_ProgramPe(X1, file);
    }

    @Override
    Outcome once(int call) {
      TV1_Native.nativeTV1_ProgramPe(X1, file);
      return Outcome.UNSEEN;
    }

    @Override
    String afterClose() {
      return SimulatedBoard.isConfigured(X1) ? null : "Close returned with X1 unconfigured: it cut ProgramPe short";
    }
  }

  static final class ReadBackX1 extends LongCall {
    private final String file;
    private final byte[] expected;

    ReadBackX1(String file) throws IOException {
      super("nativeReadBackPE", 0, 4);
      this.file = file;
      // The bit file has no header: it is the stream itself.
      this.expected = ReadbackModel.expected(Files.readAllBytes(Path.of(file)), Work.X1_BYTES,
          new byte[Work.X1_BYTES]);
    }

    @Override
    void setUp() {
      if (!SimulatedBoard.isConfigured(X1)) TV1_Native.nativeTV1_ProgramPe(X1, file);
    }

    @Override
    Outcome once(int call) {
      byte[] got = new byte[Work.X1_BYTES];
      int result = TV1_Native.nativeReadBackPE(X1, got);
      if (result == 1) return Outcome.NO_BOARD;
      if (result != 0 || !Arrays.equals(expected, got)) {
        int wrong = 0;
        for (int i = 0; i < got.length; ++i) if (got[i] != expected[i]) ++wrong;
        CloseDuring.wrong("readback " + call + " gave " + result + " with " + wrong + " wrong bytes");
      }
      return Outcome.DONE;
    }
  }

  /** Steps of about two seconds: Close comes 0.3 s into one. */
  static final class LongStep extends LongCall {
    private int cycles;

    LongStep() {
      super("nativeTV1_Step", 300, 300);
    }

    @Override
    void setUp() {
      if (cycles != 0) return;
      final int probe = 2_000_000;
      long start = System.nanoTime();
      TV1_Native.nativeTV1_Step(probe);
      double seconds = Math.max(1e-6, (System.nanoTime() - start) / 1e9);
      cycles = (int) Math.min(Integer.MAX_VALUE, probe * 2.0 / seconds);
    }

    @Override
    Outcome once(int call) {
      TV1_Native.nativeTV1_Step(cycles);
      return Outcome.UNSEEN;
    }

    @Override
    String afterClose() {
      return (SimulatedBoard.registerWord(20) & STEP_BUSY) == 0 ? null
          : "Close returned while a step of " + cycles + " cycles was still running";
    }
  }

  /** Calls the long native over and over until Close is asked for, then once after Close. */
  static final class Worker extends Thread {
    final LongCall call;
    final CountDownLatch started = new CountDownLatch(1);
    final CountDownLatch closed = new CountDownLatch(1);
    volatile boolean closeRequested;
    int calls;

    Worker(LongCall call) {
      super("worker");
      this.call = call;
    }

    @Override
    public void run() {
      try {
        do {
          started.countDown();
          // Once Close is asked for, a call may legitimately find no board.
          if (call.once(calls++) == Outcome.NO_BOARD && !closeRequested) {
            CloseDuring.wrong(call.method + " found no board while one was open");
          }
        } while (!closeRequested);
        closed.await();
        if (call.once(calls++) == Outcome.DONE) CloseDuring.wrong(call.method + " worked on a board after Close");
      } catch (Throwable t) {
        CloseDuring.wrong(call.method + " threw " + t);
      }
    }
  }

  /** The child: rounds of open, worker, close under it. */
  static final class CloseDuring {
    private static final Queue<String> wrong = new ConcurrentLinkedQueue<>();

    static void wrong(String what) {
      wrong.add(what);
    }

    public static void main(String[] args) throws Exception {
      LongCall call = LongCall.of(args[0], args[1]);
      Watchdog.start("Close during " + call.method, WATCHDOG_SECONDS);
      SimulatedBoard.reset();
      Random random = new Random(11);
      for (int round = 0; round < ROUNDS.get(call.method); ++round) {
        TV1_Native.nativeTV1_Open(0, 25);
        call.setUp();
        Worker worker = new Worker(call);
        worker.start();
        worker.started.await();
        Thread.sleep(call.minDelayMillis + random.nextInt(call.maxDelayMillis - call.minDelayMillis + 1));
        worker.closeRequested = true;
        TV1_Native.nativeTV1_Close();
        String after = call.afterClose();
        if (after != null) wrong("round " + round + ": " + after);
        worker.closed.countDown();
        worker.join();
        after = call.afterRound(worker.calls);
        if (after != null) wrong("round " + round + ": " + after);
      }
      for (String w : wrong) System.out.print("WRONG " + w + "\n");
      Scenario.check(wrong.isEmpty(), "Close during " + call.method + ": every call did its work or found no board");
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Open and Close from two threads; Opens without Close

  static final int RACE_CYCLES = 300;
  static final int FD_MARGIN = 2;

  @Test
  void openAndCloseFromTwoThreads() {
    ChildJvm.Result child = runChild(OpenCloseRace.class, Integer.toString(RACE_CYCLES));
    assertEnded(child, 0, "Open and Close from two threads");
    child.assertChecks("a board read while the other thread opened and closed: empty FIFO or no board",
        "the fresh board works");
    assertEveryBoardClosedOnce(child, 2 * RACE_CYCLES + 2);
    assertFalse(child.stderr.contains(BoardUpMessagesTest.HANDLES_WARNING),
        "some Open saw another device handle open: a board was not closed\n" + child);
    assertEquals(BoardUpMessagesTest.OPENED, child.out("fresh open"));
    assertEquals(BoardUpMessagesTest.BANNER, child.err("fresh open"), "the fresh Open after all closes");

    Matcher m = Pattern.compile("DESCRIPTORS (\\d+) (\\d+)\n").matcher(child.stdout);
    assertTrue(m.find(), "the child's descriptor counts\n" + child);
    long before = Long.parseLong(m.group(1)), after = Long.parseLong(m.group(2));
    assertTrue(after - before <= FD_MARGIN, "open descriptors grew from " + before + " to " + after);
  }

  /** The child: two threads, each opening, reading a flag and closing, many times. */
  static final class OpenCloseRace {
    public static void main(String[] args) throws Exception {
      int cycles = Integer.parseInt(args[0]);
      Watchdog.start("Open/Close race", WATCHDOG_SECONDS);
      SimulatedBoard.reset();
      // A first cycle loads whatever an open needs, so that only the race can add descriptors.
      TV1_Native.nativeTV1_Open(0, 25);
      TV1_Native.nativeTV1_GetFifoFlags(0);
      TV1_Native.nativeTV1_Close();
      long before = descriptors();

      Queue<String> wrong = new ConcurrentLinkedQueue<>();
      Thread[] threads = new Thread[2];
      for (int t = 0; t < threads.length; ++t) {
        threads[t] = new Thread(() -> {
          for (int i = 0; i < cycles; ++i) {
            TV1_Native.nativeTV1_Open(0, 25);
            int flags = TV1_Native.nativeTV1_GetFifoFlags(i % 8);
            if (flags != 0 && flags != 1) wrong.add("FIFO " + (i % 8) + " flags " + flags);
            TV1_Native.nativeTV1_Close();
          }
        }, "opener-" + t);
        threads[t].start();
      }
      for (Thread t : threads) t.join();
      TV1_Native.nativeTV1_Close();
      long after = descriptors();
      System.out.print("DESCRIPTORS " + before + " " + after + "\n");
      for (String w : wrong) System.out.print("WRONG " + w + "\n");
      Scenario.check(wrong.isEmpty(), "a board read while the other thread opened and closed: empty FIFO or no board");

      Scenario.section("fresh open");
      TV1_Native.nativeTV1_Open(0, 25);
      Scenario.check(TV1_Native.nativeTV1_GetFifoFlags(0) == 1, "the fresh board works");
      Scenario.section("fresh close");
      TV1_Native.nativeTV1_Close();
    }

    static long descriptors() throws IOException {
      try (Stream<Path> s = Files.list(Path.of("/proc/self/fd"))) {
        return s.count();
      }
    }
  }

  static final int OPENS = 12;

  @Test
  void opensWithoutCloseCloseTheBoardBefore() {
    ChildJvm.Result child = runChild(Opens.class, Integer.toString(OPENS));
    assertEnded(child, 0, OPENS + " Opens without Close");
    String closed = BoardUpMessagesTest.CLOSED;
    for (int i = 0; i < OPENS; ++i) {
      assertEquals((i == 0 ? "" : closed) + BoardUpMessagesTest.OPENED, child.out("open " + i),
          "Open " + i + " closes the board before, as Close does, then opens");
      assertEquals(BoardUpMessagesTest.BANNER, child.err("open " + i), "Open " + i + ": no other handle open");
    }
    assertEquals(closed, child.out("close"));
    assertEquals(BoardUpMessagesTest.OPENED + closed, child.out("fresh open and close"));
    assertEquals(BoardUpMessagesTest.BANNER, child.err("fresh open and close"));
    child.assertChecks("the last board works");
  }

  /** The child: Opens in a row, one Close, then a fresh Open and Close. */
  static final class Opens {
    public static void main(String[] args) {
      Watchdog.start("Opens without Close", WATCHDOG_SECONDS);
      SimulatedBoard.reset();
      for (int i = 0; i < Integer.parseInt(args[0]); ++i) {
        Scenario.section("open " + i);
        TV1_Native.nativeTV1_Open(0, 25);
      }
      Scenario.check(TV1_Native.nativeTV1_GetFifoFlags(0) == 1, "the last board works");
      Scenario.section("close");
      TV1_Native.nativeTV1_Close();
      Scenario.section("fresh open and close");
      TV1_Native.nativeTV1_Open(0, 25);
      TV1_Native.nativeTV1_Close();
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Threads moving data at once

  @Test
  void threadsMovingDataToDifferentBanksAndPes() {
    String x1 = Work.bitstream("x1", 121, "bit", false).toString();
    String x2 = Work.bitstream("x1", 122, "bit", false).toString();
    ChildJvm.Result child = runChild(DataRace.class, x1, x2);
    assertEnded(child, 0, "threads moving data at once");
    child.assertChecks("no PE in GSR or GTS before the transfers", "every word each thread read was its own",
        "every bank holds what its thread wrote", "the other banks were not written",
        "xn_ctrl_reg is as it was before the transfers: no PE left in GSR or GTS",
        "X1 and X2 programmed at once are both configured",
        "after X1 and X2 programmed at once, one of them is held in GSR, none in GTS");
    assertEquals(2, count(child.out("program X1 and X2 at once"), "==> Success -- DONE is asserted.\n"),
        "both configurations succeed\n" + child);
  }

  /** The child: four threads, each writing and reading its own bank, then two programming. */
  static final class DataRace {
    /** PE and bank of each thread: different PEs, and different banks of one PE. */
    static final int[][] LANES = {{X0, 1}, {X1, 2}, {X2, 0}, {X1, 3}};
    static final int[][] UNTOUCHED = {{X0, 0}, {X1, 0}, {X1, 1}, {X2, 1}, {X2, 2}, {X2, 3}};
    static final int ROUNDS = 24;

    public static void main(String[] args) throws Exception {
      Watchdog.start("threads moving data", WATCHDOG_SECONDS);
      SimulatedBoard.reset();
      TV1_Native.nativeTV1_Open(0, 25);
      for (int pe = X0; pe <= X2; ++pe) TV1_Native.nativeTV1_PeReset(pe, false);
      int ctrlBefore = SimulatedBoard.registerWord(20);
      Scenario.check((ctrlBefore & (GSR_X0 | GSR_X1 | GSR_X2 | GTS_ALL)) == 0, "no PE in GSR or GTS before the transfers");

      int[][] banks = new int[LANES.length][BANK_WORDS];
      long[] wrongRead = new long[LANES.length];
      Thread[] threads = new Thread[LANES.length];
      for (int lane = 0; lane < LANES.length; ++lane) {
        final int l = lane, pe = LANES[lane][0], bank = LANES[lane][1];
        threads[lane] = new Thread(() -> {
          Random r = new Random(100 + l);
          int[] model = banks[l];
          for (int i = 0; i < ROUNDS; ++i) {
            boolean whole = i % 4 == 0;
            int offset = whole ? 0 : r.nextInt(BANK_WORDS);
            int count = whole ? BANK_WORDS : 1 + r.nextInt(BANK_WORDS - offset);
            int[] data = r.ints(count).toArray();
            TV1_Native.nativeTV1_WriteMem(pe, bank, offset, count, data);
            System.arraycopy(data, 0, model, offset, count);
            int from = whole ? 0 : r.nextInt(BANK_WORDS);
            int n = whole ? BANK_WORDS : 1 + r.nextInt(BANK_WORDS - from);
            int[] got = TV1_Native.nativeTV1_ReadMem_intarray(pe, bank, from, n);
            wrongRead[l] += wrongWords(Arrays.copyOfRange(model, from, from + n), got);
          }
        }, "lane-" + lane);
        threads[lane].start();
      }
      for (Thread t : threads) t.join();

      boolean allOwn = true, allHeld = true, othersZero = true;
      for (int lane = 0; lane < LANES.length; ++lane) {
        int held = wrongWords(banks[lane], TV1_Native.nativeTV1_ReadMem_intarray(LANES[lane][0], LANES[lane][1], 0, BANK_WORDS));
        System.out.print("lane " + lane + " (PE " + LANES[lane][0] + " bank " + LANES[lane][1] + "): "
            + wrongRead[lane] + " words read wrong, " + held + " words of the bank wrong afterwards\n");
        allOwn &= wrongRead[lane] == 0;
        allHeld &= held == 0;
      }
      for (int[] untouched : UNTOUCHED) {
        int written = wrongWords(new int[BANK_WORDS], TV1_Native.nativeTV1_ReadMem_intarray(untouched[0], untouched[1], 0, BANK_WORDS));
        if (written != 0) System.out.print("PE " + untouched[0] + " bank " + untouched[1] + ": " + written + " words written\n");
        othersZero &= written == 0;
      }
      int ctrlAfter = SimulatedBoard.registerWord(20);
      System.out.print(String.format("xn_ctrl_reg before 0x%08x, after 0x%08x\n", ctrlBefore, ctrlAfter));
      Scenario.check(allOwn, "every word each thread read was its own");
      Scenario.check(allHeld, "every bank holds what its thread wrote");
      Scenario.check(othersZero, "the other banks were not written");
      Scenario.check(ctrlAfter == ctrlBefore, "xn_ctrl_reg is as it was before the transfers: no PE left in GSR or GTS");

      Scenario.section("program X1 and X2 at once");
      Thread[] programmers = {
        new Thread(() -> TV1_Native.nativeTV1_ProgramPe(X1, args[0]), "program-X1"),
        new Thread(() -> TV1_Native.nativeTV1_ProgramPe(X2, args[1]), "program-X2")
      };
      for (Thread t : programmers) t.start();
      for (Thread t : programmers) t.join();
      Scenario.section("after programming");
      Scenario.check(SimulatedBoard.isConfigured(X1) && SimulatedBoard.isConfigured(X2),
          "X1 and X2 programmed at once are both configured");
      // Each ProgramPe ends by releasing every PE and holding its own in GSR: the later one's PE.
      int lines = SimulatedBoard.registerWord(20) & (GSR_X0 | GSR_X1 | GSR_X2 | GTS_ALL);
      System.out.print(String.format("GSR and GTS after programming: 0x%08x\n", lines));
      Scenario.check(lines == GSR_X1 || lines == GSR_X2,
          "after X1 and X2 programmed at once, one of them is held in GSR, none in GTS");
      TV1_Native.nativeTV1_Close();
    }
  }

  // ---------------------------------------------------------------------------------------------
  // A thread storing into the array that LoadFifo is given

  @Test
  void loadFifoLeavesTheRestOfItsArrayAlone() {
    ChildJvm.Result child = runChild(FifoArray.class);
    assertEnded(child, 0, "LoadFifo with another thread storing into its array");
    child.assertChecks("every item came back from the FIFO", "the writer overlapped the LoadFifo calls",
        "no store of the other thread was lost");
  }

  /** The child: LoadFifo of element 0 while a writer stores into elements 1 onwards. */
  static final class FifoArray {
    static final int LENGTH = 1 << 20;
    static final int CALLS = 200, MIN_PASSES = 20;

    public static void main(String[] args) throws Exception {
      Watchdog.start("LoadFifo with a writer", WATCHDOG_SECONDS);
      SimulatedBoard.reset();
      TV1_Native.nativeTV1_Open(0, 25);
      long[] data = new long[LENGTH];
      long[] lost = {0};
      AtomicInteger passes = new AtomicInteger();
      AtomicBoolean stop = new AtomicBoolean();
      // Only this thread stores into elements 1 on: each must hold what it stored a pass before.
      Thread writer = new Thread(() -> {
        int pass = 0;
        while (!stop.get()) {
          ++pass;
          for (int i = 1; i < LENGTH; ++i) {
            if (data[i] != pass - 1) ++lost[0];
            data[i] = pass;
          }
          passes.set(pass);
        }
        for (int i = 1; i < LENGTH; ++i) if (data[i] != pass) ++lost[0];
      }, "writer");
      writer.start();
      while (passes.get() == 0) Thread.onSpinWait();

      boolean allBack = true;
      int calls = 0;
      int passesAtStart = passes.get();
      while (calls < CALLS || passes.get() - passesAtStart < MIN_PASSES) {
        long item = 0x0123456789abcdefL * (calls + 1);
        data[0] = item;
        TV1_Native.nativeTV1_LoadFifo(3, 1, data);
        long[] back = TV1_Native.nativeTV1_DumpFifo(3, 1);
        allBack &= back != null && back.length == 1 && back[0] == item;
        ++calls;
      }
      int overlapped = passes.get() - passesAtStart;
      stop.set(true);
      writer.join();
      TV1_Native.nativeTV1_Close();
      System.out.print(calls + " LoadFifo calls, " + overlapped + " writer passes during them, " + lost[0]
          + " stores lost\n");
      Scenario.check(allBack, "every item came back from the FIFO");
      Scenario.check(overlapped >= MIN_PASSES, "the writer overlapped the LoadFifo calls");
      Scenario.check(lost[0] == 0, "no store of the other thread was lost");
    }
  }
}
