package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;
import java.util.stream.Collectors;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * Interrupts through Board: the listener on the library's service thread, in order with that
 * thread's messages; the service ending with the board; a close that waits for the listener,
 * which may still use the board, and a close from the listener itself, with no deadlock and no
 * wait for the service thread's time limit.
 */
@Tag("threads")
@Timeout(value = 2, unit = TimeUnit.MINUTES)
class BoardInterruptTest {
  static final String SERVICE = "vudor1-interrupts";
  static final String STALLED = "did not end within";

  /** What happened, in order: the library's messages and the listener's own entries. */
  private final List<String> events = Collections.synchronizedList(new ArrayList<>());
  private Board board;

  @BeforeEach
  void open() {
    SimulatedBoard.reset();
    Board.setMessageListener((stream, text) -> events.add(Thread.currentThread().getName() + ": " + text));
    board = Board.open(25.0);
  }

  @AfterEach
  void close() {
    board.close();
  }

  @AfterAll
  static void streamsAgain() {
    Board.setMessageListener(null);
  }

  static void await(BooleanSupplier condition, String what) throws InterruptedException {
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(20);
    while (!condition.getAsBoolean()) {
      if (System.nanoTime() > deadline) fail("still not so after 20 s: " + what);
      Thread.sleep(5);
    }
  }

  static boolean serviceThreadAttached() {
    return Thread.getAllStackTraces().keySet().stream().anyMatch(t -> t.getName().equals(SERVICE));
  }

  private String printed() {
    synchronized (events) {
      return String.join("", events);
    }
  }

  @Test
  void theListenerRunsOnTheServiceThreadInOrderWithItsMessages() throws Exception {
    BlockingQueue<Integer> statuses = new LinkedBlockingQueue<>();
    board.onInterrupt(status -> {
      Thread t = Thread.currentThread();
      events.add(t.getName() + ": interrupt " + Integer.toHexString(status) + (t.isDaemon() ? " (daemon)\n" : "\n"));
      board.readBack(Pe.X0);  // prints on this thread, from inside the listener
      statuses.add(status);
    });
    for (int status : new int[] {0x5A, 0x77}) {
      SimulatedBoard.raiseInterrupt(status);
      assertEquals(Integer.valueOf(status), statuses.poll(20, TimeUnit.SECONDS));
    }
    String service = SERVICE + ": ";
    String once = service + "Got a WAIT_OBJECT_0.\n" + service + "interrupt %s (daemon)\n"
        + service + "Waited N bus cycles for readback to complete.\n"
        + service + "JNI: <WARNING> preamble length was set to 6\n";
    String expected = service + "Vudor1Board Interrupt Service Thread started!\n" + String.format(once, "5a")
        + String.format(once, "77");
    String ofService;
    synchronized (events) {
      ofService = events.stream().filter(e -> e.startsWith(service)).collect(Collectors.joining());
    }
    assertEquals(expected, ofService.replaceAll("Waited [0-9]+ bus", "Waited N bus"),
        "the service thread's messages and calls, in order");
  }

  @Test
  void theServiceStopsWithTheBoard() throws Exception {
    BlockingQueue<Integer> statuses = new LinkedBlockingQueue<>();
    board.onInterrupt(statuses::add);
    SimulatedBoard.raiseInterrupt(1);
    assertEquals(Integer.valueOf(1), statuses.poll(20, TimeUnit.SECONDS));
    board.close();
    // The close waited for the service thread's end; it says so when the thread does not end.
    assertFalse(printed().contains(STALLED), printed());
    assertFalse(serviceThreadAttached(), "no thread of the library is left in the JVM");

    board = Board.open(0);
    board.onInterrupt(status -> statuses.add(-status));
    SimulatedBoard.raiseInterrupt(2);
    assertEquals(Integer.valueOf(-2), statuses.poll(20, TimeUnit.SECONDS), "the new board's listener alone");
    assertEquals(null, statuses.poll(200, TimeUnit.MILLISECONDS), "nothing for the closed board's");
  }

  @Test
  void closeWaitsForTheListenerWhichMayStillUseTheBoard() throws Exception {
    CountDownLatch entered = new CountDownLatch(1), release = new CountDownLatch(1);
    BlockingQueue<Object> outcome = new LinkedBlockingQueue<>();
    board.onInterrupt(status -> {
      entered.countDown();
      try {
        release.await();
        outcome.add(board.handshake(Pe.X1));
      } catch (Throwable t) {
        outcome.add(t);
      }
    });
    SimulatedBoard.raiseInterrupt(2);
    assertTrue(entered.await(20, TimeUnit.SECONDS));
    Thread closer = new Thread(board::close, "closer");
    closer.start();
    try {
      await(() -> closer.getState() == Thread.State.TIMED_WAITING, "close waits for the listener");
    } finally {
      release.countDown();
    }
    closer.join(TimeUnit.SECONDS.toMillis(20));
    assertFalse(closer.isAlive(), "close returned");
    assertEquals(Integer.valueOf(0), outcome.poll(20, TimeUnit.SECONDS), "the listener's call of the board");
    assertFalse(printed().contains(STALLED), printed());
  }

  @Test
  void aCloseFromTheListenerEndsTheBoardWhenItReturns() throws Exception {
    BlockingQueue<Object> outcome = new LinkedBlockingQueue<>();
    board.onInterrupt(status -> {
      board.close();
      outcome.add(board.isClosed());
    });
    SimulatedBoard.raiseInterrupt(3);
    assertEquals(Boolean.TRUE, outcome.poll(20, TimeUnit.SECONDS));
    Board next = Board.open(0);  // waits for the close the listener asked for
    try {
      assertNotNull(next);
      assertFalse(printed().contains(STALLED), printed());
    } finally {
      next.close();
    }
  }
}
