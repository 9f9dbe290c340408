package quenx.rumo.platforms.vudor1.jni;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * Tests of a Board open at 25 MHz on the simulated card at power-up: each closes it and puts the
 * card back to power-up at its end.
 */
abstract class OnOpenBoard {
  Board board;

  @BeforeEach
  void open() {
    SimulatedBoard.reset();
    board = Board.open(25.0);
  }

  @AfterEach
  void close() {
    board.close();
    SimulatedBoard.reset();
  }
}
