package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/** The demo, run as a user runs it: its own JVM, its own bitstreams, exit code and summary. */
class DemoTest {
  @Test
  void demoRunsCleanly() throws Exception {
    String work = Work.directory("demo").toString();
    ChildJvm.Result result = ChildJvm.run(Class.forName("quenx.rumo.platforms.vudor1.demo.Demo"), work);
    result.assertExit(0);
    String[] lines = result.stdout.split("\n");
    String last = lines[lines.length - 1];
    assertTrue(Pattern.matches("Demo finished: all [1-9][0-9]* checks passed\\.", last), "summary line: " + last);
    assertFalse(result.stdout.contains("  FAIL  "), result.toString());
  }
}
