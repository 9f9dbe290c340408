package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/** Opening the board, its clock, control lines and flags, and closing it, seen from Java. */
class BoardUpTest extends OnBoard {

  @ParameterizedTest(name = "open({0}, {1} MHz) runs the synthesizer at {2} MHz")
  @CsvSource({
    "0, 25, 25.0", "-7, 33, 32.0", "12345, 95, 90.0", "0, 100, 90.0", "0, 0.5, 0.5",
    "0, 0.25, 0.5", "0, 200, 0.5", "0, Infinity, 0.5",
    // no synthesizer programming at all
    "0, 0, 0.0", "0, -1, 0.0", "0, NaN, 0.0", "0, -Infinity, 0.0"
  })
  void openSetsTheClock(int unused, double mhz, double programmed) {
    assertEquals(0, TV1_Native.nativeTV1_Open(unused, mhz));
    assertEquals(programmed, SimulatedBoard.clockFrequency());
    // The board is usable at whatever frequency it got.
    long before = SimulatedBoard.cyclesStepped();
    assertEquals(0, TV1_Native.nativeTV1_Step(100));
    assertEquals(100, SimulatedBoard.cyclesStepped() - before);
    assertEquals(0, TV1_Native.nativeTV1_Close());
  }

  @ParameterizedTest(name = "at {0} MHz a step of {1} delivers {2} cycles")
  @CsvSource({
    "25, 1000, 1000", "25, 0, 0", "0, 500, 500",
    // negative and huge counts go to the board as 32-bit patterns
    "90, -1, 4294967295", "90, 2147483647, 2147483647"
  })
  void countedStep(double mhz, int cycles, long delivered) {
    TV1_Native.nativeTV1_Open(0, mhz);
    long before = SimulatedBoard.cyclesStepped();
    assertEquals(0, TV1_Native.nativeTV1_Step(cycles));
    assertEquals(delivered, SimulatedBoard.cyclesStepped() - before);
  }

  @Test
  void stepReturnsOnlyWhenTheBoardIsDone() {
    // A step that returned early would make the board refuse the next one.
    TV1_Native.nativeTV1_Open(0, 25);
    for (int i = 0; i < 3; ++i) TV1_Native.nativeTV1_Step(1000);
    assertEquals(3000, SimulatedBoard.cyclesStepped());
  }

  @ParameterizedTest(name = "PE {0}: host drives mask {1} value {2}, PE drives {3}: mask {4}, value {5}")
  @CsvSource({
    "0, 3, 2, 1, 3, 2", "1, 3, 1, 2, 3, 1", "2, 3, 3, 0, 3, 3",
    // tri-stated lines read what the PE drives
    "0, 0, 0, 2, 0, 2", "2, 0, 0, 3, 0, 3",
    // one line each way: bit 0 from the host, bit 1 from the PE, and the reverse
    "1, 1, 1, 2, 1, 3", "1, 2, 0, 1, 2, 1"
  })
  void handshakeLines(int pe, int mask, int value, int peDrives, int maskRead, int valueRead) {
    TV1_Native.nativeTV1_Open(0, 25);
    SimulatedBoard.setPeHandshake(pe, peDrives);
    assertEquals(0, TV1_Native.nativeTV1_Set_Hdsk(pe, mask, value));
    assertEquals(maskRead, TV1_Native.nativeTV1_Get_Hdsk_Mask(pe));
    assertEquals(valueRead, TV1_Native.nativeTV1_Get_Hdsk_Value(pe));
    for (int other = X0; other <= X2; ++other) {
      if (other == pe) continue;
      assertEquals(0, TV1_Native.nativeTV1_Get_Hdsk_Mask(other), "mask of PE " + other);
      assertEquals(0, TV1_Native.nativeTV1_Get_Hdsk_Value(other), "value of PE " + other);
    }
  }

  @Test
  void openTriStatesTheHandshakeLines() {
    for (int pe = X0; pe <= X2; ++pe) SimulatedBoard.setPeHandshake(pe, pe + 1);
    TV1_Native.nativeTV1_Open(0, 25);
    for (int pe = X0; pe <= X2; ++pe) {
      assertEquals(0, TV1_Native.nativeTV1_Get_Hdsk_Mask(pe));
      assertEquals(pe + 1, TV1_Native.nativeTV1_Get_Hdsk_Value(pe));
    }
  }

  @Test
  void fifoFlagsAfterOpen() {
    TV1_Native.nativeTV1_Open(0, 25);
    for (int fifo = 0; fifo < 8; ++fifo) assertEquals(1, TV1_Native.nativeTV1_GetFifoFlags(fifo), "FIFO " + fifo);
    for (int fifo : new int[] {8, -1, 16, Integer.MAX_VALUE, Integer.MIN_VALUE}) {
      assertEquals(0, TV1_Native.nativeTV1_GetFifoFlags(fifo), "FIFO " + fifo);
    }
  }

