package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.OptionalLong;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.BoardException;
import quenx.rumo.platforms.vudor1.Fifo;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.PeType;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * Board against the simulated board in this JVM: what each method does, what it refuses before
 * anything reaches the board, and the failures it reports instead of printing them.
 *
 * <p>"Nothing reached the board" is stated with the board's bus-cycle counter (pci_counter,
 * register word 23), which every register access advances and which registerWord reads without
 * advancing it.
 */
class BoardTest {
  static final int PCI_COUNTER = 23, XN_CTRL_REG = 20;
  static final int GSR_X0 = 0x10000, GSR_X1 = 0x20000, GSR_X2 = 0x40000;

  private final List<String> messages = new ArrayList<>();  // the texts the listener received
  private Board board;

  @BeforeAll
  static void quiet() {
    Board.setMessageListener(null);
  }

  @AfterAll
  static void streamsAgain() {
    Board.setMessageListener(null);
  }

  @BeforeEach
  void open() {
    SimulatedBoard.reset();
    Board.setMessageListener((stream, text) -> messages.add(text));
    board = Board.open(25.0);
    messages.clear();
  }

  @AfterEach
  void close() {
    board.close();
    Board.setMessageListener(null);
  }

  static Path bitstream(String part, int seed, String... malformed) {
    return Work.bitstream(part, seed, "bit", false, malformed);
  }

  /** Runs a call that must be refused; the board's bus must not have seen a single access. */
  static void assertRefused(Class<? extends Throwable> type, Executable call) {
    int before = SimulatedBoard.registerWord(PCI_COUNTER);
    assertThrows(type, call);
    assertEquals(before, SimulatedBoard.registerWord(PCI_COUNTER), "register accesses of a refused call");
  }

  static Stream<Arguments> refusals() {
    int[] two = {1, 2};
    return Stream.of(
        refusal("X0 has no bank 2", IndexOutOfBoundsException.class, b -> b.readMemory(Pe.X0, 2, 0, 1)),
        refusal("X1 has no bank 4", IndexOutOfBoundsException.class, b -> b.writeMemory(Pe.X1, 4, 0, two)),
        refusal("bank -1", IndexOutOfBoundsException.class, b -> b.readMemory(Pe.X2, -1, 0, 1)),
        refusal("offset -1", IndexOutOfBoundsException.class, b -> b.readMemory(Pe.X2, 0, -1, 1)),
        refusal("count -1", IndexOutOfBoundsException.class, b -> b.readMemory(Pe.X2, 0, 0, -1)),
        refusal("a read past the bank's end", IndexOutOfBoundsException.class,
            b -> b.readMemory(Pe.X1, 3, Board.BANK_WORDS - 1, 2)),
        refusal("a write past the bank's end, which would wrap onto offset 0",
            IndexOutOfBoundsException.class, b -> b.writeMemory(Pe.X1, 3, Board.BANK_WORDS - 1, two)),
        refusal("offset + count overflowing an int", IndexOutOfBoundsException.class,
            b -> b.readMemory(Pe.X1, 0, Integer.MAX_VALUE, 2)),
        refusal("null words", NullPointerException.class, b -> b.writeMemory(Pe.X1, 0, 0, null)),
        refusal("null PE", NullPointerException.class, b -> b.reset(null, true)),
        refusal("null FIFO", NullPointerException.class, b -> b.offer(null, 1)),
        refusal("handshake mask 4", IllegalArgumentException.class, b -> b.setHandshake(Pe.X0, 4, 0)),
        refusal("handshake value -1", IllegalArgumentException.class, b -> b.setHandshake(Pe.X0, 1, -1)),
        refusal("a step of -1 cycles", IllegalArgumentException.class, b -> b.step(-1)),
        refusal("a step of 2^32 cycles, which the counter cannot hold", IllegalArgumentException.class,
            b -> b.step(1L << 32)),
        refusal("0.4 MHz", IllegalArgumentException.class, b -> b.setClock(0.4)),
        refusal("100.5 MHz", IllegalArgumentException.class, b -> b.setClock(100.5)),
        refusal("NaN MHz", IllegalArgumentException.class, b -> b.setClock(Double.NaN)),
        refusal("a second board", BoardException.class, b -> Board.open(25.0)),
        refusal("open at -1 MHz", IllegalArgumentException.class, b -> Board.open(-1)),
        refusal("a path of 300 bytes", IllegalArgumentException.class,
            b -> b.program(Pe.X1, Paths.get(new String(new char[300]).replace('\0', 'p')))),
        refusal("a missing bitstream file", BoardException.class,
            b -> b.program(Pe.X1, Paths.get("no-such-file.bit"))),
        refusal("a file without a start marker", BoardException.class,
            b -> b.program(Pe.X1, Work.textFile("no-marker.bit", "no stream here"))),
        refusal("a closed board", IllegalStateException.class, b -> {
          b.close();
          b.readMemory(Pe.X0, 0, 0, 1);
        }));
  }

