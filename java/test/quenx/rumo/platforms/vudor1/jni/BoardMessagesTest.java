package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.logging.Handler;
import java.util.logging.Level;
import java.util.logging.LogRecord;
import java.util.logging.Logger;
import org.junit.jupiter.api.Test;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.MessageStream;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The library's messages once Board is in use: the same scenario of TV1_Native calls, in child
 * JVMs, prints on the C streams without Board, reaches a listener byte for byte, reaches the
 * java.util.logging logger line by line with levels, and is on the C streams again with no
 * listener. The scenario ends in an open that fails, which ends the JVM through the library's
 * exit in every case.
 */
class BoardMessagesTest {
  static final String LOG = "LOG ";

  static ChildJvm.Result run(String mode) {
    return ChildJvm.run(Child.class, mode, Work.bitstream("x1", 4, "bit", true).toString());
  }

  /** Without Board: what the C streams carry. */
  static ChildJvm.Result streams() {
    ChildJvm.Result child = run("streams");
    child.assertExit(1);
    return child;
  }

  @Test
  void aListenerReceivesWhatTheStreamsWouldCarryAndNoListenerIsTheStreams() {
    ChildJvm.Result streams = streams();
    for (String mode : new String[] {"listener", "none"}) {
      ChildJvm.Result child = run(mode);
      child.assertExit(1);
      assertEquals(streams.stdout, child.stdout, mode + ": standard output");
      assertEquals(streams.stderr, child.stderr, mode + ": standard error");
    }
  }

  @Test
  void theLoggerReceivesEachLineWithItsStreamAndLevel() {
    ChildJvm.Result streams = streams();
    ChildJvm.Result logged = run("logger");
    logged.assertExit(1);
    assertEquals("", logged.stderr, "nothing on the C streams");
    List<String> out = new ArrayList<>(), err = new ArrayList<>(), levels = new ArrayList<>();
    for (String line : logged.stdout.split("\n")) {
      assertTrue(line.startsWith(LOG), "a line that is not a log record: " + line);
      String[] f = line.substring(LOG.length()).split(" ", 3);  // level, source method, text
      (f[1].equals("stderr") ? err : out).add(f[2]);
      levels.add(f[0] + " " + f[2]);
    }
    assertEquals(lines(streams.stdout), out, "standard output's lines, as logged");
    assertEquals(lines(streams.stderr), err, "standard error's lines, as logged");

    String[] expected = {
      "WARNING * WARNING *  The IF PROM is revision 1.9.11, but this API version",
      "WARNING              is compiled as revision 1.9.10.",
      "FINE In OpenBoard()",
      "INFO Vudor1Board constructed!",
      "FINE Clocks and FIFOS enabled.",
      "WARNING ** WARNING:  Bitstream ",
      "INFO Loading configuration '",
      "SEVERE ** Configuration failed!!  DONE is not asserted!",
      "WARNING JNI: A PE numbered 3 does not exist!",
      "WARNING JNI: <WARNING> preamble length was set to 6",
      "INFO Closing board...",
      "SEVERE * ERROR *  Unable to open device: (2) returned from CreateFile",
    };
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
      TV1_Native.nativeTV1_Open(0, 25.0);
      TV1_Native.nativeTV1_ProgramPe(1, args[1]);
      TV1_Native.nativeTV1_ProgramPe(0, args[1]);
      TV1_Native.nativeTV1_PeReset(3, true);
      TV1_Native.nativeReadBackPE(2, new byte[8]);
      TV1_Native.nativeTV1_Close();
      SimulatedBoard.setCardPresent(false);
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
