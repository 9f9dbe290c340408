package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/** What opening, using and closing the board prints, and on which stream; the failed opens. */
class BoardUpMessagesTest {
  static final String OPEN_START = "In OpenBoard()\nDevice found, handle open.\nVudor1Board constructed!\n";
  static final String INITIALIZED =
      "Clocks and FIFOS enabled.\nGSR and GTS deasserted.\nHandshake lines tri-stated.\n";
  static final String OPENED = OPEN_START + INITIALIZED;
  static final String BANNER = "################  VUDOR-1 Release 1.9.10  ################\n";
  static final String CLOSED = "Closing board...\nBoard closed.\n";
  static final String HANDLES_WARNING =
      "* WARNING *  Multiple VUDOR1 handles are currently open; you probably have\n"
      + "* WARNING *  another process that is currently accessing the board.\n";

  /** The methods that take a PE number, as the scenario calls them. */
  static final List<String> PE_METHODS = List.of("PeReset", "Set_Hdsk", "Get_Hdsk_Mask",
      "Get_Hdsk_Value", "ReadMem_intarray", "WriteMem", "ProgramPe", "ReadBackPE", "PEType");
  static final int[] REFUSED_PES = {3, -1, 5};
  static final String[][] PROMS = {
    {"2.0.0", "          *  Serious hardware-software incompatibilities can result\n"
        + "             from a difference in major revision IDs.\n"},
    {"1.8.99", "          *  Some minor feature updates or bug fixes that are supported\n"
        + "             in this API may not be supported by your hardware.\n"},
    {"1.10.0", "          *  Some minor feature updates or bug fixes that are supported\n"
        + "             in your hardware may not be supported by your hardware.\n"},
    {"1.9.9", "          *  Some minor bug fixes that are supported in this API may not\n"
        + "             be supported by your hardware.\n"},
    {"1.9.11", "          *  Some minor bug fixes that are supported in your hardware\n"
        + "             may not be supported by your hardware.\n"},
  };

  private static ChildJvm.Result child;
  private static String x1Path;

  @BeforeAll
  static void runScenario() {
    x1Path = Work.bitstream("x1", 5, "bit", false).toString();
    child = ChildJvm.run(Messages.class, x1Path);
    child.assertExit(0);
  }

  @Test
  void openAndClose() {
    assertEquals(OPENED, child.out("open 25"));
    assertEquals(BANNER, child.err("open 25"));
    assertEquals("", child.out("step"), "a step prints nothing");
    assertEquals("", child.err("step"));
    assertEquals(CLOSED, child.out("close"));
    assertEquals("", child.err("close"));
    assertEquals("", child.out("close again"));
    assertEquals("", child.err("close again"));
  }

  @ParameterizedTest(name = "open at {0} MHz")
  @CsvSource({"0.25", "200", "Infinity"})
  void outOfRangeFrequency(String mhz) {
    assertEquals(OPEN_START + "Invalid frequency, using 500 KHz!\n" + INITIALIZED, child.out("open " + mhz));
    assertEquals(BANNER, child.err("open " + mhz));
  }

  @Test
  void noFrequency() {
    for (String mhz : new String[] {"0", "NaN", "-Infinity"}) {
      assertEquals(OPENED, child.out("open " + mhz), mhz);
    }
  }

  @Test
  void refusedPeNumbers() {
    for (String method : PE_METHODS) {
      for (int pe : REFUSED_PES) {
        String section = method + " " + pe;
        assertEquals("JNI: A PE numbered " + pe + " does not exist!\n", child.err(section), section);
        // The file is read before the PE number is looked at.
        String out = method.equals("ProgramPe") ? "Read 421681 bits from file '" + x1Path + "'.\n" : "";
        assertEquals(out, child.out(section), section);
      }
    }
  }

  @Test
  void fifoNumbersOutOfRange() {
    for (String fifo : new String[] {"8", "-1"}) {
      String out = child.out("flags " + fifo);
      assertTrue(out.contains("'" + fifo + "'") && out.endsWith("\n") && out.split("\n").length == 1,
          "one line naming the FIFO number: " + out);
      assertEquals("", child.err("flags " + fifo));
    }
  }

  // A second Open closes the open board first, as Close does, so its handle is not left open
  // beside the new one (no warning about other handles).
  @Test
  void secondOpenWithoutClose() {
    assertEquals(CLOSED + OPENED, child.out("second open"));
    assertEquals(BANNER, child.err("second open"));
    assertEquals(CLOSED, child.out("second close"));
  }

  @Test
  void driverAnswersOtherHandlesOpen() {
    assertEquals(OPENED, child.out("status 5"));
    assertEquals(HANDLES_WARNING + BANNER, child.err("status 5"));
    child.assertChecks("status 5: the board works");
  }

  @Test
  void promRevisionWarnings() {
    for (String[] prom : PROMS) {
      assertEquals("* WARNING *  The IF PROM is revision " + prom[0] + ", but this API version\n"
          + "             is compiled as revision 1.9.10.\n" + prom[1], child.err("prom " + prom[0]), prom[0]);
      assertEquals(OPENED, child.out("prom " + prom[0]), prom[0]);
    }
  }

