package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.logging.Handler;
import java.util.logging.Level;
import java.util.logging.LogRecord;
import java.util.logging.Logger;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.BoardException;
import quenx.rumo.platforms.vudor1.Pe;
import quenx.rumo.platforms.vudor1.MessageStream;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * Where the library's messages go. The same scenario of Board calls, in child JVMs, prints on the
 * C streams with no listener, reaches a listener byte for byte, and reaches the
 * java.util.logging logger line by line with levels. A scenario of TV1_Native calls prints the
 * same bytes on the C streams whether Board is loaded, used or not. The scenarios end in an
 * open through TV1_Native that fails, which ends the JVM through the library's exit.
 */
class BoardMessagesTest {
  static final String LOG = "LOG ";

  static ChildJvm.Result run(String mode) {
    return ChildJvm.run(Child.class, mode, Work.bitstream("x1", 4, "bit", true).toString());
  }

  /** Board with no listener: what the C streams carry. */
  static ChildJvm.Result streams() {
    ChildJvm.Result child = run("none");
    child.assertExit(1);
    return child;
  }

  @Test
  void aListenerReceivesWhatTheStreamsWouldCarry() {
    ChildJvm.Result streams = streams();
    ChildJvm.Result child = run("listener");
    child.assertExit(1);
    assertEquals(streams.stdout, child.stdout, "standard output");
    assertEquals(streams.stderr, child.stderr, "standard error");
  }

  static final String TV1_OUT = "In OpenBoard()\nDevice found, handle open.\n";
  static final String TV1_ERR = "JNI: A PE numbered 3 does not exist!\n";

  /** TV1_Native's messages on the C streams, the same bytes whatever Board does in the process. */
  @Test
  void theNativesPrintOnTheStreamsWhateverBoardDoes() {
    ChildJvm.Result plain = ChildJvm.run(Tv1Child.class, "plain");
    plain.assertExit(1);
    String out = plain.out("natives");
    assertTrue(out.startsWith(TV1_OUT) && out.contains("Vudor1Board constructed!\n")
            && out.contains("readBitFile: Couldn't open file '") && out.endsWith("Board closed.\n"),
        "the natives' messages on standard output\n" + plain);
    assertEquals(BoardUpMessagesTest.BANNER + TV1_ERR, plain.err("natives"), "standard error\n" + plain);
    for (String mode : new String[] {"Board loaded", "a Board opened and closed"}) {
      ChildJvm.Result child = ChildJvm.run(Tv1Child.class, mode);
      child.assertExit(1);
      assertEquals(out, child.out("natives"), mode + ": standard output\n" + child);
      assertEquals(plain.err("natives"), child.err("natives"), mode + ": standard error\n" + child);
      assertEquals(plain.out("failed open"), child.out("failed open"), mode + ": the library's exit");
    }
  }

  /** The child of theNativesPrintOnTheStreamsWhateverBoardDoes. */
  static final class Tv1Child {
    public static void main(String[] args) throws ClassNotFoundException, IOException {
      if (args[0].equals("Board loaded")) Class.forName(Board.class.getName());
      if (args[0].equals("a Board opened and closed")) Board.open(0).close();
      Scenario.section("natives");
      TV1_Native.nativeTV1_Open(0, 25.0);
      TV1_Native.nativeTV1_PeReset(3, true);
      TV1_Native.nativeTV1_ProgramPe(1, Work.directory("messages").resolve("missing.bit").toString());
      TV1_Native.nativeTV1_Close();
      Scenario.section("failed open");
      SimulatedBoard.setCardPresent(false);
      TV1_Native.nativeTV1_Open(0, 0.0);
    }
  }

  @Test
  void theLoggerReceivesEachLineWithItsStreamAndLevel() {
    ChildJvm.Result streams = streams();
    ChildJvm.Result logged = run("logger");
    logged.assertExit(1);
    assertEquals("", logged.errBefore(), "nothing on the C streams");
    List<String> out = new ArrayList<>(), err = new ArrayList<>(), levels = new ArrayList<>();
    for (String line : logged.outBefore().split("\n")) {
      assertTrue(line.startsWith(LOG), "a line that is not a log record: " + line);
      String[] f = line.substring(LOG.length()).split(" ", 3);  // level, source method, text
      (f[1].equals("stderr") ? err : out).add(f[2]);
      levels.add(f[0] + " " + f[2]);
    }
    assertEquals(lines(streams.outBefore()), out, "standard output's lines, as logged");
    assertEquals(lines(streams.errBefore()), err, "standard error's lines, as logged");

    String[] expected = {
      "WARNING * WARNING *  The IF PROM is revision 1.9.11, but this API version",
      "WARNING              is compiled as revision 1.9.10.",
      "FINE In OpenBoard()",
      "INFO Vudor1Board constructed!",
      "FINE Clocks and FIFOS enabled.",
      "WARNING ** WARNING:  Bitstream ",
      "INFO Loading configuration '",
      "SEVERE ** Configuration failed!!  DONE is not asserted!",
      "WARNING JNI: <WARNING> preamble length was set to 6",
      "INFO Closing board...",
      "SEVERE * ERROR *  Unable to open device: (2) returned from CreateFile",
    };
    assertTrue(logged.out("exit").contains("Unable to open device"), "TV1_Native's open on the C streams\n" + logged);
    for (String e : expected) {
      assertTrue(levels.stream().anyMatch(l -> l.startsWith(e)), "logged as " + e + "\n" + logged);
    }
    assertTrue(levels.stream().anyMatch(l -> l.matches("INFO Loading configuration .* ==> Success -- DONE is asserted\\.")),
        "the configuration's line put together from its two messages\n" + logged);
  }

  /** The child: the mode's message set-up, then the scenario. */
  static final class Child {
    public static void main(String[] args) {
      switch (args[0]) {
        case "listener":
          Board.setMessageListener((stream, text) -> (stream == MessageStream.ERR ? System.err : System.out).print(text));
          break;
        case "none":
          Board.setMessageListener(null);
          break;
        case "logger":
          Logger logger = Logger.getLogger(Board.LOGGER_NAME);
          logger.setUseParentHandlers(false);
          logger.setLevel(Level.ALL);
          logger.addHandler(new Handler() {
            @Override
            public void publish(LogRecord r) {
              System.out.print(LOG + r.getLevel() + " " + r.getSourceMethodName() + " " + r.getMessage() + "\n");
            }

            @Override
            public void flush() {}

            @Override
            public void close() {}
          });
          Board.messageListener();  // Board in use: its default listener logs
          break;
        default:
          break;
      }
      SimulatedBoard.setPromRevision(1, 9, 11);
      Path x1 = Paths.get(args[1]);
      try (Board board = Board.open(25.0)) {
        board.program(Pe.X1, x1);
        try {
          board.program(Pe.X0, x1);  // a stream of the wrong size
        } catch (BoardException expected) {
          // its messages are what counts here
        }
        board.readBack(Pe.X2);  // no configuration: no preamble
      }
      SimulatedBoard.setCardPresent(false);
      try {
        Board.open(0.0);
      } catch (BoardException expected) {
        // its messages are what counts here
      }
      Scenario.section("exit");
      TV1_Native.nativeTV1_Open(0, 0.0);
    }
  }

  private static List<String> lines(String text) {
    List<String> lines = new ArrayList<>();
    for (String line : text.split("\n")) {
      if (!line.isEmpty()) lines.add(line);
    }
    return lines;
  }
}
