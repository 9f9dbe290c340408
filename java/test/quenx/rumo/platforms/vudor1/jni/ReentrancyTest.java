package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * PE-type callbacks that call natives on the thread that is inside nativePEType: natives that use
 * the board, and Close (and Open) of the board the outer call is working on. In a child JVM:
 * a lock that is not re-entrant hangs it, a freed board touched afterwards may crash it.
 */
@Tag("threads")
@Timeout(value = 5, unit = TimeUnit.MINUTES)
class ReentrancyTest {
  static final int X1 = 1;
  static final String[] CALLBACKS = {"setByteMirrored", "setPEType", "setHeaderBits"};
  static final long ITEM = 0x1122334455667788L;
  static final int[] WORDS = {11, 22, 33, 44};

  private static ChildJvm.Result child;

  @BeforeAll
  static void runScenario() {
    child = ThreadSafetyTest.runChild(Callbacks.class, Work.bitstream("x1", 130, "bit", false).toString());
    ThreadSafetyTest.assertEnded(child, 0, "callbacks that call natives");
  }

  @Test
  void callbacksUseTheBoard() {
    child.assertChecks("natives called from each callback worked on the open board",
        "nativePEType with re-entrant callbacks returned 0 after its three callbacks");
  }

  @ParameterizedTest(name = "{0} closes the board")
  @ValueSource(strings = {"setByteMirrored", "setPEType", "setHeaderBits"})
  void aCallbackClosesTheBoard(String callback) {
    child.assertChecks(callback + " closing: nativePEType made its three callbacks and returned 0",
        callback + " closing: no board is open afterwards");
    assertEquals(BoardUpMessagesTest.CLOSED, child.out(callback + " closes"), "the board is closed once, in the callback");
    assertEquals("", child.out(callback + " after closing"), "the outer call prints nothing after the Close");
    assertTrue(child.err(callback + " no board").matches("JNI: nativeTV1_GetFifoFlags: [^\n]*no board is open[^\n]*\n"),
        "a native after nativePEType returned finds no board\n" + child);
  }

  @Test
  void aCallbackOpensANewBoard() {
    child.assertChecks("reopening: nativePEType made its three callbacks and returned 0", "reopening: the new board works");
    assertEquals(BoardUpMessagesTest.CLOSED + BoardUpMessagesTest.OPENED, child.out("setPEType reopens"),
        "Open in the callback closes the board the outer call used, then opens a new one");
    assertEquals(BoardUpMessagesTest.BANNER, child.err("setPEType reopens"), "no other device handle open");
    assertEquals(BoardUpMessagesTest.CLOSED, child.out("close the new board"));
  }

  /** Calls natives from its callbacks, or closes or reopens the board in one of them. */
  static final class Target {
    final String closeIn, reopenIn;
    final List<String> calls = new ArrayList<>();
    final List<String> wrong = new ArrayList<>();

    Target(String closeIn, String reopenIn) {
      this.closeIn = closeIn;
      this.reopenIn = reopenIn;
    }

    private void called(String name) {
      calls.add(name);
      if (name.equals(closeIn)) {
        Scenario.section(name + " closes");
        TV1_Native.nativeTV1_Close();
        Scenario.section(name + " after closing");
      } else if (name.equals(reopenIn)) {
        Scenario.section(name + " reopens");
        TV1_Native.nativeTV1_Open(0, 25);
        Scenario.section(name + " after reopening");
      } else if (closeIn == null && reopenIn == null) {
        useTheBoard(name);
      }
    }

    private void useTheBoard(String name) {
      switch (name) {
        case "setByteMirrored":
          if (TV1_Native.nativeTV1_GetFifoFlags(0) != 1) wrong.add(name + ": FIFO A0 is not empty");
          TV1_Native.nativeTV1_Set_Hdsk(X1, 3, 2);
          if (TV1_Native.nativeTV1_Get_Hdsk_Mask(X1) != 3) wrong.add(name + ": the handshake mask did not stick");
          break;
        case "setPEType":
          int[] got = TV1_Native.nativeTV1_ReadMem_intarray(X1, 0, 0, WORDS.length);
          if (!Arrays.equals(WORDS, got)) wrong.add(name + ": read " + Arrays.toString(got));
          break;
        default:
          TV1_Native.nativeTV1_LoadFifo(0, 1, new long[] {ITEM});
          long[] back = TV1_Native.nativeTV1_DumpFifo(0, 1);
          if (back == null || back[0] != ITEM) wrong.add(name + ": the FIFO item did not come back");
          break;
      }
    }

    public void setByteMirrored(boolean mirrored) {
      called("setByteMirrored");
    }

    public void setPEType(int type) {
      called("setPEType");
    }

    public void setHeaderBits(int bits) {
      called("setHeaderBits");
    }
  }

  /** The child. */
  static final class Callbacks {
    public static void main(String[] args) {
      Watchdog.start("re-entrant callbacks", ThreadSafetyTest.WATCHDOG_SECONDS);
      SimulatedBoard.reset();
      TV1_Native.nativeTV1_Open(0, 25);
      TV1_Native.nativeTV1_ProgramPe(X1, args[0]);
      TV1_Native.nativeTV1_WriteMem(X1, 0, 0, WORDS.length, WORDS);
      Target uses = new Target(null, null);
      int result = TV1_Native.nativePEType(X1, uses);
      for (String w : uses.wrong) System.out.print("WRONG " + w + "\n");
      Scenario.check(uses.wrong.isEmpty(), "natives called from each callback worked on the open board");
      Scenario.check(result == 0 && uses.calls.size() == 3,
          "nativePEType with re-entrant callbacks returned 0 after its three callbacks");
      TV1_Native.nativeTV1_Close();

      for (String callback : CALLBACKS) {
        TV1_Native.nativeTV1_Open(0, 25);
        Target closes = new Target(callback, null);
        result = TV1_Native.nativePEType(X1, closes);
        Scenario.check(result == 0 && closes.calls.size() == 3,
            callback + " closing: nativePEType made its three callbacks and returned 0");
        Scenario.section(callback + " no board");
        Scenario.check(TV1_Native.nativeTV1_GetFifoFlags(0) == 0, callback + " closing: no board is open afterwards");
        Scenario.section(callback + " done");
      }

      TV1_Native.nativeTV1_Open(0, 25);
      Target reopens = new Target(null, "setPEType");
      result = TV1_Native.nativePEType(X1, reopens);
      Scenario.check(result == 0 && reopens.calls.size() == 3,
          "reopening: nativePEType made its three callbacks and returned 0");
      Scenario.check(TV1_Native.nativeTV1_GetFifoFlags(0) == 1, "reopening: the new board works");
      Scenario.section("close the new board");
      TV1_Native.nativeTV1_Close();
    }
  }
}
