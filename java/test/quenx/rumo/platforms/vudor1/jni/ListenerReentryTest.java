package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertFalse;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * A message listener that calls into the library when it sees a message of an operation in
 * progress: it gets the message once the operation has let go of the board, so the operation is
 * never pulled from under itself. In a child JVM (and on the sanitized library in the threads
 * run): a board freed under a configuration crashes it, a trace closed under its own flush
 * too, and a board opened inside Board.open leaks a device handle that later opens warn of.
 */
@Tag("threads")
@Timeout(value = 5, unit = TimeUnit.MINUTES)
class ListenerReentryTest {
  private static ChildJvm.Result child;

  @BeforeAll
  static void runScenarios() throws Exception {
    Path work = Work.directory("reentry");
    child = ThreadSafetyTest.runChild(Child.class, Work.bitstream("x1", 140, "bit", false).toString(),
        work.resolve("first.vcd").toString(), work.resolve("second.vcd").toString());
    ThreadSafetyTest.assertEnded(child, 0, "listeners that call into the library");
  }

  @Test
  void aListenerThatClosesOrOpensTheBoardActsAfterTheOperation() {
    child.assertChecks("nativeTV1_Close from the listener: program ended, the board is closed",
        "nativeTV1_Open from the listener: program ended, the board is closed, the new one works",
        "nativeTV1_Open from the listener of Board.open: that Board is closed, a later open is alone");
    assertFalse(child.stderr.contains("Multiple VUDOR1 handles"), "no device handle was left open\n" + child);
  }

  /**
   * A close never waits, under the board's lock, for an interrupt listener that may wait for the
   * lock or be the closer itself; Board.close waits for a listener that never returns a bounded
   * time. The board's destruction then says nothing of a thread it waited for in vain.
   */
  @Test
  void closingNeverWaitsForTheInterruptListenerUnbounded() {
    child.assertChecks("nativeTV1_Close while the interrupt listener runs: its later call finds the board closed",
        "nativeTV1_Close from the interrupt listener: the board is closed",
        "Board.close with a listener that does not return: closed, a new board opens, the listener's call finds it closed");
    assertFalse(child.stdout.contains("did not end within") || child.stderr.contains("did not end within"),
        "the board's destruction waited for the service thread\n" + child);
  }

  @Test
  void aListenerThatStopsTheTraceActsAfterTheOperation() {
    child.assertChecks("the trace stopped and another started from the listener: both files written");
  }

  /**
   * The library's own message that a trace could not be written (a file-size limit), heard by a
   * listener that stops the trace and starts another, or detaches the model whose signals were
   * being written.
   */
  @Test
  void aListenerThatStopsAFailingTraceOrDetachesItsModelActsAfterTheOperation() throws Exception {
    Path work = Work.directory("reentry");
    Path model = Paths.get(System.getProperty("vudor1.models", ""), "libvudor1_accumulate.so");
    ChildJvm.Result failing = ChildJvm.runWithFileLimit(256, FailingTrace.class,
        Work.bitstream("x1", 141, "bit", false).toString(), work.resolve("full.vcd").toString(),
        work.resolve("after.vcd").toString(), Files.exists(model) ? model.toString() : "");
    ThreadSafetyTest.assertEnded(failing, 0, "listeners of a trace that could not be written");
    failing.assertChecks("the trace failed during a configuration: stopped, another started, from the listener");
    if (Files.exists(model)) {
      failing.assertChecks("the trace failed while the model ran: the listener detached it");
    }
  }

  /** The child of the file-size limit. */
  static final class FailingTrace {
    public static void main(String[] args) throws Exception {
      Watchdog.start("listeners of a trace that could not be written", ThreadSafetyTest.WATCHDOG_SECONDS);
      Path x1 = Paths.get(args[0]);
      CountDownLatch heard = new CountDownLatch(1);
      Board.setMessageListener((stream, text) -> {
        if (text.contains("could not be written") && Child.trigger != null) {
          Child.trigger = null;
          Child.action.run();
          heard.countDown();
        }
      });
      SimulatedBoard.reset();
      Child.when("could not be written", () -> {
        SimulatedBoard.stopTrace();
        SimulatedBoard.traceTo(args[2], false, false);
      });
      SimulatedBoard.traceTo(args[1], true, true);
      try (Board board = Board.open(25)) {
        board.program(Pe.X1, x1);  // its configuration bits outgrow the limit
      }
      SimulatedBoard.stopTrace();
      Scenario.check(heard.getCount() == 0 && Files.exists(Paths.get(args[2])),
          "the trace failed during a configuration: stopped, another started, from the listener");
      if (args[3].isEmpty()) return;

      CountDownLatch detached = new CountDownLatch(1);
      Child.when("could not be written", () -> {
        SimulatedBoard.detachModel(1);
        detached.countDown();
      });
      SimulatedBoard.attachModel(1, args[3], "");
      SimulatedBoard.traceTo(args[1], false, false);
      try (Board board = Board.open(25)) {
        board.program(Pe.X1, x1);
        board.reset(Pe.X1, false);
        for (int i = 0; i < 1000 && detached.getCount() > 0; ++i) board.step(100_000);
      }
      SimulatedBoard.stopTrace();
      Scenario.check(detached.getCount() == 0, "the trace failed while the model ran: the listener detached it");
    }
  }

