package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Arrays;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.Fifo;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * Board's array forms: offer and poll of a range of items (each item moving as the single forms
 * move it, the register accesses counted as BoardFifoAccessesTest counts them), and readMemory
 * into a caller's array.
 */
class BoardArrayFormsTest {
  private Board board;

  @BeforeEach
  void open() {
    SimulatedBoard.reset();
    Board.setMessageListener((stream, text) -> { });
    board = Board.open(25.0);
  }

  @AfterEach
  void close() {
    board.close();
    Board.setMessageListener(null);
  }

  @Test
  void offerTakesItemsFromTheIndexOnUntilTheFifoIsFull() {
    long[] items = {1, 2, 3, 4};
    // The one-deep FIFO takes items[1]; the full flag then ends the call: 3 + 1 accesses.
    assertEquals(4, BoardFifoAccessesTest.accesses(
        () -> assertEquals(1, board.offer(Fifo.A1, items, 1, 3))));
    assertEquals(1, BoardFifoAccessesTest.accesses(
        () -> assertEquals(0, board.offer(Fifo.A1, items, 0, 4))), "a full FIFO: one read");
    long[] out = {-1, -1, -1, -1};
    assertEquals(4, BoardFifoAccessesTest.accesses(
        () -> assertEquals(1, board.poll(Fifo.A1, out, 2, 2))));
    assertArrayEquals(new long[] {-1, -1, 2, -1}, out, "the item at index from, nothing else");
  }

  @Test
  void itemsComeOutInTheOrderTheyWentIn() {
    long[] items = {0x0123456789abcdefL, -2L, 0x8000000000000000L};
    long[] out = new long[items.length];
    for (int i = 0; i < items.length; ++i) {
      assertEquals(1, board.offer(Fifo.B2, items, i, items.length - i));
      assertEquals(1, board.poll(Fifo.B2, out, i, items.length - i));
    }
    assertArrayEquals(items, out);
  }

  @Test
  void pollOfAnEmptyFifoStopsAtItsFirstRead() {
    long[] out = {5, 6};
    assertEquals(1, BoardFifoAccessesTest.accesses(
        () -> assertEquals(0, board.poll(Fifo.A1, out, 0, 2))));
    assertArrayEquals(new long[] {5, 6}, out);
    assertEquals(0, BoardFifoAccessesTest.accesses(
        () -> assertEquals(0, board.poll(Fifo.A1, out, 2, 0))), "no items asked: no access");
  }

  @Test
  void rangesOutsideTheArrayAreRefusedBeforeTheBoard() {
    long[] items = new long[4];
    int[] words = new int[4];
    assertEquals(0, BoardFifoAccessesTest.accesses(() -> {
      assertThrows(IndexOutOfBoundsException.class, () -> board.offer(Fifo.A1, items, 3, 2));
      assertThrows(IndexOutOfBoundsException.class, () -> board.offer(Fifo.A1, items, -1, 1));
      assertThrows(IndexOutOfBoundsException.class, () -> board.poll(Fifo.A1, items, 0, -1));
      assertThrows(IndexOutOfBoundsException.class,
          () -> board.poll(Fifo.A1, items, Integer.MAX_VALUE, 2));
      assertThrows(NullPointerException.class, () -> board.offer(Fifo.A1, null, 0, 0));
      assertThrows(NullPointerException.class, () -> board.poll(null, items, 0, 1));
      assertThrows(IndexOutOfBoundsException.class,
          () -> board.readMemory(Pe.X1, 0, 0, words, 2, 3));
      assertThrows(IndexOutOfBoundsException.class,
          () -> board.readMemory(Pe.X1, 0, Board.BANK_WORDS - 1, words, 0, 2));
      assertThrows(IndexOutOfBoundsException.class,
          () -> board.readMemory(Pe.X1, 9, 0, words, 0, 1));
      assertThrows(NullPointerException.class, () -> board.readMemory(Pe.X1, 0, 0, null, 0, 0));
    }));
    assertArrayEquals(new int[4], words);
  }

  @Test
  void readMemoryIntoWritesOnlyItsRange() {
    int[] written = {11, 22, 33, 44, 55};
    board.writeMemory(Pe.X2, 1, 100, written);
    int[] into = new int[8];
    Arrays.fill(into, -7);
    board.readMemory(Pe.X2, 1, 101, into, 2, 3);
    assertArrayEquals(new int[] {-7, -7, 22, 33, 44, -7, -7, -7}, into);
    int[] bank = board.readMemory(Pe.X2, 1, 0, Board.BANK_WORDS);
    int[] whole = new int[Board.BANK_WORDS];
    board.readMemory(Pe.X2, 1, 0, whole, 0, Board.BANK_WORDS);
    assertArrayEquals(bank, whole);
  }
}
