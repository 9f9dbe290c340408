package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.Map;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The callbacks of nativePEType as a program with piped output sees them: the library's messages
 * come before what the callbacks print, on either stream, and a callback's own exception reaches
 * the caller of nativePEType.
 */
class PeTypeCallbackTest {
  private static final String WAITED = "Waited [0-9]+ bus cycles for readback to complete\\.\n";
  private static final String BAD_PREAMBLE = "JNI: bad preable length of readback data\n";

  @Test
  void messagesComeFirstAndTheCallbacksExceptionReachesTheCaller() {
    String output = assertTimeoutPreemptively(Duration.ofSeconds(180), () -> PipedChildJvm.run(Map.of(), Child.class));
    String expected = "(?s).*\n-- throws\n" + WAITED + BAD_PREAMBLE
        + "err setByteMirrored\\(true\\)\nout setPEType\\(33\\)\n"
        + "caught setPEType refuses, the callback's own\n"
        + "-- afterwards\n" + WAITED + BAD_PREAMBLE
        + "err setByteMirrored\\(true\\)\nout setPEType\\(22\\)\nout setHeaderBits\\(0\\)\n"
        + "result 1\n-- end\n.*";
    assertTrue(output.matches(expected), "merged output of the child:\n" + output);
  }

  /** A target that says each callback, on standard error or standard output, and may throw. */
  static final class Loud {
    private final String throwing;
    RuntimeException thrown;

    Loud(String throwing) {
      this.throwing = throwing;
    }

    private void say(java.io.PrintStream stream, String name, String call) {
      stream.print((stream == System.err ? "err " : "out ") + call + "\n");
      stream.flush();
      if (name.equals(throwing)) {
        thrown = new IllegalStateException(name + " refuses");
        throw thrown;
      }
    }

    public void setByteMirrored(boolean mirrored) {
      say(System.err, "setByteMirrored", "setByteMirrored(" + mirrored + ")");
    }

    public void setPEType(int type) {
      say(System.out, "setPEType", "setPEType(" + type + ")");
    }

    public void setHeaderBits(int bits) {
      say(System.out, "setHeaderBits", "setHeaderBits(" + bits + ")");
    }
  }

  /** The child: PE types of unconfigured PEs, whose readback has no preamble. */
  static final class Child {
    public static void main(String[] args) {
      SimulatedBoard.reset();
      TV1_Native.nativeTV1_Open(0, 25);
      System.out.print("-- throws\n");
      System.out.flush();
      Loud target = new Loud("setPEType");
      try {
        System.out.print("result " + TV1_Native.nativePEType(1, target) + "\n");
      } catch (IllegalStateException e) {
        System.out.print("caught " + e.getMessage() + (e == target.thrown ? ", the callback's own" : "") + "\n");
      }
      System.out.print("-- afterwards\n");
      System.out.flush();
      System.out.print("result " + TV1_Native.nativePEType(0, new Loud("")) + "\n");
      System.out.print("-- end\n");
      System.out.flush();
      TV1_Native.nativeTV1_Close();
    }
  }
}
