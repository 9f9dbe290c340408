package quenx.rumo.platforms.vudor1;

/**
 * The board failed, or refused what it was asked: it cannot be opened, a PE did not take its
 * configuration, a step or a readback did not end, and the like. The exception carries what the
 * library printed during the call that failed, which usually says why.
 */
public final class BoardException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /** What the library printed during the call that failed. */
  private final String libraryMessages;

  /**
   * A failure without messages of the library.
   *
   * @param message what failed
   */
  public BoardException(String message) {
    this(message, "");
  }

  /**
   * A failure with what the library printed during the call.
   *
   * @param summary what failed
   * @param libraryMessages the library's messages, as printed (lines ending in a newline); may be
   *     empty
   */
  public BoardException(String summary, String libraryMessages) {
    super(libraryMessages.isEmpty() ? summary
        : summary + ":\n" + libraryMessages.replaceFirst("\n$", ""));
    this.libraryMessages = libraryMessages;
  }

  /** Made by the library, with its messages as it printed them. */
  BoardException(String summary, byte[] libraryMessages) {
    this(summary, Board.decode(libraryMessages));
  }

  /**
   * What the library printed during the call that failed, on either stream, in order; the same
   * text that the message listener received.
   *
   * @return the messages, each line ending in a newline; empty when there were none
   */
  public String libraryMessages() {
    return libraryMessages;
  }
}
