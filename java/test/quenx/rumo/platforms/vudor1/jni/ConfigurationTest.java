package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/** Programming a PE from Java, reading it back and learning its type. */
class ConfigurationTest extends OnBoard {
  private static final byte FILL = 0x5A;

  static int partBytes(int pe) {
    return pe == X0 ? Work.X0_BYTES : Work.X1_BYTES;
  }

  static String part(int pe) {
    return pe == X0 ? "x0" : "x1";
  }

  static byte[] filled(int length) {
    byte[] b = new byte[length];
    Arrays.fill(b, FILL);
    return b;
  }

  @ParameterizedTest(name = "PE {0} from a {1} file (header {2})")
  @CsvSource({
    "0, bit, false", "0, hex, false", "1, bit, true", "1, hex, false", "2, bit, false", "2, hex, false"
  })
  void programReadBackAndType(int pe, String format, boolean header) {
    int seed = 40 + pe;
    Path file = Work.bitstream(part(pe), seed, format, header);
    TV1_Native.nativeTV1_Open(0, 25);
    assertEquals(0, TV1_Native.nativeTV1_ProgramPe(pe, file.toString()));
    for (int p = X0; p <= X2; ++p) assertEquals(p == pe, SimulatedBoard.isConfigured(p), "DONE of PE " + p);

    // A destination longer than the data: the bytes past it stay as they were.
    byte[] destination = filled(partBytes(pe) + 3);
    assertEquals(0, TV1_Native.nativeReadBackPE(pe, destination));
    assertArrayEquals(ReadbackModel.expected(Work.stream(part(pe), seed), partBytes(pe), filled(destination.length)),
        destination);

    TypeRecorder target = new TypeRecorder();
    assertEquals(0, TV1_Native.nativePEType(pe, target));
    assertEquals(List.of("setByteMirrored(true)", "setPEType(" + (pe == X0 ? 22 : 33) + ")", "setHeaderBits(0)"),
        target.calls);
  }

  @ParameterizedTest(name = "PE {0} without configuration")
  @ValueSource(ints = {0, 1, 2})
  void unconfiguredPe(int pe) {
    TV1_Native.nativeTV1_Open(0, 25);
    for (int length : new int[] {partBytes(pe), 7, 0}) {
      byte[] destination = filled(length);
      assertEquals(0, TV1_Native.nativeReadBackPE(pe, destination));
      assertArrayEquals(ReadbackModel.expected(null, partBytes(pe), filled(length)), destination, "length " + length);
    }
    // No preamble: the type is still reported, and the result says the data was bad.
    TypeRecorder target = new TypeRecorder();
    assertEquals(1, TV1_Native.nativePEType(pe, target));
    assertEquals(List.of("setByteMirrored(true)", "setPEType(" + (pe == X0 ? 22 : 33) + ")", "setHeaderBits(0)"),
        target.calls);
  }

  @Test
  void aConfiguredPeKeepsItsConfigurationWhileOthersAreProgrammed() {
    TV1_Native.nativeTV1_Open(0, 25);
    TV1_Native.nativeTV1_ProgramPe(X2, Work.bitstream("x1", 52, "bit", false).toString());
    TV1_Native.nativeTV1_ProgramPe(X0, Work.bitstream("x0", 50, "hex", false).toString());
    assertTrue(SimulatedBoard.isConfigured(X0) && SimulatedBoard.isConfigured(X2));
    byte[] destination = new byte[4096];
    TV1_Native.nativeReadBackPE(X2, destination);
    assertArrayEquals(ReadbackModel.expected(Work.stream("x1", 52), Work.X1_BYTES, new byte[4096]), destination);
  }

  static Stream<Arguments> wrongStreams() {
    return Stream.of(
        Arguments.of(X1, Work.bitstream("x0", 60, "bit", false)),
        Arguments.of(X0, Work.bitstream("x1", 61, "hex", false)),
        Arguments.of(X1, Work.bitstream("x1", 62, "bit", false, "--bits", "1000000")),
        Arguments.of(X2, Work.bitstream("x1", 63, "bit", true, "--length-count", "3373440")));
  }

  @ParameterizedTest(name = "PE {0} refuses {1}")
  @MethodSource("wrongStreams")
  void wrongStreamLeavesThePeUnconfigured(int pe, Path file) {
    TV1_Native.nativeTV1_Open(0, 25);
    assertEquals(0, TV1_Native.nativeTV1_ProgramPe(pe, file.toString()));
    assertFalse(SimulatedBoard.isConfigured(pe));
  }

