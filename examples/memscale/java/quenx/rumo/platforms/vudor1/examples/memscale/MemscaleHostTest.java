package quenx.rumo.platforms.vudor1.examples.memscale;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The memscale example end to end: the host program and the model from the build tree's
 * models folder (property vudor1.models), with an X1 configuration from the project's
 * bitstream maker (property vudor1.bitgen).
 */
class MemscaleHostTest {
  private static final int N = 1000;
  private static String model;
  private static String bitFile;

  @BeforeAll
  static void files() throws IOException, InterruptedException {
    model = Path.of(required("vudor1.models"), "libvudor1_memscale.so").toString();
    String work = System.getProperty("vudor1.workdir");
    Path dir = work != null ? Files.createDirectories(Path.of(work, "memscale"))
                            : Files.createTempDirectory("memscale");
    Path file = dir.resolve("x1.bit");
    Process p = new ProcessBuilder(required("vudor1.bitgen"), "--part", "x1", "--out",
        file.toString()).inheritIO().start();
    assertEquals(0, p.waitFor(), "vudor1-bitgen");
    bitFile = file.toString();
  }

  private static String required(String property) {
    String value = System.getProperty(property);
    assertNotNull(value, "system property " + property);
    return value;
  }

  @BeforeEach
  void powerUp() {
    SimulatedBoard.reset();
  }

  /** Words that carry past 2^32 when scaled. */
  private static int[] words() {
    int[] w = new int[N];
    for (int i = 0; i < N; ++i) w[i] = (i + 1) * 0x9E3779B1;
    return w;
  }

  @ParameterizedTest(name = "args \"{0}\" scale by {1}")
  @CsvSource(value = {"'', 3", "factor=5, 5"})
  void theHostSeesTheScaledWordsAndTheEnd(String args, int factor) {
    int[] words = words();
    MemscaleHost.Result r = MemscaleHost.run(model, bitFile, args, words, 2000);
    assertNotNull(r, "the model is in the socket");
    assertTrue(r.done, "handshake line 1 high");
    assertEquals(MemscaleHost.DONE_STATUS, r.interruptStatus);
    int[] expected = new int[N];
    for (int i = 0; i < N; ++i) expected[i] = words[i] * factor;
    assertArrayEquals(expected, r.scaled);
  }

  // The design reaches its banks, not the FIFOs: stress changes nothing of its run.
  @ParameterizedTest(name = "seed {0}")
  @ValueSource(longs = {1, 2, 3})
  void stressLeavesTheRunAsItWas(long seed) {
    SimulatedBoard.stress(seed, 0.5);
    try {
      MemscaleHost.Result r =
          MemscaleHost.run(model, bitFile, "", words(), N + MemscaleHost.OVERHEAD_CYCLES);
      assertNotNull(r);
      assertTrue(r.done);
      int[] expected = new int[N];
      for (int i = 0; i < N; ++i) expected[i] = words()[i] * 3;
      assertArrayEquals(expected, r.scaled);
    } finally {
      SimulatedBoard.stress(0, 0);
    }
  }

  @Test
  void oneCycleShortTheRunHasNotEnded() {
    MemscaleHost.Result r =
        MemscaleHost.run(model, bitFile, "", words(), N + MemscaleHost.OVERHEAD_CYCLES - 1);
    assertNotNull(r);
    assertFalse(r.done);
    assertEquals(0, r.interruptStatus);
    assertEquals(words()[N - 1] * 3, r.scaled[N - 1], "the last word is written");
  }

  @ParameterizedTest(name = "\"{0}\"")
  @ValueSource(strings = {"factor=five", "factor=-5", "scale=5", "factor=5,factor=6"})
  void aBadArgsStringIsRefused(String args) {
    assertNull(MemscaleHost.run(model, bitFile, args, words(), 2000));
    assertEquals(1, SimulatedBoard.attachModel(MemscaleHost.PE, model, args));
  }
}
