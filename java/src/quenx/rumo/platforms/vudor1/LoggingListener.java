package quenx.rumo.platforms.vudor1;

import java.util.logging.Level;
import java.util.logging.LogRecord;
import java.util.logging.Logger;
import java.util.regex.Pattern;

/** The library's messages as java.util.logging records, one a line: MessageListener.logging. */
final class LoggingListener implements MessageListener {
  static final LoggingListener INSTANCE = new LoggingListener();

  // Matched at the start of a line; the first that matches gives the level, INFO otherwise.
  private static final Pattern SEVERE = Pattern.compile(
      "\\* ERROR \\*|\\*\\* ERROR|ERROR:|\\*\\* Configuration failed|Configuration failed"
          + "|Failed to set up|Died on |Interrupt service thread|CaptureReadback:"
          + "|Step: the board did not end|\\w+: FIFO \\d+ stayed|\\w+: out of memory"
          + "|JNI: [\\w.]+: out of memory; nothing more done|X\\d model failed: ");
  private static final Pattern WARNING = Pattern.compile(
      "\\* WARNING \\*|\\*\\* WARNING|Warning:|JNI: |Invalid |\\w+: +[Ii]nvalid "
          + "|\\w+: Couldn't|\\w+: file '|\\w+: -?\\d+ words from offset|\\w+: buffer is not"
          + "|\\w+: byte count is not|64-bits, therefore|boundary\\)\\.|be DWORD-aligned"
          + "|Memory broadcasts|Vudor1 \\w+ not implemented|ConfigureBoard: |Step::"
          + "|Got a WAIT_FAILED|Got some other message|SimulatedBoard\\."
          + "|trace .*: the file could not be written|trace .*: signals of the model");
  private static final Pattern FINE = Pattern.compile(
      "In OpenBoard\\(\\)|Device found, handle open\\.|Clocks and FIFOS enabled\\."
          + "|GSR and GTS deasserted\\.|Handshake lines tri-stated\\.|Read -?\\d+ bits from file"
          + "|Interpreting configuration|Waited -?\\d+ bus cycles|Got a WAIT_OBJECT_0\\."
          + "|Board closed\\.");

  private final Logger logger = Logger.getLogger(Board.LOGGER_NAME);

  /** Per stream: what this thread printed of a line not yet ended, and its last line's level. */
  private static final class Pending {
    final StringBuilder[] text = {new StringBuilder(), new StringBuilder()};
    final Level[] last = {Level.INFO, Level.INFO};
  }

  private final ThreadLocal<Pending> pending = new ThreadLocal<Pending>() {
    @Override
    protected Pending initialValue() {
      return new Pending();
    }
  };

  private LoggingListener() {}

  @Override
  public void message(MessageStream stream, String text) {
    Pending p = pending.get();
    int s = stream.ordinal();
    StringBuilder line = p.text[s];
    int start = 0;
    for (int end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', start)) {
      line.append(text, start, end);
      start = end + 1;
      if (line.length() > 0) {
        String whole = line.toString();
        line.setLength(0);
        p.last[s] = whole.charAt(0) == ' ' ? p.last[s] : levelOf(whole);
        log(p.last[s], stream, whole);
      }
    }
    line.append(text, start, text.length());
  }

  static Level levelOf(String line) {
    if (SEVERE.matcher(line).lookingAt()) return Level.SEVERE;
    if (WARNING.matcher(line).lookingAt()) return Level.WARNING;
    if (FINE.matcher(line).lookingAt()) return Level.FINE;
    return Level.INFO;
  }

  private void log(Level level, MessageStream stream, String line) {
    if (!logger.isLoggable(level)) return;
    LogRecord record = new LogRecord(level, line);
    record.setLoggerName(logger.getName());
    record.setSourceClassName("javatv1");
    record.setSourceMethodName(stream == MessageStream.ERR ? "stderr" : "stdout");
    logger.log(record);
  }
}