  interface BoardCall {
    void on(Board board) throws Throwable;
  }

  static Arguments refusal(String what, Class<? extends Throwable> type, BoardCall call) {
    return Arguments.of(what, type, call);
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("refusals")
  void refusalsReachNothingOnTheBoard(String what, Class<? extends Throwable> type, BoardCall call) {
    board.program(Pe.X1, bitstream("x1", 5));
    int[] words = board.readMemory(Pe.X1, 0, 0, 2);
    assertRefused(type, () -> call.on(board));
    assertTrue(SimulatedBoard.isConfigured(1), "X1 keeps its configuration");
    if (!board.isClosed()) assertArrayEquals(words, board.readMemory(Pe.X1, 0, 0, 2), "bank 0 of X1");
  }

  @Test
  void programChecksDoneAndIsConfiguredReadsTheBoard() {
    board.program(Pe.X1, bitstream("x1", 7));
    assertTrue(board.isConfigured(Pe.X1));
    // Un-configured behind Board's back: only the board can tell.
    TV1_Native.nativeTV1_ProgramPe(1, "no-such-file.bit");
    assertFalse(board.isConfigured(Pe.X1));
    board.program(Pe.X1, bitstream("x1", 7));
    board.unconfigure(Pe.X1);
    assertFalse(SimulatedBoard.isConfigured(1));
    assertFalse(board.isConfigured(Pe.X1));
  }

  @Test
  void aStreamThePeDoesNotTakeThrowsWithTheLibrarysMessages() {
    BoardException e = assertThrows(BoardException.class, () -> board.program(Pe.X0, bitstream("x1", 3)));
    assertTrue(e.libraryMessages().contains("\n** Configuration failed!!  DONE is not asserted!\n"), e.getMessage());
    assertTrue(e.libraryMessages().contains("** WARNING:  Bitstream "), e.getMessage());
    assertTrue(e.getMessage().contains("DONE is not asserted"), e.getMessage());
    assertEquals(String.join("", messages), e.libraryMessages(),
        "the exception carries what the listener received");
    assertFalse(board.isConfigured(Pe.X0));

    BoardException shortStream = assertThrows(BoardException.class,
        () -> board.program(Pe.X2, bitstream("x1", 3, "--bits", "800")));
    assertTrue(shortStream.libraryMessages().contains("DONE is not asserted"), shortStream.getMessage());
  }

  @Test
  void aFullFifoRefusesAnItemAndKeepsItsOwn() {
    assertTrue(board.offer(Fifo.B2, 0x0123456789ABCDEFL));
    assertFalse(board.offer(Fifo.B2, 42), "a second item into the full FIFO");
    assertEquals(OptionalLong.of(0x0123456789ABCDEFL), board.poll(Fifo.B2));
    assertEquals(OptionalLong.empty(), board.poll(Fifo.B2));
    assertTrue(board.offer(Fifo.B2, 42));
    assertEquals(OptionalLong.of(42), board.poll(Fifo.B2));
    for (Fifo f : Fifo.values()) assertEquals(OptionalLong.empty(), board.poll(f), f.toString());
  }

  @Test
  void theClockIsTheTablesEntry() {
    assertEquals(25.0, board.clockMHz());
    board.setClock(33.7);  // the table has no 33 MHz
    assertEquals(32.0, board.clockMHz());
    assertEquals(32.0, SimulatedBoard.clockFrequency());
    board.setClock(97);
    assertEquals(90.0, board.clockMHz());
    board.setClock(7.25);
    assertEquals(7.0, board.clockMHz());
    board.close();
    board = Board.open(0);
    assertEquals(0.0, board.clockMHz(), "opened without programming the synthesizer");
  }

  @Test
  void stepsResetAndHandshakes() {
    board.reset(Pe.X1, false);
    assertEquals(GSR_X0 | GSR_X2, SimulatedBoard.registerWord(XN_CTRL_REG) & (GSR_X0 | GSR_X1 | GSR_X2));
    long before = SimulatedBoard.cyclesStepped();
    board.step(100_000);
    board.step(0);
    assertEquals(100_000, SimulatedBoard.cyclesStepped() - before);
    int counter = SimulatedBoard.registerWord(PCI_COUNTER);
    board.step(0);
    assertEquals(counter, SimulatedBoard.registerWord(PCI_COUNTER), "a step of 0 cycles");

    board.setHandshake(Pe.X2, 3, 2);
    assertEquals(2, board.handshake(Pe.X2));
    board.setHandshake(Pe.X2, 0, 0);
    SimulatedBoard.setPeHandshake(2, 1);
    assertEquals(1, board.handshake(Pe.X2), "lines the host leaves to the PE");
  }

  @Test
  void readBackAndType() {
    board.program(Pe.X1, bitstream("x1", 9));
    byte[] back = board.readBack(Pe.X1);
    assertEquals(Work.X1_BYTES - 1, back.length);
    assertArrayEquals(ReadbackModel.expected(Work.stream("x1", 9), Work.X1_BYTES, new byte[back.length]), back);
    assertEquals(new PeType(33, true, 0), board.peType(Pe.X1));
    board.program(Pe.X0, Work.bitstream("x0", 9, "hex", false));
    assertEquals(new PeType(22, true, 0), board.peType(Pe.X0));
    assertEquals(Pe.X0.readbackLength(), board.readBack(Pe.X0).length);

    BoardException e = assertThrows(BoardException.class, () -> board.peType(Pe.X2), "X2 holds nothing");
    assertTrue(e.libraryMessages().contains("JNI: bad preable length of readback data\n"), e.getMessage());
  }

  @Test
  void aBoardClosedThroughTv1NativeIsNoLongerThisOnes() {
    TV1_Native.nativeTV1_Close();
    assertThrows(IllegalStateException.class, () -> board.handshake(Pe.X0));
    TV1_Native.nativeTV1_Open(0, 0.0);
    assertThrows(IllegalStateException.class, () -> board.handshake(Pe.X0), "another board is open");
    assertThrows(BoardException.class, () -> Board.open(0), "one board in a process");
    TV1_Native.nativeTV1_Close();
  }

  @Test
  void closeIsIdempotentAndABoardOpensAgain() {
    board.close();
    board.close();
    assertTrue(board.isClosed());
    board = Board.open(10);
    assertTrue(board.offer(Fifo.A0, 1));
  }

  @Test
  void aMessageListenerCannotUseTheBoard() {
    List<Throwable> refused = new ArrayList<>();
    Board.setMessageListener((stream, text) -> {
      try {
        board.handshake(Pe.X0);
      } catch (IllegalStateException e) {
        refused.add(e);
      }
    });
    assertEquals(Pe.X2.readbackLength(), board.readBack(Pe.X2).length, "the call that printed");
    assertFalse(refused.isEmpty(), "the listener's call was refused");
  }
}
