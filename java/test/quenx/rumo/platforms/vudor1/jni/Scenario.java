package quenx.rumo.platforms.vudor1.jni;

import java.io.PrintStream;

/**
 * The child's side of {@link ChildJvm}: section markers and check lines. Kept apart from JUnit,
 * which is not on the child's class path.
 */
final class Scenario {
  static final String MARK = "@@ ";
  static final String CHECK_OK = "CHECK ok ";
  static final String CHECK_FAILED = "CHECK FAILED ";

  private Scenario() {}

  /** Starts a section on both streams. */
  static void section(String name) {
    mark(System.out, name);
    mark(System.err, name);
  }

  /** A result only the child can see, reported on standard output. */
  static void check(boolean ok, String what) {
    System.out.print((ok ? CHECK_OK : CHECK_FAILED) + what + "\n");
    System.out.flush();
  }

  private static void mark(PrintStream stream, String name) {
    stream.print(MARK + name + "\n");
    stream.flush();
  }
}
