package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.BoardException;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;
import quenx.rumo.platforms.vudor1.sim.Trace;
import quenx.rumo.platforms.vudor1.sim.TraceOptions;

/** Snapshots of the simulated board from Java: take, restore, a file and back, the refusals. */
class SnapshotTest {
  private static Path work() throws IOException {
    return Work.directory("snapshot");
  }

  @AfterEach
  void powerUp() {
    SimulatedBoard.reset();
  }

  @Test
  void aSnapshotPutsTheBoardBackAndGoesThroughAFile() throws IOException {
    SimulatedBoard.raiseInterrupt(0x21);
    SimulatedBoard.Snapshot s = SimulatedBoard.snapshot();
    SimulatedBoard.raiseInterrupt(0x42);
    SimulatedBoard.restore(s);
    assertEquals(0x21, SimulatedBoard.registerWord(28));

    Path file = work().resolve("board.snap");
    s.writeTo(file);
    SimulatedBoard.raiseInterrupt(0x42);
    SimulatedBoard.restore(SimulatedBoard.readSnapshot(file));
    assertEquals(0x21, SimulatedBoard.registerWord(28));

    Path other = Files.write(work().resolve("other.snap"), new byte[] {1, 2, 3});
    BoardException e = assertThrows(BoardException.class, () -> SimulatedBoard.readSnapshot(other));
    assertEquals("not a snapshot of the simulated Vudor1 board", e.getMessage());
    byte[] cut = Files.readAllBytes(file);
    Path truncated = Files.write(work().resolve("cut.snap"), java.util.Arrays.copyOf(cut, cut.length / 2));
    e = assertThrows(BoardException.class, () -> SimulatedBoard.readSnapshot(truncated));
    assertTrue(e.getMessage().startsWith("the snapshot is damaged or truncated"), e.getMessage());
    e = assertThrows(BoardException.class, () -> SimulatedBoard.readSnapshot(work()));  // a directory
    assertTrue(e.getMessage().startsWith("cannot read the snapshot " + work()), e.getMessage());
    assertThrows(IllegalArgumentException.class, () -> s.writeTo(work().resolve("\uD800")));
    assertThrows(NullPointerException.class, () -> SimulatedBoard.restore(null));
    assertThrows(NullPointerException.class, () -> SimulatedBoard.readSnapshot(null));
  }

  @Test
  void aTraceStartedSinceCannotGoBack() throws IOException {
    SimulatedBoard.Snapshot untraced = SimulatedBoard.snapshot();
    Trace trace = SimulatedBoard.trace(work().resolve("t.vcd"), TraceOptions.defaults());
    BoardException e = assertThrows(BoardException.class, () -> SimulatedBoard.restore(untraced));
    assertEquals("a trace cannot go back in time; stop it first", e.getMessage());
    SimulatedBoard.raiseInterrupt(3);
    SimulatedBoard.Snapshot traced = SimulatedBoard.snapshot();
    SimulatedBoard.raiseInterrupt(5);
    SimulatedBoard.restore(traced);  // the same trace: cut back
    assertEquals(3, SimulatedBoard.registerWord(28));
    trace.close();
  }

  // A Board open across a restore of a card taken closed, and the reverse: it goes on with the
  // card as restored and closes; nothing hangs.
  @Test
  void aBoardOpenOrClosedAcrossARestore() {
    SimulatedBoard.Snapshot closed = SimulatedBoard.snapshot();
    Board board = Board.open(25.0);
    SimulatedBoard.Snapshot open = SimulatedBoard.snapshot();
    SimulatedBoard.restore(closed);
    assertEquals(0.0, SimulatedBoard.clockFrequency());  // the synthesizer as before the open
    board.step(10);
    board.setHandshake(Pe.X0, 3, 1);
    assertEquals(1, board.handshake(Pe.X0) & 1);
    board.close();
    SimulatedBoard.restore(open);
    assertEquals(25.0, SimulatedBoard.clockFrequency(), 0.5);
    Board again = Board.open(25.0);
    again.step(10);
    again.close();
  }
}
