package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * Waveforms from Java: a scenario traced through {@link SimulatedBoard#traceTo}, its edges found
 * in the VCD file; a trace the JVM's end completes; a path that cannot be written.
 */
class TraceTest extends OnBoard {
  @Test
  void aTracedScenarioShowsItsEdges() throws IOException {
    Path file = Work.directory("trace").resolve("scenario.vcd");
    assertEquals(0, SimulatedBoard.traceTo(file.toString(), true, false));
    TV1_Native.nativeTV1_Open(0, 25.0);
    TV1_Native.nativeTV1_ProgramPe(X0, Work.bitstream("x0", 5, "bit", false).toString());
    TV1_Native.nativeTV1_PeReset(X0, false);
    long before = SimulatedBoard.cyclesStepped();
    TV1_Native.nativeTV1_Step(1000);
    long item = 0x0123456789ABCDEFL;
    TV1_Native.nativeTV1_LoadFifo(3, 1, new long[] {item});
    TV1_Native.nativeTV1_DumpFifo(3, 1);
    TV1_Native.nativeTV1_Set_Hdsk(X2, 3, 2);
    SimulatedBoard.stopTrace();

    Vcd vcd = new Vcd(file);
    List<Long> done = vcd.becomes("vudor1.x0.done", "1");
    assertEquals(1, done.size(), "DONE of X0 rises once");
    assertEquals("0", vcd.at("vudor1.x1.done", vcd.end), "X1 is not configured");
    long released = last(vcd.becomes("vudor1.x0.gsr", "0"));
    assertTrue(released > done.get(0), "GSR of X0 released after its configuration");

    long stepStart = last(vcd.becomes("vudor1.step_busy", "1"));
    long stepEnd = last(vcd.becomes("vudor1.step_busy", "0"));
    assertTrue(stepStart > released && stepEnd > stepStart, "a step after the release");
    List<Long> rising = new ArrayList<>();
    for (long t : vcd.becomes("vudor1.clk", "1")) {
      if (t > stepStart && t < stepEnd) rising.add(t);
    }
    assertEquals(1000, rising.size(), "the step's rising clock edges");
    assertEquals(40, rising.get(1) - rising.get(0), "25 MHz: 40 ns apart");
    assertEquals(before + 1000, Long.parseLong(vcd.at("vudor1.cycles", stepEnd), 2), "cycles delivered");
    assertEquals(stepStart, (long) vcd.becomes("vudor1.x0.clk_run", "1").get(0), "X0's clock runs with the step");

    long filled = last(vcd.becomes("vudor1.fifo_a3.full", "1"));
    long emptied = last(vcd.becomes("vudor1.fifo_a3.full", "0"));
    assertTrue(filled > stepEnd && emptied > filled, "A3 full after the load, not after the dump");
    assertEquals(Long.toBinaryString(item), vcd.at("vudor1.fifo_a3.item", filled), "the item that passed");
    assertEquals("11", vcd.at("vudor1.x2.hs_en", vcd.end));
    assertEquals("10", vcd.at("vudor1.x2.hs_host", vcd.end));
    assertEquals("10", vcd.at("vudor1.x2.hs", vcd.end));
    assertEquals("10000", vcd.at("vudor1.bus.reg_index", vcd.end), "the last access wrote hdsk_en (16)");
  }

  /** traceTo(path) leaves out the writes of configuration bits that the three-argument form shows. */
  @Test
  void theDefaultTraceLeavesTheConfigurationBitsOut() throws IOException {
    Path dir = Work.directory("trace");
    long[] sizes = new long[2];
    for (int withBits = 0; withBits < 2; ++withBits) {
      Path file = dir.resolve("configuration-" + withBits + ".vcd");
      SimulatedBoard.reset();  // X0 unconfigured again
      assertEquals(0, withBits == 0 ? SimulatedBoard.traceTo(file.toString())
          : SimulatedBoard.traceTo(file.toString(), true, true));
      TV1_Native.nativeTV1_Open(0, 25.0);
      TV1_Native.nativeTV1_ProgramPe(X0, Work.bitstream("x0", 6, "bit", false).toString());
      TV1_Native.nativeTV1_Close();
      SimulatedBoard.stopTrace();
      assertEquals(1, new Vcd(file).becomes("vudor1.x0.done", "1").size(), "DONE of X0 rises in either trace");
      sizes[withBits] = Files.size(file);
      Files.delete(file);
    }
    assertTrue(sizes[0] * 20 < sizes[1], "without the bits " + sizes[0] + " bytes, with them " + sizes[1]);
  }

  @Test
  void theEndOfTheJvmCompletesATraceAndAPathThatCannotBeWrittenIsRefused() throws IOException {
    Path dir = Work.directory("trace");
    Path file = dir.resolve("ended-by-exit.vcd");
    Path missing = dir.resolve("no-such-directory").resolve("trace.vcd");
    Files.deleteIfExists(file);
    ChildJvm.Result child = ChildJvm.run(TraceUntilExit.class, missing.toString(), file.toString());
    child.assertExit(0);
    assertEquals("traceTo: 1, 0\n", child.out("traced"), child.toString());
    assertEquals("SimulatedBoard.traceTo: cannot write the trace " + missing + ": No such file or directory\n",
        child.err("traced"), child.toString());
    Vcd vcd = new Vcd(file);
    assertEquals("11", vcd.at("vudor1.x1.hs_pe", vcd.end), "what the child set before it ended");
  }

  /** Traces into args[1] (after a refused args[0]) and ends the JVM without stopping. */
  static final class TraceUntilExit {
    public static void main(String[] args) {
      Scenario.section("traced");
      int refused = SimulatedBoard.traceTo(args[0]);
      int started = SimulatedBoard.traceTo(args[1]);
      System.out.println("traceTo: " + refused + ", " + started);
      SimulatedBoard.setPeHandshake(X1, 3);
      System.exit(0);
    }
  }

  private static long last(List<Long> times) {
    assertTrue(!times.isEmpty(), "an edge expected");
    return times.get(times.size() - 1);
  }

  /**
   * A VCD file read back: each variable by its full name with its changes, and checked as it is
   * read: declared scopes closed, known codes only, times that only grow.
   */
  static final class Vcd {
    final Map<String, String> codes = new HashMap<>();
    final Map<String, List<long[]>> times = new HashMap<>();  // by code: {time, index of value}
    final List<String> values = new ArrayList<>();
    long end = -1;

    Vcd(Path file) throws IOException {
      String[] tokens = new String(Files.readAllBytes(file), StandardCharsets.US_ASCII).trim().split("\\s+");
      List<String> scope = new ArrayList<>();
      int i = 0;
      for (; !tokens[i].equals("$enddefinitions"); ++i) {
        if (tokens[i].equals("$scope")) {
          scope.add(tokens[i + 2]);
        } else if (tokens[i].equals("$upscope")) {
          scope.remove(scope.size() - 1);
        } else if (tokens[i].equals("$var")) {
          codes.put(String.join(".", scope) + "." + tokens[i + 4], tokens[i + 3]);
          times.put(tokens[i + 3], new ArrayList<>());
        }
      }
      assertTrue(scope.isEmpty(), "every scope closed in the header");
      for (i += 2; i < tokens.length; ++i) {
        String t = tokens[i];
        if (t.startsWith("$")) continue;  // $dumpvars and its $end
        if (t.startsWith("#")) {
          long time = Long.parseLong(t.substring(1));
          assertTrue(time > end, "time stamps only grow: #" + time + " after #" + end);
          end = time;
        } else if (t.startsWith("b") || t.startsWith("r")) {
          change(tokens[++i], t.substring(1));
        } else {
          change(t.substring(1), t.substring(0, 1));
        }
      }
    }

    private void change(String code, String value) {
      List<long[]> list = times.get(code);
      assertTrue(list != null, "a declared code: " + code);
      values.add(value);
      list.add(new long[] {end, values.size() - 1});
    }

    private List<long[]> of(String name) {
      String code = codes.get(name);
      assertTrue(code != null, "the trace has " + name);
      return times.get(code);
    }

    /** The value at time t, after what happens at t. */
    String at(String name, long t) {
      String value = "x";
      for (long[] c : of(name)) {
        if (c[0] > t) break;
        value = values.get((int) c[1]);
      }
      return value;
    }

    /** The times at which the signal takes this value. */
    List<Long> becomes(String name, String value) {
      List<Long> result = new ArrayList<>();
      String before = null;
      for (long[] c : of(name)) {
        String v = values.get((int) c[1]);
        if (v.equals(value) && !v.equals(before)) result.add(c[0]);
        before = v;
      }
      return result;
    }
  }
}