  @ParameterizedTest(name = "PE number {0} is refused and changes nothing")
  @ValueSource(ints = {3, -1, 5})
  void refusedPeNumbers(int pe) {
    TV1_Native.nativeTV1_Open(0, 25);
    for (int p = X0; p <= X2; ++p) TV1_Native.nativeTV1_Set_Hdsk(p, 3, 1);
    String x1 = Work.bitstream("x1", 5, "bit", false).toString();

    assertEquals(0, TV1_Native.nativeTV1_PeReset(pe, true));
    assertEquals(0, TV1_Native.nativeTV1_Set_Hdsk(pe, 3, 2));
    assertEquals(0, TV1_Native.nativeTV1_Get_Hdsk_Mask(pe));
    assertEquals(0, TV1_Native.nativeTV1_Get_Hdsk_Value(pe));
    assertEquals(0, TV1_Native.nativeTV1_WriteMem(pe, 0, 0, 1, new int[] {42}));
    assertEquals(0, TV1_Native.nativeTV1_ReadMem_intarray(pe, 0, 0, 4).length);
    assertEquals(0, TV1_Native.nativeTV1_ProgramPe(pe, x1));
    byte[] destination = new byte[16];
    Arrays.fill(destination, (byte) 0x5A);
    assertEquals(1, TV1_Native.nativeReadBackPE(pe, destination));
    TypeRecorder target = new TypeRecorder();
    assertEquals(1, TV1_Native.nativePEType(pe, target));

    byte[] untouched = new byte[16];
    Arrays.fill(untouched, (byte) 0x5A);
    assertArrayEquals(untouched, destination, "readback destination");
    assertEquals(0, target.calls.size(), "callbacks made: " + target.calls);
    for (int p = X0; p <= X2; ++p) {
      assertFalse(SimulatedBoard.isConfigured(p), "PE " + p + " configured");
      assertEquals(3, TV1_Native.nativeTV1_Get_Hdsk_Mask(p));
      assertEquals(1, TV1_Native.nativeTV1_Get_Hdsk_Value(p));
      for (int bank = 0; bank < 2; ++bank) {
        assertEquals(0, TV1_Native.nativeTV1_ReadMem_intarray(p, bank, 0, 1)[0], "PE " + p + " bank " + bank);
      }
    }
  }

  @Test
  void closedBoardRefusesEverything() {
    TV1_Native.nativeTV1_Open(0, 25);
    TV1_Native.nativeTV1_WriteMem(X1, 0, 0, 1, new int[] {42});
    assertEquals(0, TV1_Native.nativeTV1_Close());
    assertEquals(0, TV1_Native.nativeTV1_Close());

    long cycles = SimulatedBoard.cyclesStepped();
    assertEquals(0, TV1_Native.nativeTV1_Step(1000));
    assertEquals(cycles, SimulatedBoard.cyclesStepped());
    assertEquals(0, TV1_Native.nativeTV1_PeReset(X0, true));
    assertEquals(0, TV1_Native.nativeTV1_Set_Hdsk(X0, 3, 3));
    assertEquals(0, TV1_Native.nativeTV1_Get_Hdsk_Mask(X0));
    assertEquals(0, TV1_Native.nativeTV1_Get_Hdsk_Value(X0));
    assertEquals(0, TV1_Native.nativeTV1_GetFifoFlags(0));
    assertEquals(0, TV1_Native.nativeTV1_ReadMem_intarray(X1, 0, 0, 1).length);
    assertEquals(0, TV1_Native.nativeTV1_WriteMem(X1, 0, 0, 1, new int[] {7}));
    assertEquals(0, TV1_Native.nativeTV1_LoadFifo(0, 1, new long[] {7}));
    assertNull(TV1_Native.nativeTV1_DumpFifo(0, 1));
    assertEquals(0, TV1_Native.nativeTV1_ProgramPe(X1, Work.bitstream("x1", 5, "bit", false).toString()));
    assertFalse(SimulatedBoard.isConfigured(X1));
    byte[] destination = {1, 2, 3};
    assertEquals(1, TV1_Native.nativeReadBackPE(X1, destination));
    assertArrayEquals(new byte[] {1, 2, 3}, destination);
    TypeRecorder target = new TypeRecorder();
    assertEquals(1, TV1_Native.nativePEType(X1, target));
    assertTrue(target.calls.isEmpty(), "callbacks made: " + target.calls);

    // The next board finds the memory as the closed one left it: nothing was written meanwhile.
    TV1_Native.nativeTV1_Open(0, 0);
    assertEquals(42, TV1_Native.nativeTV1_ReadMem_intarray(X1, 0, 0, 1)[0]);
    assertEquals(1, TV1_Native.nativeTV1_GetFifoFlags(0));
  }
}
