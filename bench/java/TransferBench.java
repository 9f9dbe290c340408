import java.nio.file.Paths;
import java.util.Arrays;
import java.util.OptionalLong;
import java.util.Random;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.Fifo;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.jni.TV1_Native;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The JNI forms of the data paths on the simulated board, beside System.arraycopy in the same
 * JVM: a whole PE memory bank (262144 words, 1 MiB) read and written through the native
 * methods, and a FIFO item's round trip (LoadFifo, GetFifoFlags, DumpFifo); the cheap natives
 * (a handshake read, one register read) beside a JNI call that does nothing (libvudor1_bench_noop,
 * from bench/CMakeLists.txt); and the same through Board: a bank read into a new array and into
 * the caller's, beside Arrays.copyOf and System.arraycopy, the handshake read, and FIFO items
 * one at a time and as arrays: on a loop-back path, one deep, and, given the accumulate model, on
 * the paths it serves, 16 deep (16 items offered into A0, the design's 16 sums polled from B0,
 * the step between them not timed).
 *
 * <p>Usage: java -Djava.library.path=DIR -cp javatv1.jar:. TransferBench X0_BIT_FILE [ACCUMULATE_MODEL]
 *
 * <p>X0 is programmed first, because the FIFOs stay empty until X0 holds a configuration. Each
 * figure is the median of many timed runs after a warm-up; the lines "RESULT name nanoseconds"
 * are for tools/bench.sh.
 */
public final class TransferBench {
  private static final int BANK_WORDS = 262144;
  private static final int X1 = 1;

  public static void main(String[] args) {
    if (args.length != 1 && args.length != 2) {
      System.err.println("usage: TransferBench X0_BIT_FILE [ACCUMULATE_MODEL]");
      System.exit(2);
    }
    SimulatedBoard.reset();
    TV1_Native.nativeTV1_Open(0, 25.0);
    TV1_Native.nativeTV1_ProgramPe(0, args[0]);
    if (!SimulatedBoard.isConfigured(0)) fail("X0 was not configured from " + args[0]);

    int[] source = new int[BANK_WORDS];
    int[] copy = new int[BANK_WORDS];
    Random random = new Random(5);
    for (int i = 0; i < BANK_WORDS; ++i) source[i] = random.nextInt();

    // The memory paths must move the words before their time means anything.
    TV1_Native.nativeTV1_WriteMem(X1, 2, 0, BANK_WORDS, source);
    if (!Arrays.equals(TV1_Native.nativeTV1_ReadMem_intarray(X1, 2, 0, BANK_WORDS), source)) {
      fail("a bank did not read back as written");
    }

    long arraycopy = median(200, () -> System.arraycopy(source, 0, copy, 0, BANK_WORDS));
    long write = median(100, () -> TV1_Native.nativeTV1_WriteMem(X1, 2, 0, BANK_WORDS, source));
    long read = median(100, () -> {
      if (TV1_Native.nativeTV1_ReadMem_intarray(X1, 2, 0, BANK_WORDS).length != BANK_WORDS) {
        fail("a bank read came back short");
      }
    });

    final long item = 0xfedcba9876543210L;
    final long[] items = {item};
    final int roundTrips = 20000;
    long fifo = median(25, () -> {
      for (int i = 0; i < roundTrips; ++i) {
        TV1_Native.nativeTV1_LoadFifo(3, 1, items);
        if (TV1_Native.nativeTV1_GetFifoFlags(3) != 2) fail("the FIFO is not full after LoadFifo");
        long[] out = TV1_Native.nativeTV1_DumpFifo(3, 1);
        if (out == null || out[0] != item) fail("the FIFO did not return its item");
      }
    }) / roundTrips;

    System.loadLibrary("vudor1_bench_noop");
    long noop = picosPerCall(() -> {
      for (int i = 0; i < CALLS; ++i) sink[0] += noop(i);
    });
    long tv1Handshake = picosPerCall(() -> {
      for (int i = 0; i < CALLS; ++i) sink[0] += TV1_Native.nativeTV1_Get_Hdsk_Value(X1);
    });
    long tv1Flags = picosPerCall(() -> {
      for (int i = 0; i < CALLS; ++i) sink[0] += TV1_Native.nativeTV1_GetFifoFlags(3);
    });
    TV1_Native.nativeTV1_Close();

    long copyOf = median(200, () -> {
      if (Arrays.copyOf(source, BANK_WORDS).length != BANK_WORDS) fail("copyOf came back short");
    });
    long boardHandshake;
    long boardRead;
    long boardReadInto;
    long offerPoll;
    long arrays;
    long servedSingly = 0;
    long servedArrays = 0;
    final int batch = 16;
    Board.setMessageListener(null);
    try (Board board = Board.open(25.0)) {
      board.writeMemory(Pe.X1, 2, 0, source);
      int[] into = new int[BANK_WORDS];
      board.readMemory(Pe.X1, 2, 0, into, 0, BANK_WORDS);
      if (!Arrays.equals(into, source) || !Arrays.equals(board.readMemory(Pe.X1, 2, 0, BANK_WORDS),
          source)) {
        fail("Board did not read the bank back as written");
      }
      boardRead = median(100, () -> {
        if (board.readMemory(Pe.X1, 2, 0, BANK_WORDS).length != BANK_WORDS) fail("short read");
      });
      boardReadInto = median(100, () -> board.readMemory(Pe.X1, 2, 0, into, 0, BANK_WORDS));
      boardHandshake = picosPerCall(() -> {
        for (int i = 0; i < CALLS; ++i) sink[0] += board.handshake(Pe.X1);
      });
      // The FIFOs are one deep: an item a call each way, singly and through the array forms.
      offerPoll = median(25, () -> {
        for (int i = 0; i < roundTrips; ++i) {
          if (!board.offer(Fifo.B1, item)) fail("offer refused an item");
          if (board.poll(Fifo.B1).getAsLong() != item) fail("poll did not return the item");
        }
      }) / roundTrips;
      long[] in = new long[batch];
      long[] out = new long[batch];
      Arrays.fill(in, item);
      arrays = median(25, () -> {
        for (int i = 0; i < roundTrips; ++i) {
          if (board.offer(Fifo.B1, in, 0, batch) != 1) fail("offer of an array took not one");
          if (board.poll(Fifo.B1, out, 0, batch) != 1) fail("poll of an array gave not one");
        }
      }) / roundTrips;
      if (args.length == 2) {
        SimulatedBoard.attach(Pe.X0, Paths.get(args[1]), "");
        board.reset(Pe.X0, false);
        servedSingly = servedPerItem(board, in, out, false);
        servedArrays = servedPerItem(board, in, out, true);
        SimulatedBoard.detach(Pe.X0);
      }
    }
    if (sink[0] == 42) System.out.println();  // the results used, so that no call is dropped

    String[] names = {
        "arraycopy_bank", "copyof_bank", "board_readmemory_bank", "board_readmemory_into_bank",
        "jni_noop_ps", "tv1_handshake_ps", "tv1_fifoflags_ps", "board_handshake_ps",
        "board_offer_poll", "board_offer_poll_arrays", "writemem_bank", "readmem_bank",
        "fifo_round_trip", "board_served_offer_poll_ps", "board_served_offer_poll_arrays_ps"};
    long[] figures = {
        arraycopy, copyOf, boardRead, boardReadInto, noop, tv1Handshake, tv1Flags,
        boardHandshake, offerPoll, arrays, write, read, fifo, servedSingly, servedArrays};
    for (int i = 0; i < names.length; ++i) {
      System.out.println("RESULT java_" + names[i] + " " + figures[i]);
    }
  }

