package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.BoardException;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;
import quenx.rumo.platforms.vudor1.sim.Trace;
import quenx.rumo.platforms.vudor1.sim.TraceOptions;

/** The typed forms of the simulator's control: attach, detach and trace, their refusals thrown. */
class TypedSimulatorTest {
  private static Path work() throws IOException {
    return Work.directory("typed-simulator");
  }

  private static Path accumulate() {
    Path model = Paths.get(System.getProperty("vudor1.models", ""), "libvudor1_accumulate.so");
    assumeTrue(Files.exists(model), "the accumulate model was not built (no verilator): " + model);
    return model;
  }

  @AfterEach
  void powerUp() {
    SimulatedBoard.reset();
  }

  @Test
  void refusalsOfAttachThrowTheReasonAndLeaveTheSocket() throws IOException {
    Path missing = work().resolve("no-such-model.so");
    BoardException e = assertThrows(BoardException.class, () -> SimulatedBoard.attach(Pe.X1, missing, ""));
    assertTrue(e.getMessage().contains(missing.toString()), e.getMessage());

    Path notAModel = Files.write(work().resolve("not-a-model.so"), new byte[] {1, 2, 3});
    e = assertThrows(BoardException.class, () -> SimulatedBoard.attach(Pe.X1, notAModel, ""));
    assertTrue(e.getMessage().contains(notAModel.toString()), e.getMessage());

    Path model = accumulate();
    e = assertThrows(BoardException.class, () -> SimulatedBoard.attach(Pe.X1, model, "trace=x.vcd"));
    assertEquals("PE 1: the model refused to start: unknown arguments \"trace=x.vcd\" (known: vcd=FILE)",
        e.getMessage());
    assertThrows(IllegalArgumentException.class, () -> SimulatedBoard.attach(Pe.X1, model, "\uD800"));
    assertThrows(NullPointerException.class, () -> SimulatedBoard.attach(null, model, ""));
    assertThrows(NullPointerException.class, () -> SimulatedBoard.attach(Pe.X1, null, ""));
    assertThrows(NullPointerException.class, () -> SimulatedBoard.attach(Pe.X1, model, null));

    // The socket is still empty: the same model goes into it, and a second model of the same
    // FIFO paths in another socket is refused until detach empties the first.
    SimulatedBoard.attach(Pe.X1, model, "");
    e = assertThrows(BoardException.class, () -> SimulatedBoard.attach(Pe.X2, model, ""));
    assertFalse(e.getMessage().isEmpty());
    SimulatedBoard.detach(Pe.X1);
    SimulatedBoard.attach(Pe.X2, model, "");
    SimulatedBoard.detach(Pe.X0);  // empty: nothing happens
    assertThrows(NullPointerException.class, () -> SimulatedBoard.detach(null));
  }

  @Test
  void aTraceThatCannotBeWrittenThrowsWithThePath() throws IOException {
    Path badDirectory = work().resolve("no-such-directory").resolve("run.vcd");
    BoardException e = assertThrows(BoardException.class,
        () -> SimulatedBoard.trace(badDirectory, TraceOptions.defaults()));
    assertTrue(e.getMessage().contains(badDirectory.toString()), e.getMessage());
    e = assertThrows(BoardException.class, () -> SimulatedBoard.trace(work(), TraceOptions.defaults()));
    assertTrue(e.getMessage().contains(work().toString()), e.getMessage());
    assertThrows(NullPointerException.class, () -> SimulatedBoard.trace(null, TraceOptions.defaults()));
    assertThrows(NullPointerException.class, () -> SimulatedBoard.trace(badDirectory, null));
  }

  /** Steps the board a little, so that a trace being written grows. */
  private static void work(Board board) {
    board.reset(Pe.X1, true);
    board.step(100);
    board.reset(Pe.X1, false);
  }

  @Test
  void closingATraceStopsItUnlessAnotherReplacedIt() throws IOException {
    Path first = work().resolve("first.vcd"), second = work().resolve("second.vcd");
    try (Board board = Board.open(25)) {
      Trace replaced = SimulatedBoard.trace(first, TraceOptions.defaults());
      Trace trace = SimulatedBoard.trace(second, TraceOptions.defaults().withBus(false));
      long firstSize = Files.size(first);
      replaced.close();  // replaced: the second trace goes on
      long before = Files.size(second);
      work(board);
      trace.close();
      long stopped = Files.size(second);
      assertNotEquals(before, stopped, "the second trace went on after the first was closed");
      work(board);
      assertEquals(stopped, Files.size(second), "the closed trace grew");
      trace.close();  // again: nothing
      assertEquals(firstSize, Files.size(first));
    }
  }

  @Test
  void theOptionsChooseWhatTheBusShows() throws IOException {
    TraceOptions defaults = TraceOptions.defaults();
    assertTrue(defaults.bus());
    assertFalse(defaults.configurationBits());
    assertEquals(defaults, defaults.withBus(false).withBus(true));
    assertTrue(defaults.withConfigurationBits(true).configurationBits());
    assertFalse(defaults.withConfigurationBits(true).withBus(false).bus());

    Path withBus = work().resolve("bus.vcd"), without = work().resolve("nobus.vcd");
    try (Board board = Board.open(25)) {
      for (Path file : new Path[] {withBus, without}) {
        Trace trace = SimulatedBoard.trace(file, file == withBus ? defaults : defaults.withBus(false));
        work(board);
        trace.close();
      }
    }
    assertTrue(new String(Files.readAllBytes(withBus)).contains("$scope module bus $end"));
    assertFalse(new String(Files.readAllBytes(without)).contains("$scope module bus $end"));
  }

  /**
   * The typed forms print nothing, and their reason is the one the int forms print: a child JVM
   * (the library prints on the process's standard error) makes each refusal both ways.
   */
  @Test
  void theTypedFormsPrintNothingAndThrowWhatTheIntFormsPrint() throws IOException {
    Path model = work().resolve("no-such-model.so");
    Path trace = work().resolve("no-such-directory").resolve("run.vcd");
    ChildJvm.Result child = ChildJvm.run(Refusals.class, model.toString(), trace.toString());
    child.assertExit(0);
    child.assertChecks("attachModel refused", "traceTo refused");
    assertEquals("", child.err("typed"), child.toString());
    assertEquals("SimulatedBoard.attachModel: " + child.out("attach reason")
        + "SimulatedBoard.traceTo: " + child.out("trace reason"), child.err("int"), child.toString());
  }

  /** The child: each refusal through the typed form, its reason on standard output, then the int form. */
  static final class Refusals {
    public static void main(String[] args) {
      String attach = "", trace = "";
      Scenario.section("typed");
      try {
        SimulatedBoard.attach(Pe.X1, Paths.get(args[0]), "");
      } catch (BoardException e) {
        attach = e.getMessage();
      }
      try {
        SimulatedBoard.trace(Paths.get(args[1]), TraceOptions.defaults());
      } catch (BoardException e) {
        trace = e.getMessage();
      }
      Scenario.section("attach reason");
      System.out.print(attach + "\n");
      Scenario.section("trace reason");
      System.out.print(trace + "\n");
      Scenario.section("int");
      Scenario.check(SimulatedBoard.attachModel(1, args[0], "") == 1, "attachModel refused");
      Scenario.check(SimulatedBoard.traceTo(args[1]) == 1, "traceTo refused");
      System.out.flush();
    }
  }
}
