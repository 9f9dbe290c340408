import java.util.Arrays;
import java.util.Random;
import quenx.rumo.platforms.vudor1.jni.TV1_Native;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The JNI forms of the data paths on the simulated board, beside System.arraycopy in the same
 * JVM: a whole PE memory bank (262144 words, 1 MiB) read and written through the native
 * methods, and a FIFO item's round trip (LoadFifo, GetFifoFlags, DumpFifo).
 *
 * <p>Usage: java -Djava.library.path=DIR -cp javatv1.jar:. TransferBench X0_BIT_FILE
 *
 * <p>X0 is programmed first, because the FIFOs stay empty until X0 holds a configuration. Each
 * figure is the median of many timed runs after a warm-up; the lines "RESULT name nanoseconds"
 * are for tools/bench.sh.
 */
public final class TransferBench {
  private static final int BANK_WORDS = 262144;
  private static final int X1 = 1;

  public static void main(String[] args) {
    if (args.length != 1) {
      System.err.println("usage: TransferBench X0_BIT_FILE");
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

    TV1_Native.nativeTV1_Close();
    System.out.println("RESULT java_arraycopy_bank " + arraycopy);
    System.out.println("RESULT java_writemem_bank " + write);
    System.out.println("RESULT java_readmem_bank " + read);
    System.out.println("RESULT java_fifo_round_trip " + fifo);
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
