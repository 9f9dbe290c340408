package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.Fifo;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;
import quenx.rumo.platforms.vudor1.sim.Trace;
import quenx.rumo.platforms.vudor1.sim.TraceOptions;

/**
 * Many simulated boards at once, as a test suite in forked JVMs runs them: four child JVMs at the
 * same time, each with its own board and the one accumulate model file shared read-only, each
 * writing a trace of its own. Every child gets the same sums, the same counters and the same
 * trace bytes.
 */
@Timeout(value = 5, unit = TimeUnit.MINUTES)
class ManyBoardsTest {
  private static final int CHILDREN = 4;

  @Test
  void fourChildJvmsEachWithItsBoardRunAlike() throws Exception {
    Path model = Paths.get(System.getProperty("vudor1.models", ""), "libvudor1_accumulate.so");
    assumeTrue(Files.exists(model), "the accumulate model was not built (no verilator): " + model);
    Path bitstream = Work.bitstream("x0", 31, "bit", false);  // made once, before the children
    Path dir = Work.directory("many-boards");
    ExecutorService pool = Executors.newFixedThreadPool(CHILDREN);
    try {
      List<CompletableFuture<ChildJvm.Result>> children = new ArrayList<>();
      for (int i = 0; i < CHILDREN; ++i) {
        String trace = dir.resolve("child-" + i + ".vcd").toString();
        Files.deleteIfExists(Paths.get(trace));
        children.add(CompletableFuture.supplyAsync(
            () -> ChildJvm.run(Child.class, model.toString(), bitstream.toString(), trace), pool));
      }
      String first = null;
      byte[] firstTrace = null;
      for (int i = 0; i < CHILDREN; ++i) {
        ChildJvm.Result child = children.get(i).get(4, TimeUnit.MINUTES);
        child.assertExit(0);
        child.assertChecks("the sums of 1 to 8");
        String result = child.out("result");
        byte[] trace = Files.readAllBytes(dir.resolve("child-" + i + ".vcd"));
        assertTrue(trace.length > 0, "child " + i + " wrote its trace");
        if (first == null) {
          first = result;
          firstTrace = trace;
        } else {
          assertEquals(first, result, "child " + i + " against child 0");
          assertArrayEquals(firstTrace, trace, "the trace of child " + i + " against child 0's");
        }
      }
    } finally {
      pool.shutdownNow();
    }
  }

  /** One board: accumulate in X0, the items 1 to 8, the sums drained from B0. */
  static final class Child {
    public static void main(String[] args) {
      Board.setMessageListener(null);
      SimulatedBoard.reset();
      try (Board board = Board.open(25.0)) {
        Trace trace = SimulatedBoard.trace(Paths.get(args[2]), TraceOptions.defaults());
        board.program(Pe.X0, Paths.get(args[1]));
        board.reset(Pe.X0, false);
        SimulatedBoard.attach(Pe.X0, Paths.get(args[0]), "");
        for (long item = 1; item <= 8; ++item) board.offer(Fifo.A0, item);
        List<Long> sums = new ArrayList<>();
        long cycles = board.stepUntil(() -> {
          for (long sum : board.drain(Fifo.B0)) sums.add(sum);
          return sums.size() == 8;
        }, 10_000, 1);
        Scenario.check(sums.equals(Arrays.asList(1L, 3L, 6L, 10L, 15L, 21L, 28L, 36L)), "the sums of 1 to 8");
        Scenario.section("result");
        System.out.print("sums " + sums + "\ncycles " + cycles + "\nstepped " + SimulatedBoard.cyclesStepped()
            + "\nregister accesses " + SimulatedBoard.registerWord(23) + "\n");
        System.out.flush();
        SimulatedBoard.detach(Pe.X0);
        trace.close();
      }
    }
  }
}
