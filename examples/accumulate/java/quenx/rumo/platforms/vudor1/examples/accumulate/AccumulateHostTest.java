package quenx.rumo.platforms.vudor1.examples.accumulate;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestInstance;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import quenx.rumo.platforms.vudor1.examples.ExampleFiles;
import quenx.rumo.platforms.vudor1.jni.TV1_Native;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The accumulate example end to end: the host program and the Verilog model from the build
 * tree's models folder, with an X0 configuration from the project's bitstream maker (see
 * {@link ExampleFiles}). Skipped where the build had no verilator. The same design from other
 * sources passes the same tests: a subclass names its model.
 */
@TestInstance(TestInstance.Lifecycle.PER_CLASS)
class AccumulateHostTest {
  private String model;
  private String bitFile;
  private Path dir;

  /** The example whose model runs: models/libvudor1_EXAMPLE.so. */
  String example() {
    return "accumulate";
  }

  /** The environment variable the build sets to 1 when it could not build the model. */
  String missingTool() {
    return "VUDOR1_NO_VERILATOR";
  }

  /** Why the tests are skipped then. */
  String skipped() {
    return "verilator was not installed: the model was not built";
  }

  @BeforeAll
  void files() throws IOException, InterruptedException {
    Path file = ExampleFiles.model("libvudor1_" + example() + ".so");
    assumeFalse(!Files.exists(file) && "1".equals(System.getenv(missingTool())), skipped());
    model = file.toString();
    dir = ExampleFiles.workDir(example());
    bitFile = ExampleFiles.bitFile(example(), "x0");
  }

  @BeforeEach
  void powerUp() {
    SimulatedBoard.reset();
  }

  /** The running sums of the items 1, 2, 3 and on: the from-th to the n-th. */
  private static long[] sums(int from, int n) {
    long[] s = new long[n - from + 1];
    for (int i = from; i <= n; ++i) s[i - from] = (long) i * (i + 1) / 2;
    return s;
  }

  @Test
  void oneTwoThreeGiveOneThreeSixAndThenB0IsEmpty() {
    try (AccumulateHost host = new AccumulateHost(model, bitFile, "")) {
      host.write(1, 2, 3);
      host.step(100);
      assertArrayEquals(new long[] {1, 3, 6}, host.read());
      assertNull(TV1_Native.nativeTV1_DumpFifo(AccumulateHost.B0, 1));
      assertEquals(1, TV1_Native.nativeTV1_GetFifoFlags(AccumulateHost.B0), "B0 empty, not full");
    }
  }

  @Test
  void oneItemACycle() {
    try (AccumulateHost host = new AccumulateHost(model, bitFile, "")) {
      host.write(1, 2, 3);
      // An item is taken at an edge and its sum handed to B0 at the next.
      long[][] expected = {{}, {1}, {3}, {6}, {}};
      for (long[] e : expected) {
        host.step(1);
        assertArrayEquals(e, host.read());
      }
    }
  }

  @Test
  void aFullB0HoldsTheDesignBackAndNothingIsLost() {
    try (AccumulateHost host = new AccumulateHost(model, bitFile, "")) {
      for (int i = 1; i <= 16; ++i) host.write(i);
      assertTrue(host.a0Full(), "A0 is 16 items deep");
      host.step(100);
      for (int i = 17; i <= 32; ++i) host.write(i);
      host.step(100);  // B0 holds 16 sums: the design waits
      assertArrayEquals(sums(1, 16), host.read());
      host.step(100);
      assertArrayEquals(sums(17, 32), host.read());
      assertFalse(host.a0Full());
    }
  }

  // Items the design has not taken stay in A0's queue: the host sees its 16 places exactly,
  // however long the design waits.
  @Test
  void a0StaysFullWhileTheDesignTakesNothing() {
    try (AccumulateHost host = new AccumulateHost(model, bitFile, "")) {
      for (int i = 1; i <= 16; ++i) host.write(i);
      host.step(100);  // B0 holds 16 sums
      host.write(17);
      host.step(10);   // the design's output register holds the 17th and waits
      for (int i = 18; i <= 33; ++i) host.write(i);
      assertTrue(host.a0Full(), "A0 is 16 items deep");
      host.step(10);
      assertTrue(host.a0Full(), "the design took nothing: A0 still holds 16 items");
      assertArrayEquals(sums(1, 16), host.read());
      host.step(100);
      assertArrayEquals(sums(17, 32), host.read());
      host.step(100);
      assertArrayEquals(sums(33, 33), host.read());
    }
  }

  @Test
  void gsrStartsTheSumAgainFromZero() {
    try (AccumulateHost host = new AccumulateHost(model, bitFile, "")) {
      host.write(5);
      host.step(10);
      assertArrayEquals(new long[] {5}, host.read());
      host.resetPe();
      host.write(7);
      host.step(10);
      assertArrayEquals(new long[] {7}, host.read());
    }
  }

  @Test
  void aVcdFileOfTheDesignsSignals() throws IOException {
    Path vcd = dir.resolve("accumulate.vcd");
    Files.deleteIfExists(vcd);
    try (AccumulateHost host = new AccumulateHost(model, bitFile, "vcd=" + vcd)) {
      host.write(1, 2, 3);
      host.step(100);
    }
    List<Long> values = new ArrayList<>();
    String id = null;
    for (String line : Files.readAllLines(vcd)) {
      String[] w = line.trim().split("\\s+");
      if (w[0].equals("$var") && w.length > 4 && w[4].equals("sum")) id = w[3];
      if (id != null && w.length == 2 && w[0].startsWith("b") && w[1].equals(id)) {
        values.add(Long.parseUnsignedLong(w[0].substring(1), 2));
      }
    }
    assertEquals(List.of(0L, 1L, 3L, 6L), values, "the design's sum, from reset");
  }

  // Under stress the design sees A0's items and B0's room only at some edges: the sums come
  // later, the same ones, and a full B0 still loses none.
  @ParameterizedTest(name = "seed {0}")
  @ValueSource(longs = {1, 2, 0x5EED, -1})
  void underStressTheSameSums(long seed) {
    SimulatedBoard.stress(seed, 0.3);
    try (AccumulateHost host = new AccumulateHost(model, bitFile, "")) {
      List<Long> got = new ArrayList<>();
      int next = 1;
      for (int round = 0; round < 200 && got.size() < 40; ++round) {
        while (next <= 40 && !host.a0Full()) host.write(next++);
        host.step(7);
        for (long sum : host.read()) got.add(sum);
        // Unstressed, 7 edges give 6 sums.
        if (round == 0) assertTrue(got.size() < 6, "stress withheld items or room at some edges");
      }
      List<Long> expected = new ArrayList<>();
      for (long sum : sums(1, 40)) expected.add(sum);
      assertEquals(expected, got);
    } finally {
      SimulatedBoard.stress(0, 0);
    }
  }

  @Test
  void stallsOutsideZeroToOneAreRefused() {
    for (double stall : new double[] {-0.5, 1.0, Double.NaN}) {
      assertThrows(IllegalArgumentException.class, () -> SimulatedBoard.stress(1, stall));
    }
  }

  @Test
  void argsTheModelDoesNotKnowAreRefused() {
    assertThrows(IllegalStateException.class, () -> new AccumulateHost(model, bitFile, "vcd"));
    assertEquals(1, SimulatedBoard.attachModel(AccumulateHost.PE, model, "trace=on"));
  }
}
