package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.ServerSocketChannel;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.time.Duration;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The path nativeTV1_ProgramPe receives names the file that Java's own file API names, and only a
 * regular file is read: the open never waits.
 */
class BitstreamPathsTest extends OnBoard {
  private static final Duration BOUND = Duration.ofSeconds(120);

  /** A copy of an X1 bitstream under the given name, in the work directory. */
  static Path copyNamed(String name, int seed, String format) throws IOException {
    Path file = Work.directory("named").resolve(name);
    Files.copy(Work.bitstream("x1", seed, format, false), file, StandardCopyOption.REPLACE_EXISTING);
    return file;
  }

  @ParameterizedTest(name = "{0}")
  @CsvSource({"emoji, x1-\uD83D\uDE00.bit, bit", "accent, acc\u00E9nt-x1.hex, hex",
      "CJK and emoji, \u65E5\u672C-\uD83C\uDF38.hex, hex"})
  void aFileNamedOutsideAsciiIsProgrammed(String what, String name, String format) {
    assertTimeoutPreemptively(BOUND, () -> {
      Path file = copyNamed(name, 120, format);
      TV1_Native.nativeTV1_Open(0, 25);
      assertEquals(0, TV1_Native.nativeTV1_ProgramPe(X1, file.toString()));
      assertTrue(SimulatedBoard.isConfigured(X1), "DONE of X1 after programming " + file);
    });
  }

  /**
   * Names no file can have take the route of a file that cannot be read: the reason, the reader's
   * message, and the PE un-configured; the file before a NUL is not read.
   */
  @Test
  void aNameNoFileCanHaveIsAFileThatCannotBeRead() throws IOException {
    String beforeNul = Work.textFile("nul-ahead.bit", "no marker in here\n").toString();
    String good = copyNamed("x1-plain.bit", 121, "bit").toString();
    String output = assertTimeoutPreemptively(BOUND, () -> PipedChildJvm.run(Map.of(), NamesChild.class,
        good, Work.directory("named").toString(), beforeNul));
    String[] reasons = {
      "holds an unpaired surrogate, which no file name can hold",
      "holds a NUL character",
      "takes \\d+ bytes as a file name, more than the 255 that fit",
    };
    StringBuilder expected = new StringBuilder("(?s)");
    for (String reason : reasons) {
      expected.append(".*-- bad\nJNI: nativeTV1_ProgramPe: the bitstream path ").append(reason)
          .append("; the file cannot be read\\.\nreadBitFile: Couldn't open file '[^\n]*'\n")
          .append("Read 0 bits from file '[^\n]*'\\.\n.*configured true false\n");
    }
    assertTrue(output.matches(expected + ".*"), "merged output of the child:\n" + output);
    assertTrue(!output.contains("start-byte marker"), "the file before the NUL was read:\n" + output);
  }

  /**
   * Programs X1 from a good file (its first argument), then from a bad name, for each bad name,
   * saying whether X1 held a configuration before and after. The names (no command line carries
   * them) are made of a directory and the file before the NUL.
   */
  static final class NamesChild {
    public static void main(String[] args) {
      String[] names = {args[1] + "/x1-\uD800.bit", args[2] + "\u0000.bit", args[1] + "/" + "n".repeat(256)};
      SimulatedBoard.reset();
      TV1_Native.nativeTV1_Open(0, 25);
      for (String name : names) {
        TV1_Native.nativeTV1_ProgramPe(X1, args[0]);
        boolean before = SimulatedBoard.isConfigured(X1);
        System.out.print("-- bad\n");
        System.out.flush();
        TV1_Native.nativeTV1_ProgramPe(X1, name);
        System.out.print("configured " + before + " " + SimulatedBoard.isConfigured(X1) + "\n");
        System.out.flush();
      }
      TV1_Native.nativeTV1_Close();
    }
  }