  static Stream<Arguments> paths() throws IOException {
    Path dir = Work.directory("paths");
    String longest = "n".repeat(255);  // the most the library takes
    Stream<Arguments> cases = Stream.of(
        // refused before anything reaches the board: the configuration stays
        Arguments.of("null", null, true),
        // read and found wanting, or too long to be read: the PE is un-configured
        Arguments.of("256 characters", longest + "x", false),
        Arguments.of("300 characters", "/" + "p".repeat(299), false),
        Arguments.of("255 characters", longest, false),
        Arguments.of("empty", "", false),
        Arguments.of("missing", dir.resolve("missing.bit").toString(), false),
        Arguments.of("missing hex", dir.resolve("missing.hex").toString(), false),
        Arguments.of("directory", dir.toString(), false),
        Arguments.of("directory named hex", Files.createDirectories(dir.resolve("d.hex")).toString(), false),
        Arguments.of("text", Work.textFile("notes.bit", "no marker in here\n").toString(), false),
        Arguments.of("hex text", Work.textFile("upper.hex", "FF20FFFF").toString(), false));
    // A path that is not ASCII is still a path; this JVM can name such a file only under a UTF-8
    // locale (the tests run under one).
    try {
      Path utf8 = dir.resolve("Ünïcödé-Ordner-x1.bit");
      Files.copy(Work.bitstream("x1", 70, "bit", false), utf8, StandardCopyOption.REPLACE_EXISTING);
      return Stream.concat(cases, Stream.of(Arguments.of("non-ASCII", utf8.toString(), true)));
    } catch (InvalidPathException e) {
      return cases;
    }
  }

  @ParameterizedTest(name = "{0} path")
  @MethodSource("paths")
  void programWithPath(String what, String path, boolean configuredAfter) {
    TV1_Native.nativeTV1_Open(0, 25);
    if (path == null || !path.contains("Ünïcödé")) {
      TV1_Native.nativeTV1_ProgramPe(X1, Work.bitstream("x1", 71, "bit", false).toString());
      assertTrue(SimulatedBoard.isConfigured(X1));
    }
    assertEquals(0, TV1_Native.nativeTV1_ProgramPe(X1, path));
    assertEquals(configuredAfter, SimulatedBoard.isConfigured(X1));
  }

  @Test
  void readBackDestinations() {
    TV1_Native.nativeTV1_Open(0, 25);
    assertEquals(1, TV1_Native.nativeReadBackPE(X1, null));
    byte[] empty = {};
    assertEquals(0, TV1_Native.nativeReadBackPE(X1, empty));
  }

  /** Targets that lack a callback, or whose callbacks throw. */
  static final class NoHeaderBits {
    final TypeRecorder calls = new TypeRecorder();

    public void setPEType(int type) {
      calls.setPEType(type);
    }

    public void setByteMirrored(boolean mirrored) {
      calls.setByteMirrored(mirrored);
    }
  }

  static final class WrongSignature {
    final TypeRecorder calls = new TypeRecorder();

    public void setPEType(long type) {
      calls.calls.add("setPEType(long)");
    }

    public void setByteMirrored(boolean mirrored) {
      calls.setByteMirrored(mirrored);
    }

    public void setHeaderBits(int bits) {
      calls.setHeaderBits(bits);
    }
  }

  static final class Throws {
    final TypeRecorder calls = new TypeRecorder();
    private final String which;

    Throws(String which) {
      this.which = which;
    }

    public void setPEType(int type) {
      calls.setPEType(type);
      if (which.equals("setPEType")) throw new IllegalStateException("setPEType refuses");
    }

    public void setByteMirrored(boolean mirrored) {
      calls.setByteMirrored(mirrored);
      if (which.equals("setByteMirrored")) throw new IllegalStateException("setByteMirrored refuses");
    }

    public void setHeaderBits(int bits) {
      calls.setHeaderBits(bits);
      if (which.equals("setHeaderBits")) throw new Error("setHeaderBits refuses");
    }
  }

  @Test
  void peTypeTargets() {
    TV1_Native.nativeTV1_Open(0, 25);
    TV1_Native.nativeTV1_ProgramPe(X1, Work.bitstream("x1", 80, "bit", false).toString());

    assertEquals(1, TV1_Native.nativePEType(X1, null));
    assertEquals(1, TV1_Native.nativePEType(X1, "a String has none of the callbacks"));
    NoHeaderBits noHeaderBits = new NoHeaderBits();
    assertEquals(1, TV1_Native.nativePEType(X1, noHeaderBits));
    assertEquals(List.of(), noHeaderBits.calls.calls, "no callback when one is missing");
    WrongSignature wrongSignature = new WrongSignature();
    assertEquals(1, TV1_Native.nativePEType(X1, wrongSignature));
    assertEquals(List.of(), wrongSignature.calls.calls, "no callback when one has the wrong signature");

    // A callback that throws ends the callbacks; its own exception reaches the caller.
    String[][] made = {
      {"setByteMirrored", "setByteMirrored(true)"},
      {"setPEType", "setByteMirrored(true)", "setPEType(33)"},
      {"setHeaderBits", "setByteMirrored(true)", "setPEType(33)", "setHeaderBits(0)"},
    };
    for (String[] row : made) {
      Throws target = new Throws(row[0]);
      Throwable thrown = assertThrows(Throwable.class, () -> TV1_Native.nativePEType(X1, target), row[0]);
      assertEquals(row[0] + " refuses", thrown.getMessage());
      assertEquals(List.of(row).subList(1, row.length), target.calls.calls, row[0]);
    }

    // The board and the JVM carry on.
    TypeRecorder target = new TypeRecorder();
    assertEquals(0, TV1_Native.nativePEType(X1, target));
    assertEquals(3, target.calls.size());
  }
}
