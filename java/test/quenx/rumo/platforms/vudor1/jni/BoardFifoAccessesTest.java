package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.OptionalLong;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.Fifo;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The register accesses that offer and poll make, as their documentation states them, counted
 * with the board's bus-cycle counter (pci_counter, register word 23), which every access
 * advances and which registerWord reads without advancing it.
 */
class BoardFifoAccessesTest {
  static final int PCI_COUNTER = 23;

  static int accesses(Runnable call) {
    int before = SimulatedBoard.registerWord(PCI_COUNTER);
    call.run();
    return SimulatedBoard.registerWord(PCI_COUNTER) - before;
  }

  @Test
  void offerAndPollReadTheFlagsOnceAndMoveAnItemInTwoAccesses() {
    SimulatedBoard.reset();
    Board.setMessageListener((stream, text) -> { });
    try (Board board = Board.open(25.0)) {
      assertEquals(3, accesses(() -> assertTrue(board.offer(Fifo.A1, 7))), "offer of an item taken");
      assertEquals(1, accesses(() -> assertFalse(board.offer(Fifo.A1, 8))), "offer into a full FIFO");
      assertEquals(3, accesses(() -> assertEquals(OptionalLong.of(7), board.poll(Fifo.A1))),
          "poll of an item");
      assertEquals(1, accesses(() -> assertFalse(board.poll(Fifo.A1).isPresent())),
          "poll of an empty FIFO");
    } finally {
      Board.setMessageListener(null);
    }
  }
}
