package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/** What Open, ProgramPe and PeReset leave on the clock and reset lines of xn_ctrl_reg. */
class ControlLinesTest extends OnBoard {
  private static final int CLOCKS = 0x1 | 0x2 | 0x8;
  private static final int GSR = 0x70000;
  private static final int GTS = 0x380000;

  private static int ctrl() {
    return SimulatedBoard.registerWord(20);
  }

  @Test
  void openStopsTheClocksAndHoldsEveryPeInReset() {
    TV1_Native.nativeTV1_Open(0, 25);
    assertEquals(0, ctrl() & CLOCKS, "clocks stopped");
    assertEquals(GSR, ctrl() & GSR, "all three PEs in GSR");
    assertEquals(0, ctrl() & GTS, "GTS released");
  }

  @ParameterizedTest(name = "PE {0}")
  @CsvSource({"0, x0, 0x10000", "1, x1, 0x20000", "2, x1, 0x40000"})
  void programmingHoldsOnlyTheProgrammedPeInReset(int pe, String part, int gsr) {
    Path file = Work.bitstream(part, 70 + pe, "bit", false);
    TV1_Native.nativeTV1_Open(0, 25);
    for (int p = X0; p <= X2; ++p) TV1_Native.nativeTV1_PeReset(p, false);
    TV1_Native.nativeTV1_ProgramPe(pe, file.toString());
    assertEquals(gsr, ctrl() & GSR);
    assertEquals(0, ctrl() & (CLOCKS | GTS), "clocks stopped, GTS released");
  }

  @Test
  void peResetDrivesOnePeOnly() {
    TV1_Native.nativeTV1_Open(0, 0);
    TV1_Native.nativeTV1_PeReset(1, false);
    assertEquals(0x50000, ctrl() & GSR);
    TV1_Native.nativeTV1_PeReset(2, false);
    assertEquals(0x10000, ctrl() & GSR);
    TV1_Native.nativeTV1_PeReset(1, true);
    assertEquals(0x30000, ctrl() & GSR);
  }
}
