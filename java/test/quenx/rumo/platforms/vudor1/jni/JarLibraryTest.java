package quenx.rumo.platforms.vudor1.jni;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.NativeLibrary;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The copy of the library that javatv1.jar carries, for the JVM that runs the tests: with no
 * javatv1 on java.library.path, a JVM of this build's platform (a 32-bit one for the i386
 * build) finds the build's library in the jar under the name it looks for, and works the board
 * with it.
 */
class JarLibraryTest {
  @Test
  void theJarCarriesTheLibraryForTheRunningJvm() throws IOException {
    Path empty = Work.directory("no-library");
    try (var files = Files.list(empty)) {
      if (files.findAny().isPresent()) throw new IllegalStateException(empty + " is not empty");
    }
    ChildJvm.Result child = ChildJvm.run(List.of("-Djava.library.path=" + empty), FromJarOnly.class);
    child.assertExit(0);
    child.assertChecks("loaded from the jar's copy", "the board answers");
  }

  static final class FromJarOnly {
    public static void main(String[] args) {
      NativeLibrary.load();
      String source = NativeLibrary.source();
      Scenario.check(source != null && source.endsWith("/" + System.mapLibraryName(NativeLibrary.NAME)),
          "loaded from the jar's copy");
      SimulatedBoard.reset();
      Scenario.check(SimulatedBoard.clockFrequency() == 0.0 && SimulatedBoard.cyclesStepped() == 0L
          && !SimulatedBoard.isConfigured(1), "the board answers");
    }
  }
}
