package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/** What programming, reading back and typing a PE print. */
class ConfigurationMessagesTest {
  private static final String INITIALIZED = BoardUpMessagesTest.INITIALIZED;
  private static final String WAITED = "Waited [0-9]+ bus cycles for readback to complete\\.\n";

  private static ChildJvm.Result child;
  private static String x1Bit, x0Hex, missing;

  @BeforeAll
  static void runScenario() throws Exception {
    x1Bit = Work.bitstream("x1", 90, "bit", true).toString();
    x0Hex = Work.bitstream("x0", 91, "hex", false).toString();
    missing = Work.directory("files").resolve("absent.bit").toString();
    child = ChildJvm.run(Messages.class, x1Bit, x0Hex, missing);
    child.assertExit(0);
    child.assertChecks("X1 configured", "X0 configured", "X1 failed", "X1 un-configured");
  }

  @Test
  void programX1FromABitFileWithHeader() {
    assertEquals("Read 421681 bits from file '" + x1Bit + "'.\n"
        + "Interpreting configuration '" + x1Bit + "' as a byte-stream...\n"
        + "Loading configuration '" + x1Bit + "' to X1 (421681 bits) ==> Success -- DONE is asserted.\n"
        + INITIALIZED, child.out("x1 bit"));
    assertEquals("", child.err("x1 bit"));
  }

  @Test
  void programX0FromAHexFile() {
    assertEquals("Read 240624 bits from file '" + x0Hex + "'.\n"
        + "Interpreting configuration '" + x0Hex + "' as a byte-stream...\n"
        + "Loading configuration '" + x0Hex + "' to X0 (240624 bits) ==> Success -- DONE is asserted.\n"
        + INITIALIZED, child.out("x0 hex"));
    assertEquals("", child.err("x0 hex"));
  }

  @Test
  void anX0StreamInX1() {
    assertEquals("Read 240624 bits from file '" + x0Hex + "'.\n"
        + "Interpreting configuration '" + x0Hex + "' as a byte-stream...\n"
        + "** WARNING:  Bitstream " + x0Hex + " contains 1924992 bits of configuration data; 3373448 bits are\n"
        + "             expected for PE X1, because it is a Xilinx XC40150XV part.\n"
        + "Loading configuration '" + x0Hex + "' to X1 (240624 bits) ==> \n"
        + "** Configuration failed!!  DONE is not asserted!\n"
        + INITIALIZED, child.out("x0 in x1"));
  }

  @Test
  void aMissingFileUnconfigures() {
    assertEquals("readBitFile: Couldn't open file '" + missing + "'\n"
        + "Read 0 bits from file '" + missing + "'.\n"
        + "Un-configuring PE X1\n"
        + INITIALIZED, child.out("missing"));
  }

  @Test
  void readbackOfAConfiguredPe() {
    assertMatches(WAITED, child.out("x1 readback"));
    assertMatches(WAITED, child.out("x1 type"));
  }

  @Test
  void readbackOfAPeWithoutConfiguration() {
    assertMatches(WAITED + "JNI: <WARNING> preamble length was set to 6\n", child.out("x2 readback"));
    assertMatches(WAITED + "JNI: bad preable length of readback data\n", child.out("x2 type"));
    assertEquals("", child.err("x2 readback") + child.err("x2 type"));
  }

  private static void assertMatches(String regex, String text) {
    assertTrue(text.matches(regex), "expected /" + regex + "/, got:\n" + text);
  }

  /** The child. */
  static final class Messages {
    public static void main(String[] args) {
      String x1Bit = args[0], x0Hex = args[1], missing = args[2];
      SimulatedBoard.reset();
      TV1_Native.nativeTV1_Open(0, 25);
      Scenario.section("x1 bit");
      TV1_Native.nativeTV1_ProgramPe(1, x1Bit);
      Scenario.check(SimulatedBoard.isConfigured(1), "X1 configured");
      Scenario.section("x0 hex");
      TV1_Native.nativeTV1_ProgramPe(0, x0Hex);
      Scenario.check(SimulatedBoard.isConfigured(0), "X0 configured");
      Scenario.section("x1 readback");
      TV1_Native.nativeReadBackPE(1, new byte[100]);
      Scenario.section("x1 type");
      TV1_Native.nativePEType(1, new OnBoard.TypeRecorder());
      Scenario.section("x2 readback");
      TV1_Native.nativeReadBackPE(2, new byte[100]);
      Scenario.section("x2 type");
      TV1_Native.nativePEType(2, new OnBoard.TypeRecorder());
      Scenario.section("x0 in x1");
      TV1_Native.nativeTV1_ProgramPe(1, x0Hex);
      Scenario.check(!SimulatedBoard.isConfigured(1), "X1 failed");
      Scenario.section("x1 again");
      TV1_Native.nativeTV1_ProgramPe(1, x1Bit);
      Scenario.section("missing");
      TV1_Native.nativeTV1_ProgramPe(1, missing);
      Scenario.check(!SimulatedBoard.isConfigured(1), "X1 un-configured");
      Scenario.section("close");
      TV1_Native.nativeTV1_Close();
    }
  }
}
