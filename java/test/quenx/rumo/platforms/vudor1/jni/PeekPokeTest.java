package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.BoardException;
import quenx.rumo.platforms.vudor1.Fifo;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The design's signals from Java: accumulate built with SIGNALS in X0, its sum seen after items
 * went through and set to change the sums that follow; a register of 100 bits (wide.v); the
 * refusals.
 */
class PeekPokeTest extends OnOpenBoard {
  private static Path model(String property, String file) {
    Path model = Paths.get(System.getProperty(property, ""), file);
    assumeTrue(Files.exists(model), "the model was not built (no verilator): " + model);
    return model;
  }

  // The model in X0's socket, X0 configured and out of reset.
  private void start(Path model) {
    board.program(Pe.X0, Work.bitstream("x0", 29, "bit", false));
    board.reset(Pe.X0, false);
    SimulatedBoard.attach(Pe.X0, model, "");
  }

  private void startAccumulate() {
    start(model("vudor1.models", "libvudor1_accumulate_signals.so"));
  }

  private long[] sumsOf(long... items) {
    for (long item : items) assertTrue(board.offer(Fifo.A0, item));
    board.step(20);
    return board.drain(Fifo.B0);
  }

  @Test
  void peekSeesTheSumAndAPokedSumIsWhatTheNextItemsAddTo() {
    startAccumulate();
    assertArrayEquals(new long[] {1, 3, 6}, sumsOf(1, 2, 3));
    assertEquals(6, SimulatedBoard.peek(Pe.X0, "accumulate.sum"));
    assertEquals(BigInteger.valueOf(6), SimulatedBoard.peekWide(Pe.X0, "accumulate.sum"));

    // No board time, no register access: the counter of accesses stays where it was.
    long cycles = SimulatedBoard.cyclesStepped();
    int accesses = SimulatedBoard.registerWord(23);
    SimulatedBoard.poke(Pe.X0, "accumulate.sum", 100);
    assertEquals(100, SimulatedBoard.peek(Pe.X0, "accumulate.sum"));
    assertEquals(cycles, SimulatedBoard.cyclesStepped());
    assertEquals(accesses, SimulatedBoard.registerWord(23));
    assertArrayEquals(new long[] {104, 109}, sumsOf(4, 5));

    // 64 bits: -1 is all ones, and the next item wraps the sum round.
    SimulatedBoard.poke(Pe.X0, "accumulate.sum", -1);
    assertEquals(-1, SimulatedBoard.peek(Pe.X0, "accumulate.sum"));
    assertEquals(BigInteger.ONE.shiftLeft(64).subtract(BigInteger.ONE), SimulatedBoard.peekWide(Pe.X0, "accumulate.sum"));
    assertArrayEquals(new long[] {1}, sumsOf(2));
  }

  @Test
  void signalsNamesEveryOneWithItsWidthSortedByName() {
    startAccumulate();
    List<String> signals = SimulatedBoard.signals(Pe.X0);
    for (String s : new String[] {"accumulate.sum 64", "accumulate.b0_out_data 64", "clk 1", "hs_out 2"}) {
      assertTrue(signals.contains(s), s + " in " + signals);
    }
    List<String> sorted = new ArrayList<>(signals);
    Collections.sort(sorted);
    assertEquals(sorted, signals);
    assertThrows(UnsupportedOperationException.class, () -> signals.add("x 1"));
  }

  @Test
  void aSignalWiderThan64BitsIsReadWholeByPeekWideOnly() {
    start(model("vudor1.testmodels", "libvudor1_wide.so"));
    board.step(3);
    assertEquals(BigInteger.valueOf(3), SimulatedBoard.peekWide(Pe.X0, "wide.count"));
    BoardException e = assertThrows(BoardException.class, () -> SimulatedBoard.peek(Pe.X0, "wide.count"));
    assertEquals("PE 0: wide.count has 100 bits; peekWide reads it", e.getMessage());
    SimulatedBoard.poke(Pe.X0, "wide.count", -1);  // the low 64 bits, the bits above cleared
    board.step(1);
    assertEquals(BigInteger.ONE.shiftLeft(64), SimulatedBoard.peekWide(Pe.X0, "wide.count"));
    assertTrue(SimulatedBoard.signals(Pe.X0).contains("wide.count 100"));
  }

  @Test
  void refusalsThrowTheReasonAndChangeNothing() {
    BoardException e = assertThrows(BoardException.class, () -> SimulatedBoard.signals(Pe.X0));
    assertEquals("PE 0: no model is in the socket", e.getMessage());

    SimulatedBoard.attach(Pe.X1, model("vudor1.models", "libvudor1_accumulate.so"), "");
    e = assertThrows(BoardException.class, () -> SimulatedBoard.peek(Pe.X1, "accumulate.sum"));
    assertTrue(e.getMessage().startsWith("PE 1: the model vudor1_accumulate gives no signals")
        && e.getMessage().contains("SIGNALS"), e.getMessage());
    SimulatedBoard.detach(Pe.X1);  // it serves accumulate's FIFO paths

    startAccumulate();
    e = assertThrows(BoardException.class, () -> SimulatedBoard.peek(Pe.X0, "accumulate.sun"));
    assertTrue(e.getMessage().startsWith(
        "PE 0: the model vudor1_accumulate_signals has no signal \"accumulate.sun\"; the closest: accumulate.sum, "),
        e.getMessage());
    assertEquals(2, e.getMessage().length() - e.getMessage().replace(",", "").length(), "three names");

    SimulatedBoard.poke(Pe.X0, "accumulate.sum", 7);
    e = assertThrows(BoardException.class, () -> SimulatedBoard.poke(Pe.X0, "hs_out", 4));
    assertEquals("PE 0: the value does not fit hs_out, of 2 bits", e.getMessage());
    assertThrows(BoardException.class, () -> SimulatedBoard.poke(Pe.X0, "accumulate.sun", 1));
    assertEquals(7, SimulatedBoard.peek(Pe.X0, "accumulate.sum"));

    assertThrows(NullPointerException.class, () -> SimulatedBoard.signals(null));
    assertThrows(NullPointerException.class, () -> SimulatedBoard.peek(null, "accumulate.sum"));
    assertThrows(NullPointerException.class, () -> SimulatedBoard.peekWide(Pe.X0, null));
    assertThrows(NullPointerException.class, () -> SimulatedBoard.poke(Pe.X0, null, 1));
  }
}
