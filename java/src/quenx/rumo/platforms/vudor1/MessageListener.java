package quenx.rumo.platforms.vudor1;

/**
 * Receives the library's messages in place of the C streams; see
 * {@link Board#setMessageListener}.
 *
 * <p>It receives the messages of the methods of {@link Board} and of the interrupt service
 * thread that a Board started; those of {@link quenx.rumo.platforms.vudor1.jni.TV1_Native} and
 * {@link quenx.rumo.platforms.vudor1.sim.SimulatedBoard} calls stay on the C streams. The
 * listener is called on the thread that printed the message, once the library has let go of the
 * board: at the end of the Board call that printed it (or before a callback of {@link
 * Board#peType}), at once on the interrupt service thread. So the messages of one thread arrive
 * in the order printed, and those of the interrupt service thread interleave with what its
 * interrupt listener prints as they happened. Calls may come from several threads at once.
 *
 * <p>No operation of the library is in progress on the thread while the listener runs, so what
 * it calls of TV1_Native or SimulatedBoard acts as from anywhere else. The methods of {@link
 * Board} throw {@link IllegalStateException} when a message listener calls them. An exception
 * the listener throws goes to the thread's uncaught-exception handler, and the message is
 * printed on its C stream instead.
 */
@FunctionalInterface
public interface MessageListener {
  /**
   * Called with each message as the library prints it: one call for each formatted output of
   * the library. A message holds one line or several, each ending in a newline, or a part of a
   * line that later messages complete.
   *
   * @param stream the C stream the message goes to without a listener
   * @param text the message
   */
  void message(MessageStream stream, String text);

  /**
   * The listener that {@link Board} installs when it is first used: it sends each complete
   * line to the {@code java.util.logging} logger {@value Board#LOGGER_NAME}, without its
   * newline. The line's level comes from its text:
   * <ul>
   *   <li>{@code SEVERE}: an operation or the board failed: lines that begin {@code * ERROR *},
   *       {@code ** ERROR}, {@code ERROR:}, {@code ** Configuration failed}, {@code Configuration
   *       failed}, {@code Failed to set up}, {@code Died on}, {@code Interrupt service thread},
   *       {@code CaptureReadback:}, {@code Step: the board did not end}, or that tell of a FIFO
   *       that stayed full or empty, of memory that ran out, or of a simulated PE's model that
   *       failed ({@code X1 model failed: ...});</li>
   *   <li>{@code WARNING}: a call refused, or something to look at: warnings ({@code *
   *       WARNING *}, {@code ** WARNING}, {@code Warning:}), every line of the native layer
   *       ({@code JNI: ...}), invalid specifiers and values, files that cannot be read, memory
   *       ranges outside a bank, services the board does not provide, a step refused while one
   *       runs, odd ends of an interrupt wait, a refused PE model, a simulator trace that cannot be
   *       written;</li>
   *   <li>{@code FINE}: the steps inside an operation: {@code In OpenBoard()}, {@code Device
   *       found, handle open.}, {@code Clocks and FIFOS enabled.}, {@code GSR and GTS
   *       deasserted.}, {@code Handshake lines tri-stated.}, {@code Read ... bits from file},
   *       {@code Interpreting configuration ...}, {@code Waited ... bus cycles ...}, {@code Got a
   *       WAIT_OBJECT_0.}, {@code Board closed.};</li>
   *   <li>{@code INFO}: the rest: the release banner, {@code Vudor1Board constructed!}, the
   *       configuration's line and its {@code Success -- DONE is asserted.}, {@code
   *       Un-configuring PE ...}, {@code Closing board...}, the interrupt service's start, a
   *       simulated PE's model that finished ({@code X1 model finished: ...}).</li>
   * </ul>
   * A line that begins with a space continues the one before it on the same thread and stream
   * and has its level; empty lines are left out. The record's source is {@code javatv1} with
   * the method {@code stdout} or {@code stderr}, for the stream. The text of a line is put
   * together from the messages of one thread and stream; a line that is never completed is
   * never logged (every message of the library ends its line but for the configuration's,
   * whose verdict follows it).
   *
   * @return the listener that logs the messages
   */
  static MessageListener logging() {
    return LoggingListener.INSTANCE;
  }
}
