package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedWriter;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The library's own end of the process (a board that cannot be opened) keeps what Java holds:
 * shutdown hooks run, a file written through a BufferedWriter and closed by a hook is complete,
 * and a hook that calls natives finds no board and does not hang. Exit code and messages are
 * those of the failed open.
 */
@Tag("threads")
@Timeout(value = 5, unit = TimeUnit.MINUTES)
class ExitTest {
  static final String LOG = "written before the open\nwritten by the hook\n";
  static final String HOOK = "hook: started\nhook: flags 0, 0 words, Close 0\nhook: done\n";
  static final String NO_BOARD = "JNI: %s: [^\n]*no board is open[^\n]*\n";

  static Stream<Arguments> failedOpens() {
    String absent = "In OpenBoard()\n* ERROR *  Unable to open device: (2) returned from CreateFile\n";
    return Stream.of(
        Arguments.of("card absent", absent, ""),
        Arguments.of("driver refuses", "In OpenBoard()\nDevice found, handle open.\nBoard closed.\n",
            "* ERROR *  All VUDOR1 handles are being used.  Exiting.\n"),
        // An open board is closed first; then the new one cannot be opened.
        Arguments.of("card absent over an open board", BoardUpMessagesTest.CLOSED + absent, ""));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("failedOpens")
  void theLibrarysExitRunsShutdownHooks(String how, String out, String err) throws IOException {
    Path log = Work.directory("exit").resolve(how.replace(' ', '-') + ".log");
    Files.deleteIfExists(log);
    ChildJvm.Result child = ThreadSafetyTest.runChild(ExitDuringOpen.class, how, log.toString());
    ThreadSafetyTest.assertEnded(child, 1, how + ": the library's exit with a shutdown hook that calls natives");
    assertEquals(out + HOOK, child.out("open"),
        "the library's messages, then the shutdown hook's (a missing hook means the JVM's exit was bypassed)");
    String hookErr = String.format(NO_BOARD, "nativeTV1_GetFifoFlags") + String.format(NO_BOARD, "nativeTV1_ReadMem_intarray");
    assertTrue(child.err("open").matches(Pattern.quote(err) + hookErr),
        "standard error: the library's messages, then the hook's natives finding no board\n" + child);
    assertEquals(LOG, read(log), "the file that the hook closed holds all that was written to it");
  }

  /** The library's grace for Java's exit, and what a JVM may take beyond it to end. */
  static final int GRACE_SECONDS = 5, MARGIN_SECONDS = 25;

  /**
   * Where System.exit cannot end the VM (it is shutting down already, or a hook waits for a
   * monitor the exiting thread holds), the process still ends with code 1 within the grace: the
   * child's watchdog ends it with another code after the grace and the margin.
   */
  @ParameterizedTest(name = "{0}")
  @ValueSource(strings = {"open in a shutdown hook", "open holding a hook's monitor"})
  void theLibrarysExitNeverHangs(String how) {
    ChildJvm.Result child = ThreadSafetyTest.runChild(ExitThatCannotWait.class, how);
    ThreadSafetyTest.assertEnded(child, 1, how + ": the library's exit, bounded in time");
    assertTrue(child.stdout.contains("Unable to open device"), "the failed open's message\n" + child);
  }

  /** The child of theLibrarysExitNeverHangs. */
  static final class ExitThatCannotWait {
    public static void main(String[] args) {
      String how = args[0];
      Watchdog.start("the library's exit (" + how + ")", GRACE_SECONDS + MARGIN_SECONDS);
      SimulatedBoard.reset();
      SimulatedBoard.setCardPresent(false);
      Object monitor = new Object();
      if (how.equals("open in a shutdown hook")) {
        Runtime.getRuntime().addShutdownHook(new Thread(() -> TV1_Native.nativeTV1_Open(0, 25), "hook"));
        return;  // the VM shuts down, and the hook opens
      }
      Runtime.getRuntime().addShutdownHook(new Thread(() -> {
        synchronized (monitor) {
          System.out.println("hook: has the monitor");
        }
      }, "hook"));
      synchronized (monitor) {
        TV1_Native.nativeTV1_Open(0, 25);
      }
    }
  }

  private static String read(Path file) {
    try {
      return Files.exists(file) ? Files.readString(file, StandardCharsets.UTF_8) : "(no file)";
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /** The child: a buffered log and a hook that closes it, then an open that must fail. */
  static final class ExitDuringOpen {
    public static void main(String[] args) throws IOException {
      String how = args[0];
      Watchdog.start("the library's exit (" + how + ")", ThreadSafetyTest.WATCHDOG_SECONDS);
      BufferedWriter log = Files.newBufferedWriter(Path.of(args[1]), StandardCharsets.UTF_8);
      log.write("written before the open\n");  // stays in the writer's buffer
      Runtime.getRuntime().addShutdownHook(new Thread(() -> {
        say("hook: started");
        int flags = TV1_Native.nativeTV1_GetFifoFlags(0);
        int words = TV1_Native.nativeTV1_ReadMem_intarray(1, 0, 0, 4).length;
        int closed = TV1_Native.nativeTV1_Close();
        say("hook: flags " + flags + ", " + words + " words, Close " + closed);
        try {
          log.write("written by the hook\n");
          log.close();
        } catch (IOException e) {
          say("hook: " + e);
        }
        say("hook: done");
      }, "hook"));

      SimulatedBoard.reset();
      if (how.equals("card absent over an open board")) TV1_Native.nativeTV1_Open(0, 25);
      if (how.startsWith("card absent")) {
        SimulatedBoard.setCardPresent(false);
      } else {
        SimulatedBoard.setNextOpenStatus(-1);
      }
      Scenario.section("open");
      TV1_Native.nativeTV1_Open(0, 25);
      Scenario.section("the process survived the open");
    }

    private static void say(String line) {
      System.out.print(line + "\n");
      System.out.flush();
    }
  }
}
