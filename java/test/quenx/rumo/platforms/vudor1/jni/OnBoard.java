package quenx.rumo.platforms.vudor1.jni;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * Tests in this JVM against the simulated board: each starts from a board at power-up and ends
 * with the board closed, since the library keeps one board for the whole process.
 */
abstract class OnBoard {
  static final int X0 = 0, X1 = 1, X2 = 2;

  @BeforeEach
  void powerUp() {
    SimulatedBoard.reset();
  }

  @AfterEach
  void closeBoard() {
    TV1_Native.nativeTV1_Close();
  }

  /** The target of nativePEType: records the callbacks in the order they come. */
  static final class TypeRecorder {
    final List<String> calls = new ArrayList<>();

    public void setPEType(int type) {
      calls.add("setPEType(" + type + ")");
    }

    public void setByteMirrored(boolean mirrored) {
      calls.add("setByteMirrored(" + mirrored + ")");
    }

    public void setHeaderBits(int bits) {
      calls.add("setHeaderBits(" + bits + ")");
    }
  }
}