  /** The child: each scenario with a listener that acts once on a message it waits for. */
  static final class Child {
    private static volatile String trigger;
    private static volatile Runnable action;

    /** The next message containing text makes the listener run what, once. */
    static void when(String text, Runnable what) {
      action = what;
      trigger = text;
    }

    /** What the listener's call of the board met. */
    static String use(Board board) {
      try {
        board.handshake(Pe.X1);
        return "used";
      } catch (IllegalStateException e) {
        return e.getMessage();
      }
    }

    static void interrupts() throws InterruptedException {
      CountDownLatch entered = new CountDownLatch(1), release = new CountDownLatch(1);
      BlockingQueue<String> outcome = new LinkedBlockingQueue<>();
      Board board = Board.open(25);
      board.onInterrupt(status -> {
        entered.countDown();
        awaitQuietly(release);
        outcome.add(use(board));
      });
      SimulatedBoard.raiseInterrupt(1);
      entered.await();
      TV1_Native.nativeTV1_Close();
      release.countDown();
      Scenario.check("the board is closed".equals(outcome.poll(60, TimeUnit.SECONDS)),
          "nativeTV1_Close while the interrupt listener runs: its later call finds the board closed");

      Board closing = Board.open(25);
      closing.onInterrupt(status -> {
        TV1_Native.nativeTV1_Close();
        outcome.add("closed");
      });
      SimulatedBoard.raiseInterrupt(2);
      Scenario.check("closed".equals(outcome.poll(60, TimeUnit.SECONDS)) && closing.isClosed(),
          "nativeTV1_Close from the interrupt listener: the board is closed");

      CountDownLatch stuck = new CountDownLatch(1), freed = new CountDownLatch(1);
      Board hung = Board.open(25);
      hung.onInterrupt(status -> {
        stuck.countDown();
        awaitQuietly(freed);
        outcome.add(use(hung));
      });
      SimulatedBoard.raiseInterrupt(3);
      stuck.await();
      hung.close();  // the listener has not returned: close goes on after its bound
      boolean reopened;
      try (Board next = Board.open(0)) {
        reopened = !next.isClosed();
      }
      freed.countDown();
      Scenario.check(hung.isClosed() && reopened && "the board is closed".equals(outcome.poll(60, TimeUnit.SECONDS)),
          "Board.close with a listener that does not return: closed, a new board opens, the listener's call finds it closed");
    }

    static void awaitQuietly(CountDownLatch latch) {
      try {
        latch.await();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }

    public static void main(String[] args) throws Exception {
      Watchdog.start("listeners that call into the library", ThreadSafetyTest.WATCHDOG_SECONDS);
      Path x1 = Paths.get(args[0]);
      Board.setMessageListener((stream, text) -> {
        System.out.print(text);
        String t = trigger;
        if (t != null && text.contains(t)) {
          trigger = null;
          action.run();
        }
      });
      SimulatedBoard.reset();

      when("Loading configuration", TV1_Native::nativeTV1_Close);
      Board board = Board.open(25);
      board.program(Pe.X1, x1);
      Scenario.check(board.isClosed(), "nativeTV1_Close from the listener: program ended, the board is closed");

      when("Loading configuration", () -> TV1_Native.nativeTV1_Open(0, 25));
      board = Board.open(25);
      board.program(Pe.X1, x1);
      TV1_Native.nativeTV1_LoadFifo(0, 1, new long[] {7});
      long[] back = TV1_Native.nativeTV1_DumpFifo(0, 1);
      Scenario.check(board.isClosed() && back != null && back[0] == 7,
          "nativeTV1_Open from the listener: program ended, the board is closed, the new one works");
      TV1_Native.nativeTV1_Close();

      when("Vudor1Board constructed!", () -> TV1_Native.nativeTV1_Open(0, 0));
      board = Board.open(0);
      boolean behind = board.isClosed();
      TV1_Native.nativeTV1_Close();
      try (Board alone = Board.open(0)) {
        Scenario.check(behind && !alone.isClosed(),
            "nativeTV1_Open from the listener of Board.open: that Board is closed, a later open is alone");
      }

      interrupts();

      SimulatedBoard.traceTo(args[1], true, true);
      when("Loading configuration", () -> {
        SimulatedBoard.stopTrace();
        SimulatedBoard.traceTo(args[2]);
      });
      try (Board traced = Board.open(25)) {
        traced.program(Pe.X1, x1);
        traced.step(100);
      }
      SimulatedBoard.stopTrace();
      Scenario.check(Files.size(Paths.get(args[1])) > 0 && Files.size(Paths.get(args[2])) > 0,
          "the trace stopped and another started from the listener: both files written");
    }
  }
}
