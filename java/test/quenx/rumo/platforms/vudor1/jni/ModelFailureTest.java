package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.platform.console.ConsoleLauncher;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * A Verilog design that fails (a combinational loop through an input that never settles, and
 * $stop) in the JUnit run of a child JVM, as a user's test suite would meet it: the run ends on
 * its own with exit status 0 and its report written, and its log holds the failure with the PE's
 * name. The design is sim/verilator/failing.v, found in the folder of the property
 * vudor1.testmodels; skipped where the build had no verilator or makes no test models.
 */
class ModelFailureTest {
  private static final String[] JNI_COMPLAINTS = {
    "WARNING in native method", "FATAL ERROR in native method", "WARNING: JNI local refs",
    "Warning: Calling other JNI"
  };

  static Path failingModel() {
    return Paths.get(System.getProperty("vudor1.testmodels", ""), "libvudor1_failing.so");
  }

  @Test
  void aFailingDesignEndsNeitherTheJvmNorItsJUnitRun() throws Exception {
    assumeFalse(System.getProperty("vudor1.testmodels", "").isEmpty(),
        "this build makes no test models (its C++ tests are off)");
    assumeFalse(!Files.exists(failingModel()) && "1".equals(System.getenv("VUDOR1_NO_VERILATOR")),
        "verilator was not installed: the model was not built");
    Path dir = Work.directory("model-failure");
    Path reports = Files.createDirectories(dir.resolve("reports"));
    Files.deleteIfExists(reports.resolve("TEST-junit-jupiter.xml"));
    Path out = dir.resolve("child.out"), err = dir.resolve("child.err");

    List<String> command = new ArrayList<>(List.of(System.getProperty("vudor1.java"), "-Xcheck:jni",
        "-Djava.library.path=" + System.getProperty("java.library.path")));
    for (String key : System.getProperties().stringPropertyNames()) {
      if (key.startsWith("vudor1.")) command.add("-D" + key + "=" + System.getProperty(key));
    }
    String junit = Paths.get(ConsoleLauncher.class.getProtectionDomain().getCodeSource().getLocation().toURI())
        .toString();
    command.addAll(List.of("-cp", junit + File.pathSeparator + System.getProperty("vudor1.classpath"),
        ConsoleLauncher.class.getName(), "--disable-banner", "--details=none", "--fail-if-no-tests",
        "--include-classname=.*", "--select-class=" + InChild.class.getName(),
        "--reports-dir=" + reports));
    Process child = new ProcessBuilder(command).redirectOutput(out.toFile()).redirectError(err.toFile()).start();
    if (!child.waitFor(5, TimeUnit.MINUTES)) {
      child.destroyForcibly().waitFor();
    }
    String said = "--- standard output ---\n" + Files.readString(out, StandardCharsets.UTF_8)
        + "--- standard error ---\n" + Files.readString(err, StandardCharsets.UTF_8);

    assertEquals(0, child.exitValue(), said);
    for (String complaint : JNI_COMPLAINTS) assertFalse(said.contains(complaint), said);
    String report = Files.readString(reports.resolve("TEST-junit-jupiter.xml"), StandardCharsets.UTF_8);
    assertTrue(Pattern.compile("<testsuite [^>]*tests=\"2\" skipped=\"0\" failures=\"0\" errors=\"0\"")
        .matcher(report).find(), report);
    for (String failure : new String[] {"Input combinational region did not converge\\.", "Verilog \\$stop"}) {
      assertTrue(Pattern.compile("(?m)^SEVERE: X1 model failed: \\S*failing\\.v:\\d+: " + failure + "$")
          .matcher(said).find(), failure + " in the log\n" + said);
    }
  }

  /**
   * What the child's JUnit run holds (its name keeps it out of the scan of the tests): the design
   * in X1 and X2; X1 fails as the host bids it, gets no more edges while X2 goes on, and a reset
   * starts it again.
   */
  static class InChild {
    /** Whether the PE's handshake line 1, which the design turns at each edge, turns at the next. */
    private static boolean beats(Board board, Pe pe) {
      int before = board.handshake(pe) & 2;
      board.step(1);
      return (board.handshake(pe) & 2) != before;
    }

    @ParameterizedTest
    @ValueSource(ints = {1, 2})  // on both handshake lines: the loop, $stop
    void theDesignStopsUntilItsPeIsReset(int lines) {
      SimulatedBoard.reset();
      try (Board board = Board.open(25.0)) {
        board.program(Pe.X0, Work.bitstream("x0", 1, "bit", false));
        board.program(Pe.X1, Work.bitstream("x1", 1, "bit", false));
        board.program(Pe.X2, Work.bitstream("x1", 1, "bit", false));
        for (Pe pe : new Pe[] {Pe.X1, Pe.X2}) {
          assertEquals(0, SimulatedBoard.attachModel(pe.number(), failingModel().toString(), ""));
          board.reset(pe, false);
        }
        assertTrue(beats(board, Pe.X1));
        board.setHandshake(Pe.X1, 3, lines);
        board.step(10);
        board.setHandshake(Pe.X1, 0, 0);
        assertFalse(beats(board, Pe.X1));
        assertTrue(beats(board, Pe.X2));
        board.reset(Pe.X1, true);
        board.reset(Pe.X1, false);
        assertTrue(beats(board, Pe.X1));
      } finally {
        SimulatedBoard.reset();
      }
    }
  }
}
