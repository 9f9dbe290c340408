package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * Long use in one JVM: many full cycles (open, program X0, read back, type, memory and FIFO
 * round trips, close), then many plain open/close cycles. Resident memory, open file
 * descriptors and threads must not grow. The child's heap is fixed and touched up front, so its
 * resident size moves only with native memory and code.
 *
 * <p>Cycles: property vudor1.soak.cycles, 1000 by default. X0 is programmed in every cycle,
 * alternately from a bit file and a hex file of the same stream.
 */
@Tag("soak")
class SoakTest {
  static final int WARM_UP = 20;
  /** Growth allowed: over 1000 cycles a leak of 32 kB per full cycle, or of 8 kB per open, exceeds it. */
  static final long FULL_RSS_MARGIN_KB = 32 * 1024;
  static final long OPEN_CLOSE_RSS_MARGIN_KB = 8 * 1024;
  static final int FD_MARGIN = 4;
  static final int THREAD_MARGIN = 2;

  @Test
  void noGrowthOverManyCycles() {
    int cycles = Integer.getInteger("vudor1.soak.cycles", 1000);
    String bit = Work.bitstream("x0", 110, "bit", false).toString();
    String hex = Work.bitstream("x0", 110, "hex", false).toString();
    ChildJvm.Result child = ChildJvm.run(
        List.of("-Xms256m", "-Xmx256m", "-XX:+AlwaysPreTouch", "-XX:+UseSerialGC",
            "-XX:-UseDynamicNumberOfCompilerThreads"),
        Soak.class, Integer.toString(cycles), bit, hex);
    child.assertExit(0);
    child.assertChecks("full cycles", "open/close cycles");
    int boards = 2 * (WARM_UP + cycles);
    assertEquals(boards, count(child.stdout, "Closing board...\nBoard closed.\n"), "boards closed");
    assertEquals(WARM_UP + cycles, count(child.stdout, "==> Success -- DONE is asserted.\n"), "X0 programmed");

    Map<String, long[]> m = measurements(child.stdout);
    for (String phase : new String[] {"full", "open/close"}) {
      long[] before = m.get(phase + " before"), after = m.get(phase + " after");
      String report = phase + ": resident " + before[0] + " -> " + after[0] + " kB, descriptors " + before[1]
          + " -> " + after[1] + ", threads " + before[2] + " -> " + after[2];
      System.out.println("soak " + report);
      long margin = phase.equals("full") ? FULL_RSS_MARGIN_KB : OPEN_CLOSE_RSS_MARGIN_KB;
      assertTrue(after[0] - before[0] <= margin, report);
      assertTrue(after[1] - before[1] <= FD_MARGIN, report);
      assertTrue(after[2] - before[2] <= THREAD_MARGIN, report);
    }
  }

  private static int count(String text, String what) {
    int n = 0;
    for (int i = text.indexOf(what); i >= 0; i = text.indexOf(what, i + what.length())) ++n;
    return n;
  }

  private static Map<String, long[]> measurements(String stdout) {
    Map<String, long[]> m = new HashMap<>();
    Matcher matcher = Pattern.compile(Soak.MEASURE + "(.+) rss=(\\d+) fds=(\\d+) threads=(\\d+)\n").matcher(stdout);
    while (matcher.find()) {
      m.put(matcher.group(1), new long[] {Long.parseLong(matcher.group(2)), Long.parseLong(matcher.group(3)),
          Long.parseLong(matcher.group(4))});
    }
    assertEquals(4, m.size(), "measurements of the child: " + m.keySet());
    return m;
  }

  /** The child. */
  static final class Soak {
    static final String MEASURE = "MEASURE ";

    public static void main(String[] args) throws IOException {
      int cycles = Integer.parseInt(args[0]);
      String[] files = {args[1], args[2]};
      // The bit file has no header: it is the stream itself.
      byte[] stream = Files.readAllBytes(Path.of(files[0]));
      byte[] expected = ReadbackModel.expected(stream, Work.X0_BYTES, new byte[Work.X0_BYTES]);
      int[] words = new Random(1).ints(65536).toArray();
      SimulatedBoard.reset();

      int failed = 0;
      for (int i = 0; i < WARM_UP + cycles; ++i) {
        if (i == WARM_UP) measure("full before");
        if (!fullCycle(i, files[i % 2], expected, words)) ++failed;
      }
      measure("full after");
      Scenario.check(failed == 0, "full cycles");
      if (failed != 0) System.out.print(failed + " full cycles failed\n");

      boolean ok = true;
      for (int i = 0; i < WARM_UP + cycles; ++i) {
        if (i == WARM_UP) measure("open/close before");
        TV1_Native.nativeTV1_Open(0, 25);
        ok &= TV1_Native.nativeTV1_GetFifoFlags(i % 8) == 1;
        TV1_Native.nativeTV1_Close();
      }
      measure("open/close after");
      Scenario.check(ok, "open/close cycles");
    }

    static boolean fullCycle(int i, String file, byte[] expected, int[] words) {
      TV1_Native.nativeTV1_Open(0, 25);
      TV1_Native.nativeTV1_ProgramPe(0, file);
      boolean ok = SimulatedBoard.isConfigured(0);
      byte[] readback = new byte[Work.X0_BYTES];
      ok &= TV1_Native.nativeReadBackPE(0, readback) == 0 && Arrays.equals(expected, readback);
      OnBoard.TypeRecorder type = new OnBoard.TypeRecorder();
      ok &= TV1_Native.nativePEType(0, type) == 0 && type.calls.size() == 3;
      int bank = i % 2;
      words[0] = i;
      TV1_Native.nativeTV1_WriteMem(0, bank, 4096, words.length, words);
      ok &= Arrays.equals(words, TV1_Native.nativeTV1_ReadMem_intarray(0, bank, 4096, words.length));
      long item = 0xfedcba9876543210L ^ i;
      TV1_Native.nativeTV1_LoadFifo(i % 8, 1, new long[] {item});
      long[] back = TV1_Native.nativeTV1_DumpFifo(i % 8, 1);
      ok &= back != null && back[0] == item && TV1_Native.nativeTV1_GetFifoFlags(i % 8) == 1;
      TV1_Native.nativeTV1_Close();
      return ok;
    }

    static void measure(String when) throws IOException {
      long rss = 0;
      for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
        if (line.startsWith("VmRSS:")) rss = Long.parseLong(line.replaceAll("[^0-9]", ""));
      }
      long fds, threads;
      try (Stream<Path> s = Files.list(Path.of("/proc/self/fd"))) {
        fds = s.count();
      }
      try (Stream<Path> s = Files.list(Path.of("/proc/self/task"))) {
        threads = s.count();
      }
      System.out.print(MEASURE + when + " rss=" + rss + " fds=" + fds + " threads=" + threads + "\n");
      System.out.flush();
    }
  }
}
