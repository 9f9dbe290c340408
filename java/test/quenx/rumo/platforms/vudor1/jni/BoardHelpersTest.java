package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.Duration;
import java.util.OptionalInt;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Semaphore;
import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.BoardException;
import quenx.rumo.platforms.vudor1.Fifo;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/** The helpers a test is made of: stepUntil, drain and awaitInterrupt. */
@Timeout(value = 2, unit = TimeUnit.MINUTES)
class BoardHelpersTest extends OnOpenBoard {
  private static final Duration WAIT = Duration.ofSeconds(20);

  /**
   * Cycles the condition needs (-1: never), the limit and the stride: what stepUntil returns (or
   * -1 for the BoardException) and the cycles it stepped.
   */
  @ParameterizedTest
  @CsvSource({
    "0, 1000, 100, 0, 0",         // holds already: asked before any step
    "250, 1000, 100, 300, 300",   // after the third step
    "300, 300, 100, 300, 300",    // on the limit itself
    "-1, 250, 100, -1, 250",      // never: the last step shortened to end on the limit
    "-1, 0, 100, -1, 0",          // no cycles at all
    "5, 1000, 1, 5, 5",
  })
  void stepUntilStepsByStrideUpToTheLimit(long needed, long max, long stride, long result, long stepped) {
    long start = SimulatedBoard.cyclesStepped();
    BooleanSupplier done = () -> needed >= 0 && SimulatedBoard.cyclesStepped() - start >= needed;
    if (result < 0) {
      BoardException e = assertThrows(BoardException.class, () -> board.stepUntil(done, max, stride));
      assertTrue(e.getMessage().contains(max + " cycles"), e.getMessage());
    } else {
      assertEquals(result, board.stepUntil(done, max, stride));
    }
    assertEquals(stepped, SimulatedBoard.cyclesStepped() - start);
  }

  @Test
  void stepUntilRefusesArgumentsBeforeTheBoard() {
    long start = SimulatedBoard.cyclesStepped();
    assertThrows(IllegalArgumentException.class, () -> board.stepUntil(() -> false, 10, 0));
    assertThrows(IllegalArgumentException.class, () -> board.stepUntil(() -> false, 10, Board.MAX_STEP_CYCLES + 1));
    assertThrows(IllegalArgumentException.class, () -> board.stepUntil(() -> false, -1, 1));
    assertThrows(NullPointerException.class, () -> board.stepUntil(null, 10, 1));
    assertEquals(start, SimulatedBoard.cyclesStepped());
  }

  @Test
  void drainTakesTheLoopedBackItemAndThenNothing() {
    assertArrayEquals(new long[0], board.drain(Fifo.B2));
    assertTrue(board.offer(Fifo.B2, 0x0123456789ABCDEFL));
    assertArrayEquals(new long[] {0x0123456789ABCDEFL}, board.drain(Fifo.B2));
    assertArrayEquals(new long[0], board.drain(Fifo.B2));
    assertThrows(NullPointerException.class, () -> board.drain(null));
  }

  /** The accumulate design: the sums come out on B0 in order; stepUntil waits for the last. */
  @Test
  void drainTakesEverySumOfAccumulateInOrder() {
    Path model = Paths.get(System.getProperty("vudor1.models", ""), "libvudor1_accumulate.so");
    assumeTrue(Files.exists(model), "the accumulate model was not built (no verilator): " + model);
    board.program(Pe.X0, Work.bitstream("x0", 23, "bit", false));
    board.reset(Pe.X0, false);
    SimulatedBoard.attach(Pe.X0, model, "");
    for (long item = 1; item <= 5; ++item) assertTrue(board.offer(Fifo.A0, item));
    long[] sums = new long[1];
    board.stepUntil(() -> {
      long[] now = board.drain(Fifo.B0);
      if (now.length > 0) sums[0] = now[now.length - 1];
      return sums[0] == 15;
    }, 1000, 1);
    for (long item = 1; item <= 5; ++item) assertTrue(board.offer(Fifo.A0, item));
    board.step(20);
    assertArrayEquals(new long[] {16, 18, 21, 25, 30}, board.drain(Fifo.B0));
    assertArrayEquals(new long[0], board.drain(Fifo.B0));
  }

  @Test
  void anInterruptRaisedBeforeAnyoneWaitsIsKeptInOrder() throws Exception {
    SimulatedBoard.raiseInterrupt(0x11);  // right after the open: no listener, nobody waiting
    assertEquals(OptionalInt.of(0x11), board.awaitInterrupt(WAIT));
    assertEquals(OptionalInt.empty(), board.awaitInterrupt(Duration.ZERO));

    // Each heard by the listener before the next is raised, so that none merge. The listener may
    // still hear 0x11, whose call can be on its way when the listener is set: that one is not
    // counted.
    Semaphore heard = new Semaphore(0);
    board.onInterrupt(status -> {
      if (status != 0x11) heard.release();
    });
    for (int status : new int[] {0x21, 0x22, 0x23}) {
      SimulatedBoard.raiseInterrupt(status);
      assertTrue(heard.tryAcquire(WAIT.getSeconds(), TimeUnit.SECONDS), "the listener heard " + status);
    }
    for (int status : new int[] {0x21, 0x22, 0x23}) assertEquals(OptionalInt.of(status), board.awaitInterrupt(WAIT));
    assertEquals(OptionalInt.empty(), board.awaitInterrupt(Duration.ZERO));
    assertEquals(OptionalInt.empty(), board.awaitInterrupt(Duration.ofMillis(50)));
  }

  @Test
  void awaitInterruptHearsOneRaisedWhileItWaits() throws Exception {
    CompletableFuture<OptionalInt> waiting = CompletableFuture.supplyAsync(() -> board.awaitInterrupt(WAIT));
    Thread.sleep(50);
    SimulatedBoard.raiseInterrupt(0x31);
    assertEquals(OptionalInt.of(0x31), waiting.get(WAIT.getSeconds(), TimeUnit.SECONDS));
  }

  @Test
  void awaitInterruptEndsWithTheBoardAndRefusesNonsense() throws Exception {
    assertThrows(IllegalArgumentException.class, () -> board.awaitInterrupt(Duration.ofMillis(-1)));
    assertThrows(NullPointerException.class, () -> board.awaitInterrupt(null));
    CompletableFuture<OptionalInt> waiting = CompletableFuture.supplyAsync(() -> board.awaitInterrupt(WAIT));
    Thread.sleep(50);
    board.close();
    ExecutionException e = assertThrows(ExecutionException.class, () -> waiting.get(WAIT.getSeconds(), TimeUnit.SECONDS));
    assertTrue(e.getCause() instanceof IllegalStateException, e.toString());
  }
}