  // The time of one item's offer into A0 and poll of its sum from B0, in picoseconds, through
  // the single forms or the array forms: 16 items each way a round, the step that moves them
  // through the design not timed.
  private static long servedPerItem(Board board, long[] in, long[] out, boolean arrays) {
    final int rounds = 2000;
    long[] runs = new long[12];
    for (int run = 0; run < runs.length; ++run) {
      long timed = 0;
      for (int r = 0; r < rounds; ++r) {
        long start = System.nanoTime();
        int offered = 0;
        if (arrays) {
          offered = board.offer(Fifo.A0, in, 0, in.length);
        } else {
          while (offered < in.length && board.offer(Fifo.A0, in[offered])) ++offered;
        }
        timed += System.nanoTime() - start;
        if (offered != in.length) fail("A0 took " + offered + " items, not " + in.length);
        board.step(in.length + 4);
        start = System.nanoTime();
        int polled = 0;
        if (arrays) {
          polled = board.poll(Fifo.B0, out, 0, out.length);
        } else {
          for (OptionalLong sum = board.poll(Fifo.B0); sum.isPresent(); sum = board.poll(Fifo.B0)) {
            out[polled++] = sum.getAsLong();
          }
        }
        timed += System.nanoTime() - start;
        if (polled != out.length) fail("B0 gave " + polled + " sums, not " + out.length);
      }
      runs[run] = timed;
    }
    long[] measured = Arrays.copyOfRange(runs, 3, runs.length);  // the first three warm up
    Arrays.sort(measured);
    return measured[measured.length / 2] * 1000 / (rounds * (long) in.length);
  }

  private static native int noop(int value);

  private static final int CALLS = 100000;
  private static final int[] sink = {0};

  // The median time of one call, in picoseconds; calls makes CALLS calls. Each figure has a loop
  // of its own: through one shared loop the JIT would call the later ones through a call site
  // that has seen several lambdas, a dispatch the earlier ones do not pay.
  private static long picosPerCall(Runnable calls) {
    return median(25, calls) / (CALLS / 1000);
  }

  private static long median(int runs, Runnable body) {
    for (int i = 0; i < Math.max(10, runs / 4); ++i) body.run();  // warm-up: JIT, caches
    long[] times = new long[runs];
    for (int i = 0; i < runs; ++i) {
      long start = System.nanoTime();
      body.run();
      times[i] = System.nanoTime() - start;
    }
    Arrays.sort(times);
    return times[runs / 2];
  }

  private static void fail(String what) {
    System.err.println("TransferBench: " + what);
    System.exit(1);
  }
}