  static Stream<Arguments> driverRefusals() {
    return Stream.of(
        Arguments.of(-1, "* ERROR *  All VUDOR1 handles are being used.  Exiting.\n"),
        Arguments.of(-2, "* ERROR *  Unable to map VUDOR1 registers to memory space!  Exiting.\n"),
        Arguments.of(-3, "\n* ERROR *  Got goofy response from driver.  Exiting.\n"),
        Arguments.of(-4, "* ERROR *  Cannot open the board; another process has an exclusive lock.  Exiting.\n"));
  }

  @ParameterizedTest(name = "driver answer {0}")
  @MethodSource("driverRefusals")
  void driverRefusesTheOpen(int status, String message) {
    ChildJvm.Result result = ChildJvm.run(OpenFails.class, "status", Integer.toString(status));
    result.assertExit(1);
    assertEquals("In OpenBoard()\nDevice found, handle open.\nBoard closed.\n", result.out("open"));
    assertEquals(message, result.err("open"));
  }

  @Test
  void cardAbsent() {
    ChildJvm.Result result = ChildJvm.run(OpenFails.class, "absent");
    result.assertExit(1);
    assertEquals("In OpenBoard()\n* ERROR *  Unable to open device: (2) returned from CreateFile\n",
        result.out("open"));
    assertEquals("", result.err("open"));
  }

  /** The child: opens and closes the board in the situations above, one section each. */
  static final class Messages {
    public static void main(String[] args) {
      String x1 = args[0];
      SimulatedBoard.reset();
      Scenario.section("open 25");
      TV1_Native.nativeTV1_Open(0, 25);
      for (String method : PE_METHODS) {
        for (int pe : REFUSED_PES) {
          Scenario.section(method + " " + pe);
          callWithPe(method, pe, x1);
        }
      }
      for (int fifo : new int[] {8, -1}) {
        Scenario.section("flags " + fifo);
        TV1_Native.nativeTV1_GetFifoFlags(fifo);
      }
      Scenario.section("step");
      TV1_Native.nativeTV1_Step(1000);
      Scenario.section("close");
      TV1_Native.nativeTV1_Close();
      Scenario.section("close again");
      TV1_Native.nativeTV1_Close();

      for (String mhz : new String[] {"0.25", "200", "Infinity", "0", "NaN", "-Infinity"}) {
        SimulatedBoard.reset();
        Scenario.section("open " + mhz);
        TV1_Native.nativeTV1_Open(0, Double.parseDouble(mhz));
        Scenario.section("close at " + mhz);
        TV1_Native.nativeTV1_Close();
      }

      for (String[] prom : PROMS) {
        SimulatedBoard.reset();
        String[] v = prom[0].split("\\.");
        SimulatedBoard.setPromRevision(Integer.parseInt(v[0]), Integer.parseInt(v[1]), Integer.parseInt(v[2]));
        Scenario.section("prom " + prom[0]);
        TV1_Native.nativeTV1_Open(0, 25);
        Scenario.section("prom close " + prom[0]);
        TV1_Native.nativeTV1_Close();
      }

      SimulatedBoard.reset();
      SimulatedBoard.setNextOpenStatus(5);
      Scenario.section("status 5");
      TV1_Native.nativeTV1_Open(0, 25);
      Scenario.section("status 5 used");
      TV1_Native.nativeTV1_Step(10);
      Scenario.check(SimulatedBoard.cyclesStepped() == 10 && TV1_Native.nativeTV1_GetFifoFlags(0) == 1,
          "status 5: the board works");
      TV1_Native.nativeTV1_Close();

      // The first board stays open when a second one is opened over it.
      SimulatedBoard.reset();
      Scenario.section("first open");
      TV1_Native.nativeTV1_Open(0, 25);
      Scenario.section("second open");
      TV1_Native.nativeTV1_Open(0, 25);
      Scenario.section("second close");
      TV1_Native.nativeTV1_Close();
    }

    static void callWithPe(String method, int pe, String path) {
      switch (method) {
        case "PeReset": TV1_Native.nativeTV1_PeReset(pe, true); break;
        case "Set_Hdsk": TV1_Native.nativeTV1_Set_Hdsk(pe, 1, 1); break;
        case "Get_Hdsk_Mask": TV1_Native.nativeTV1_Get_Hdsk_Mask(pe); break;
        case "Get_Hdsk_Value": TV1_Native.nativeTV1_Get_Hdsk_Value(pe); break;
        case "ReadMem_intarray": TV1_Native.nativeTV1_ReadMem_intarray(pe, 0, 0, 4); break;
        case "WriteMem": TV1_Native.nativeTV1_WriteMem(pe, 0, 0, 1, new int[] {1}); break;
        case "ProgramPe": TV1_Native.nativeTV1_ProgramPe(pe, path); break;
        case "ReadBackPE": TV1_Native.nativeReadBackPE(pe, new byte[4]); break;
        case "PEType": TV1_Native.nativePEType(pe, new OnBoard.TypeRecorder()); break;
        default: throw new IllegalArgumentException(method);
      }
    }
  }

  /** The child: an open that must end the process. */
  static final class OpenFails {
    public static void main(String[] args) {
      SimulatedBoard.reset();
      if (args[0].equals("absent")) {
        SimulatedBoard.setCardPresent(false);
      } else {
        SimulatedBoard.setNextOpenStatus(Integer.parseInt(args[1]));
      }
      Scenario.section("open");
      TV1_Native.nativeTV1_Open(0, 25);
      Scenario.section("the process survived the open");
    }
  }
}