  /**
   * Where the file system's encoding is not UTF-8 (the C locale: ASCII), a name it cannot hold is
   * taken as its UTF-8, which names a file of that name in UTF-8 there, though Java's own file API
   * cannot name it.
   */
  @Test
  void aNameTheFileSystemsEncodingCannotHoldIsItsUtf8() throws IOException {
    Path named = copyNamed(JnuChild.NAME, 122, "bit");
    String ascii = copyNamed("x1-jnu.bit", 122, "bit").toString();
    String output = assertTimeoutPreemptively(BOUND,
        () -> PipedChildJvm.run(Map.of("LC_ALL", "C"), JnuChild.class, named.getParent().toString(), ascii));
    assumeTrue(!output.contains("encoding UTF-8\n"), "the C locale's file names are UTF-8 here");
    String expected = "(?s).*\n-- named\njava: cannot name it\n.*==> Success -- DONE is asserted\\.\n.*"
        + "configured true\n-- ascii\n.*==> Success -- DONE is asserted\\.\n.*configured true\n.*";
    assertTrue(output.matches(expected), "merged output of the child:\n" + output);
  }

  /** The child in the C locale. */
  static final class JnuChild {
    static final String NAME = "acc\u00E9nt-jnu-x1.bit";

    public static void main(String[] args) {
      String directory = args[0], ascii = args[1];
      String name = directory + "/" + NAME;
      System.out.print("encoding " + System.getProperty("sun.jnu.encoding") + "\n");
      SimulatedBoard.reset();
      TV1_Native.nativeTV1_Open(0, 25);
      System.out.print("-- named\n");
      try {
        System.out.print("java: names it, exists " + Files.exists(Path.of(name)) + "\n");
      } catch (InvalidPathException e) {
        System.out.print("java: cannot name it\n");
      }
      System.out.flush();
      TV1_Native.nativeTV1_ProgramPe(X1, name);
      System.out.print("configured " + SimulatedBoard.isConfigured(X1) + "\n-- ascii\n");
      System.out.flush();
      TV1_Native.nativeTV1_ProgramPe(X1, ascii);
      System.out.print("configured " + SimulatedBoard.isConfigured(X1) + "\n");
      TV1_Native.nativeTV1_Close();
    }
  }

  /** A named pipe without a writer, a listening socket and a device: each refused at once. */
  @Test
  void aPipeASocketAndADeviceAreRefusedAtOnce() throws Exception {
    Path dir = Work.directory("special");
    Path fifo = dir.resolve("waiting.bit");
    Path socket = dir.resolve("listening.bit");
    Files.deleteIfExists(fifo);
    Files.deleteIfExists(socket);
    assertEquals(0, new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start().waitFor(), "mkfifo");
    String[] paths = {fifo.toString(), socket.toString(), "/dev/zero"};
    try (ServerSocketChannel server = ServerSocketChannel.open(StandardProtocolFamily.UNIX)) {
      server.bind(UnixDomainSocketAddress.of(socket));
      ChildJvm.Result child = assertTimeoutPreemptively(BOUND, () -> ChildJvm.run(SpecialChild.class, paths));
      child.assertExit(0);
      for (String path : paths) {
        child.assertChecks("at once: " + path);
        String refused = "readBitFile: Couldn't open file '" + path + "'\nRead 0 bits from file '" + path + "'.\n";
        assertTrue(child.out(path).startsWith(refused), path + " printed:\n" + child.out(path));
      }
    } finally {
      Files.deleteIfExists(fifo);
      Files.deleteIfExists(socket);
    }
  }

  /** The child: programs X1 from each path it is given, timing each call. */
  static final class SpecialChild {
    public static void main(String[] args) {
      // Ends the child should an open hang, which no interrupt can free.
      Thread watchdog = new Thread(() -> {
        try {
          Thread.sleep(30_000);
        } catch (InterruptedException e) {
          return;
        }
        Scenario.check(false, "the child ended by its watchdog");
        Runtime.getRuntime().halt(3);
      });
      watchdog.setDaemon(true);
      watchdog.start();
      SimulatedBoard.reset();
      TV1_Native.nativeTV1_Open(0, 25);
      for (String path : args) {
        Scenario.section(path);
        long start = System.nanoTime();
        TV1_Native.nativeTV1_ProgramPe(X1, path);
        Scenario.check(System.nanoTime() - start < 1_000_000_000L, "at once: " + path);
      }
      Scenario.section("end");
      TV1_Native.nativeTV1_Close();
    }
  }
}
