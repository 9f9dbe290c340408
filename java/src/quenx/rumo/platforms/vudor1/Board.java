package quenx.rumo.platforms.vudor1;

import java.io.File;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayDeque;
import java.util.Arrays;
import java.util.Objects;
import java.util.OptionalInt;
import java.util.OptionalLong;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.locks.ReentrantLock;
import java.util.function.BooleanSupplier;
import java.util.function.IntConsumer;

/**
 * The Vudor1 board, opened: three PEs (Xilinx FPGAs) with memory banks beside them, eight 64-bit
 * FIFO paths, two handshake lines per PE, the PEs' global set/reset, a programmable PE clock with
 * counted steps, a readback engine and an interrupt line.
 *
 * <pre>{@code
 * try (Board board = Board.open(25.0)) {
 *   board.program(Pe.X1, Paths.get("design.bit"));
 *   board.reset(Pe.X1, false);
 *   board.step(1000);
 *   int[] words = board.readMemory(Pe.X1, 0, 0, 16);
 * }
 * }</pre>
 *
 * <h2>Failures</h2>
 *
 * <p>Every method checks its arguments before anything reaches the board and throws {@link
 * IllegalArgumentException}, {@link IndexOutOfBoundsException} or {@link NullPointerException}
 * for what the board cannot do; the board is then untouched. What the board itself fails to do
 * throws {@link BoardException}, which carries the library's messages of the call. A method of
 * a board that is closed throws {@link IllegalStateException}. Where the board has nothing to
 * give, the result says so: {@link #offer} returns false for a full FIFO, {@link #poll} an empty
 * {@link OptionalLong} for an empty one.
 *
 * <h2>Messages</h2>
 *
 * <p>The library tells what it does in messages (the same texts that {@link
 * quenx.rumo.platforms.vudor1.jni.TV1_Native} prints on the C streams). Once this class is used,
 * every message of the library, whichever class's call printed it, goes to the {@link
 * MessageListener} of {@link #setMessageListener}; at first the one of {@link
 * MessageListener#logging()}, which logs them to the {@code java.util.logging} logger {@value
 * #LOGGER_NAME}. With none the messages go to the C streams again.
 *
 * <h2>Threads</h2>
 *
 * <p>A board may be used from any number of threads. The methods take the board one at a time:
 * each holds the process-wide lock of the library (the one that the methods of {@code
 * TV1_Native} hold) for its whole call, including the time it waits on the board, so a call made
 * while another thread's call is in progress waits for it to end. How long each call holds the
 * board is in its description; on the card every register access crosses the PCI bus (about a
 * microsecond; a configuration makes one per configuration bit). The interrupt listener runs on
 * the library's own thread and may use the board; a {@link MessageListener} may not.
 *
 * <p>Only one board is open in a process at a time. Opening it through {@code TV1_Native} as
 * well, or closing it there, ends this object's hold on it: its methods throw {@link
 * IllegalStateException} from then on.
 */
public final class Board implements AutoCloseable {
  /** The 32-bit words of one memory bank: 262144 (1 MiB). */
  public static final int BANK_WORDS = 0x40000;

  /** The bytes of one memory bank: 1048576. */
  public static final int BANK_BYTES = 4 * BANK_WORDS;

  /** The name of the {@code java.util.logging} logger of {@link MessageListener#logging()}. */
  public static final String LOGGER_NAME = "quenx.rumo.platforms.vudor1";

  /** The lowest frequency in MHz the clock synthesizer can be set to. */
  public static final double MIN_MHZ = 0.5;

  /**
   * The highest frequency in MHz that {@link #setClock} takes; the synthesizer's table ends at
   * 90 MHz, which it uses for anything from 90 to 100 MHz.
   */
  public static final double MAX_MHZ = 100.0;

  /** The most cycles one {@link #step} delivers: the board counts them in 32 bits. */
  public static final long MAX_STEP_CYCLES = 0xFFFFFFFFL;

  /**
   * The most items one {@link #drain} takes: 65536, the deepest queue a FIFO path of the
   * simulated board has (a PE model's {@code FIFO_DEPTH} at most).
   */
  public static final int MAX_DRAIN_ITEMS = 65536;

  /**
   * The most interrupts that wait for {@link #awaitInterrupt}: 4096. Once so many are not yet
   * taken, later ones are not kept for it (the interrupt listener still hears them).
   */
  public static final int MAX_PENDING_INTERRUPTS = 4096;

  /** How long {@link #close} waits for a call of the interrupt listener in progress. */
  static final int LISTENER_WAIT_SECONDS = 5;

  private static final Object OPENING = new Object();
  // The board open in this process, or closing; guarded by OPENING for changes.
  private static volatile Board current;
  private static volatile MessageListener messageListener;
  // How deep this thread is in calls of the message listener.
  private static final ThreadLocal<int[]> IN_MESSAGE_LISTENER = new ThreadLocal<int[]>() {
    @Override
    protected int[] initialValue() {
      return new int[1];
    }
  };
  // How many calls of the message listener are in progress, in all threads. While there are
  // none, no thread is inside one: the board's methods then skip the thread-local look-up.
  private static final AtomicInteger LISTENER_CALLS = new AtomicInteger();
  private static final Charset MESSAGE_CHARSET = messageCharset();

  static {
    setMessageListener(MessageListener.logging());
  }

  private final long handle;
  private volatile boolean closed;
  private final AtomicBoolean closing = new AtomicBoolean();
  // Held while the interrupt listener runs; close takes it to wait for a call in progress.
  private final ReentrantLock dispatch = new ReentrantLock();
  private volatile boolean dispatching = true;  // set under dispatch, but for a listener that hangs
  private volatile IntConsumer interruptListener;
  private boolean interruptsStarted;  // guarded by this
  // The status words of the interrupts not yet taken by awaitInterrupt, oldest first; guarded by
  // itself, which awaitInterrupt waits on.
  private final ArrayDeque<Integer> pendingInterrupts = new ArrayDeque<>();

  private Board(long handle) {
    this.handle = handle;
  }

  /**
   * Opens the board and brings it to a known state: the clocks stopped, every PE held in global
   * set/reset (GSR), global three-state and the handshake lines released, the FIFOs empty.
   *
   * <p>With a frequency above 0 the clock synthesizer is programmed with the highest frequency
   * of its table that is not above it (see {@link #setClock}); with 0 it is left as it is, and
   * {@link #clockMHz} reports 0 until {@link #setClock}. Either way the clocks do not run:
   * {@link #step} delivers cycles.
   *
   * <p>Starts the board's interrupt service, from which {@link #awaitInterrupt} counts (on the
   * card: a request to the driver and a thread of the library's waiting on its event for the
   * board's life). A driver that refuses the request leaves the board open: the refusal goes to
   * the message listener, and {@link #awaitInterrupt} and {@link #onInterrupt} ask again.
   *
   * <p>Blocks while the driver answers the open request and for the set-up, a little over 10 ms
   * with a frequency to program, and for the interrupt request, waiting at most 1 s for the
   * service thread's start line. When another board's close is still in progress (see {@link
   * #close}), waits for it first.
   *
   * @param mhz the PE clock frequency in MHz, {@value #MIN_MHZ} to {@value #MAX_MHZ}, or 0 to leave
   *     the synthesizer alone
   * @return the open board; close it when done
   * @throws IllegalArgumentException for another frequency
   * @throws BoardException when a board is open already in this process, when the card is absent
   *     or the driver refuses the board (the exception carries the library's messages, such as
   *     {@code * ERROR *  Unable to open device: (2) returned from CreateFile}); the JVM goes on,
   *     and the device handle is closed
   * @throws IllegalStateException when called by a message listener, or by an interrupt listener
   *     while its board is closing
   */
  public static Board open(double mhz) {
    if (!(mhz == 0.0 || (mhz >= MIN_MHZ && mhz <= MAX_MHZ))) {
      throw new IllegalArgumentException("a frequency of " + mhz + " MHz: the board takes 0 "
          + "(leave the synthesizer alone) or " + MIN_MHZ + " to " + MAX_MHZ + " MHz");
    }
    refuseInMessageListener();
    boolean interrupted = false;
    try {
      synchronized (OPENING) {
        for (Board b = current; b != null && b.closing.get(); b = current) {
          if (b.dispatch.isHeldByCurrentThread()) {
            throw new IllegalStateException("the interrupt listener of a closing board cannot wait "
                + "for its close");
          }
          try {
            OPENING.wait();
          } catch (InterruptedException e) {
            interrupted = true;
          }
        }
        if (current != null && !current.closing.get() && !BoardNative.isOpen(current.handle)) {
          current.closedBehind();  // nativeTV1_Close or nativeTV1_Open closed it
        }
        if (current != null) throw new BoardException("a board is open already in this process");
        Board board = new Board(BoardNative.open(mhz));
        current = board;
        board.startInterruptsAtOpen();
        return board;
      }
    } finally {
      if (interrupted) Thread.currentThread().interrupt();
    }
  }

  /**
   * Closes the board; a board already closed or closing is left as it is. The board's lines are
   * left as they are; the interrupt service stops and the listener is not called again.
   *
   * <p>Waits for a call of the interrupt listener in progress to return (outside the board's
   * lock, so the listener may still use the board meanwhile), at most 5 seconds; then for the
   * board like every method, then for the interrupt service thread to end, which it does at once.
   * A listener still running after the 5 seconds goes on on the service thread, which ends when
   * it returns; the board is closed meanwhile, so its calls of the board throw, and it is not
   * called again. Called by the
   * interrupt listener itself, the method returns at once and a thread of its own closes the
   * board when the listener has returned; {@link #open} waits for that close.
   *
   * @throws IllegalStateException when called by a message listener
   */
  @Override
  public void close() {
    refuseInMessageListener();
    if (!closing.compareAndSet(false, true)) return;
    if (dispatch.isHeldByCurrentThread()) {
      closed = true;
      Thread closer = new Thread(new Runnable() {
        @Override
        public void run() {
          finishClose();
        }
      }, "vudor1-close");
      closer.setDaemon(false);  // the JVM ends only once the board is closed
      closer.start();
      return;
    }
    finishClose();
  }

  private void finishClose() {
    stopDispatching();
    closed = true;
    wakeWaiters();
    try {
      BoardNative.close(handle);
    } finally {
      synchronized (OPENING) {
        if (current == this) current = null;
        OPENING.notifyAll();
      }
    }
  }

  // Ends the calls of the interrupt listener: waits for one in progress, at most
  // LISTENER_WAIT_SECONDS. A listener still running after that goes on on the service thread,
  // which ends when it returns; it is not called again.
  private void stopDispatching() {
    boolean interrupted = false;
    boolean locked = false;
    try {
      locked = dispatch.tryLock(LISTENER_WAIT_SECONDS, TimeUnit.SECONDS);
    } catch (InterruptedException e) {
      interrupted = true;
    }
    dispatching = false;
    if (locked) dispatch.unlock();
    if (interrupted) Thread.currentThread().interrupt();
  }

  // The library's board went behind this object's back (TV1_Native closed or replaced it).
  private void closedBehind() {
    if (!closing.compareAndSet(false, true)) return;
    stopDispatching();
    closed = true;
    wakeWaiters();
    synchronized (OPENING) {
      if (current == this) current = null;
      OPENING.notifyAll();
    }
  }

  /**
   * Whether this board is closed, or closing: once {@link #close} was called, or once the library
   * no longer has it open ({@link quenx.rumo.platforms.vudor1.jni.TV1_Native#nativeTV1_Close} or
   * {@code nativeTV1_Open} closed it).
   *
   * @return true when the board is closed or closing
   */
  public boolean isClosed() {
    if (closing.get()) return true;
    if (BoardNative.isOpen(handle)) return false;
    closedBehind();
    return true;
  }

  /**
   * Configures a PE from a bit file or a hex file (a path ending in {@code .hex}) and checks that
   * it took the configuration: its DONE line must be asserted afterwards.
   *
   * <p>The file is read first; a file that cannot be read or holds no bitstream leaves the board
   * untouched. Then the clocks are stopped, every PE is held in GSR with its outputs
   * three-stated, and the stream is shifted into the PE. Afterwards, whatever the outcome, GSR and
   * three-state of every PE and the handshake lines are released, the FIFOs emptied (an item in a
   * FIFO is lost), the clocks stopped, and the programmed PE alone held in GSR: release it with
   * {@link #reset reset(pe, false)}. A PE that did not take the configuration holds none.
   *
   * <p>Blocks while it reads the file and shifts the stream: one register write per
   * configuration bit (see {@link Pe#configurationBits}); on the card at least 0.1 s for X1 or X2.
   *
   * @param pe the PE
   * @param bitstream the bit file or hex file
   * @throws NullPointerException when an argument is null
   * @throws IllegalArgumentException when the path cannot name a file for the library: a
   *     character the file system's encoding cannot hold, or more than 255 bytes as a file name
   * @throws BoardException when the file cannot be read or holds no bitstream (the PE untouched),
   *     or when the PE's DONE is not asserted afterwards (a stream of another size or a malformed
   *     one); the exception carries the library's messages, such as {@code ** Configuration
   *     failed!!  DONE is not asserted!}
   */
  public void program(Pe pe, Path bitstream) {
    Objects.requireNonNull(pe, "pe");
    Objects.requireNonNull(bitstream, "bitstream");
    check();
    BoardNative.program(handle, pe.number(), bitstream.toString());
  }

  /**
   * Removes the configuration of a PE: its PROG line is pulsed, and its DONE line must drop. The
   * lines are left as {@link #program} leaves them.
   *
   * <p>Blocks for a few register accesses and a yield of the time slice.
   *
   * @param pe the PE
   * @throws NullPointerException when pe is null
   * @throws BoardException when DONE is still asserted afterwards
   */
  public void unconfigure(Pe pe) {
    Objects.requireNonNull(pe, "pe");
    check();
    BoardNative.unconfigure(handle, pe.number());
  }

  /**
   * Whether a PE holds a configuration, read from the board: its DONE line.
   *
   * <p>One register read.
   *
   * @param pe the PE
   * @return true when DONE is asserted
   * @throws NullPointerException when pe is null
   */
  public boolean isConfigured(Pe pe) {
    Objects.requireNonNull(pe, "pe");
    check();
    return BoardNative.isConfigured(handle, pe.number());
  }

  /**
   * The frequency of the PE clock that this board last programmed: the entry of the
   * synthesizer's table that {@link #open} or {@link #setClock} chose.
   *
   * <p>Does not touch the board.
   *
   * @return the frequency in MHz; 0 when the board was opened with 0 and not set since
   */
  public double clockMHz() {
    check();
    return BoardNative.clockMHz(handle);
  }

  /**
   * Programs the clock synthesizer with the highest frequency of its table that is not above
   * mhz: 0.5 to 10 MHz in steps of 0.5 MHz, 11 to 90 MHz in steps of 1 MHz without 33 and 66
   * MHz. {@link #clockMHz} tells which. The clocks do not start: {@link #step} delivers cycles.
   * Asked for the frequency of the last request again, the synthesizer is left as it is.
   *
   * <p>Blocks for the programming: 10 ms and 64 bits shifted into the synthesizer.
   *
   * @param mhz the frequency in MHz, {@value #MIN_MHZ} to {@value #MAX_MHZ}
   * @throws IllegalArgumentException for another frequency
   */
  public void setClock(double mhz) {
    if (!(mhz >= MIN_MHZ && mhz <= MAX_MHZ)) {
      throw new IllegalArgumentException("a frequency of " + mhz + " MHz: the synthesizer takes "
          + MIN_MHZ + " to " + MAX_MHZ + " MHz");
    }
    check();
    BoardNative.setClock(handle, mhz);
  }

  /**
   * Delivers a counted number of PE clock cycles and waits until the board has delivered them.
   * A PE held in GSR stays in reset through them. A count of 0 does nothing.
   *
   * <p>Blocks for the step: cycles divided by the frequency ({@link #clockMHz}; 0.5 MHz, the
   * slowest, taken when none was programmed), at most that plus 5 s.
   *
   * @param cycles the number of cycles, 0 to {@value #MAX_STEP_CYCLES}
   * @throws IllegalArgumentException for another number
   * @throws BoardException when the board does not end the step in time, or a previous step is
   *     still running
   */
  public void step(long cycles) {
    if (cycles < 0 || cycles > MAX_STEP_CYCLES) {
      throw new IllegalArgumentException(cycles + " cycles: a step delivers 0 to "
          + MAX_STEP_CYCLES);
    }
    check();
    if (cycles != 0) BoardNative.step(handle, (int) cycles);
  }

  /**
   * Holds a PE in global set/reset (GSR), or releases it; the other PEs are not touched.
   *
   * <p>One register transaction.
   *
   * @param pe the PE
   * @param hold true holds the PE in GSR, false releases it
   * @throws NullPointerException when pe is null
   */
  public void reset(Pe pe, boolean hold) {
    Objects.requireNonNull(pe, "pe");
    check();
    BoardNative.reset(handle, pe.number(), hold);
  }

  /**
   * Reads 32-bit words from a memory bank of a PE. While they are read the PE memories are the
   * host's: the PE clocks are stopped and the PEs' outputs three-stated; afterwards the lines are
   * as they were.
   *
   * <p>Blocks for the transfer: on the card at least 30 ns a word on the PCI bus.
   *
   * @param pe the PE
   * @param bank the bank, 0 to {@code pe.banks() - 1}
   * @param offset the word offset of the first word in the bank
   * @param count the number of words; offset + count at most {@value #BANK_WORDS}
   * @return the words, the first from the offset
   * @throws NullPointerException when pe is null
   * @throws IndexOutOfBoundsException when the PE has no such bank or the words do not lie in it
   */
  public int[] readMemory(Pe pe, int bank, int offset, int count) {
    checkSpan(pe, bank, offset, count);
    check();
    return BoardNative.readMemory(handle, pe.number(), bank, offset, count);
  }

  /**
   * Reads 32-bit words from a memory bank of a PE into an array of the caller's, as {@link
   * #readMemory(Pe, int, int, int)} reads them; nothing is allocated, and only into[from] to
   * into[from + count - 1] are written.
   *
   * <p>Blocks for the transfer: on the card at least 30 ns a word on the PCI bus.
   *
   * @param pe the PE
   * @param bank the bank, 0 to {@code pe.banks() - 1}
   * @param offset the word offset of the first word in the bank
   * @param into the array the words go to
   * @param from the index in into of the first word
   * @param count the number of words; offset + count at most {@value #BANK_WORDS}
   * @throws NullPointerException when pe or into is null
   * @throws IndexOutOfBoundsException when the PE has no such bank, the words do not lie in it,
   *     or into has no room for them from index from on
   */
  public void readMemory(Pe pe, int bank, int offset, int[] into, int from, int count) {
    Objects.requireNonNull(into, "into");
    checkSpan(pe, bank, offset, count);
    checkRange(into.length, from, count);
    check();
    BoardNative.readMemoryInto(handle, pe.number(), bank, offset, into, from, count);
  }

  /**
   * Writes 32-bit words into a memory bank of a PE, from a word offset on. While they are written
   * the PE memories are the host's, as in {@link #readMemory}.
   *
   * <p>Blocks for the transfer: on the card at least 30 ns a word on the PCI bus.
   *
   * @param pe the PE
   * @param bank the bank, 0 to {@code pe.banks() - 1}
   * @param offset the word offset of the first word in the bank
   * @param words the words; offset + their number at most {@value #BANK_WORDS}
   * @throws NullPointerException when pe or words is null
   * @throws IndexOutOfBoundsException when the PE has no such bank or the words do not fit in it
   */
  public void writeMemory(Pe pe, int bank, int offset, int[] words) {
    Objects.requireNonNull(words, "words");
    checkSpan(pe, bank, offset, words.length);
    check();
    BoardNative.writeMemory(handle, pe.number(), bank, offset, words);
  }

  /**
   * Writes a 64-bit item into a FIFO unless it is full. Never waits.
   *
   * <p>One register read and, for an item taken, its two writes: three accesses, one on a full
   * FIFO.
   *
   * @param fifo the FIFO
   * @param item the item
   * @return true when the item went in; false when the FIFO was full, and nothing was written
   * @throws NullPointerException when fifo is null
   */
  public boolean offer(Fifo fifo, long item) {
    Objects.requireNonNull(fifo, "fifo");
    check();
    return BoardNative.offer(handle, fifo.number(), item);
  }

  /**
   * Takes a 64-bit item out of a FIFO unless it is empty. Never waits.
   *
   * <p>One register read and, for an item, two more.
   *
   * @param fifo the FIFO
   * @return the item; empty when the FIFO was empty, and nothing was read from it
   * @throws NullPointerException when fifo is null
   */
  public OptionalLong poll(Fifo fifo) {
    Objects.requireNonNull(fifo, "fifo");
    check();
    long[] item = new long[1];
    return BoardNative.poll(handle, fifo.number(), item) ? OptionalLong.of(item[0])
        : OptionalLong.empty();
  }

  /**
   * Writes items into a FIFO, in order, until it is full or all of them went in. Never waits. The
   * board is taken once for the whole call: no other thread's call comes between two items.
   *
   * <p>Each item as {@link #offer(Fifo, long)} writes it: one register read and, for an item
   * taken, its two writes; a full FIFO ends the call after its one read.
   *
   * @param fifo the FIFO
   * @param items the items
   * @param from the index in items of the first item
   * @param count how many items to write
   * @return how many went in: items[from] to items[from + result - 1]
   * @throws NullPointerException when fifo or items is null
   * @throws IndexOutOfBoundsException when from or count is negative or from + count exceeds
   *     items.length
   */
  public int offer(Fifo fifo, long[] items, int from, int count) {
    checkItems(fifo, items, from, count);
    return count == 0 ? 0 : BoardNative.offerItems(handle, fifo.number(), items, from, count);
  }

  /**
   * Takes items out of a FIFO, in order, until it is empty or count came out. Never waits. The
   * board is taken once for the whole call: no other thread's call comes between two items.
   *
   * <p>Each item as {@link #poll(Fifo)} reads it: one register read and, for an item, two more;
   * an empty FIFO ends the call after its one read.
   *
   * @param fifo the FIFO
   * @param items where the items go, the oldest at index from
   * @param from the index in items of the first item
   * @param count at most how many to take
   * @return how many came out: items[from] to items[from + result - 1]; the rest of the array is
   *     not touched
   * @throws NullPointerException when fifo or items is null
   * @throws IndexOutOfBoundsException when from or count is negative or from + count exceeds
   *     items.length
   */
  public int poll(Fifo fifo, long[] items, int from, int count) {
    checkItems(fifo, items, from, count);
    return count == 0 ? 0 : BoardNative.pollItems(handle, fifo.number(), items, from, count);
  }

  /**
   * Drives a PE's two handshake lines: the host drives the lines whose bit is set in mask (bit 0
   * line 0, bit 1 line 1), each to its bit of value, and leaves the others three-stated, for the
   * PE to drive.
   *
   * <p>One register read and two writes.
   *
   * @param pe the PE
   * @param mask the lines the host drives, 0 to 3
   * @param value their levels, 0 to 3
   * @throws NullPointerException when pe is null
   * @throws IllegalArgumentException when mask or value lies outside 0 to 3
   */
  public void setHandshake(Pe pe, int mask, int value) {
    Objects.requireNonNull(pe, "pe");
    if ((mask & 3) != mask || (value & 3) != value) {
      throw new IllegalArgumentException("handshake mask " + mask + " and value " + value
          + ": each is 0 to 3");
    }
    check();
    BoardNative.setHandshake(handle, pe.number(), mask, value);
  }

  /**
   * What a PE's two handshake lines read: a line the host drives reads the host's level, a
   * three-stated one what the PE drives.
   *
   * <p>One register read.
   *
   * @param pe the PE
   * @return bit 0 line 0, bit 1 line 1: 0 to 3
   * @throws NullPointerException when pe is null
   */
  public int handshake(Pe pe) {
    Objects.requireNonNull(pe, "pe");
    check();
    return BoardNative.handshake(handle, pe.number());
  }

  /**
   * Reads back a PE's configuration, the readback's preamble cut off: byte i holds stream bits
   * 8i + p to 8i + p + 7, the earliest in bit 0, where p is where the preamble starts (3 to 7).
   * A PE that holds no configuration reads back all 1 bits; the library then finds no preamble,
   * takes p = 6 and warns.
   *
   * <p>Blocks until the board's readback engine has ended, at most 10 s, and for reading its
   * data: on the card at least 6.4 ms for X1 or X2.
   *
   * @param pe the PE
   * @return {@link Pe#readbackLength} bytes
   * @throws NullPointerException when pe is null
   * @throws BoardException when the readback engine does not end, or memory runs out
   */
  public byte[] readBack(Pe pe) {
    Objects.requireNonNull(pe, "pe");
    check();
    byte[] bytes = new byte[pe.readbackLength()];
    BoardNative.readBack(handle, pe.number(), bytes);
    return bytes;
  }

  /**
   * What the library tells of a PE from its readback: its type and the layout of the readback
   * bytes.
   *
   * <p>Blocks as {@link #readBack} does.
   *
   * @param pe the PE
   * @return the type
   * @throws NullPointerException when pe is null
   * @throws BoardException when the readback has no preamble (a PE that holds no configuration),
   *     or does not end
   */
  public PeType peType(Pe pe) {
    Objects.requireNonNull(pe, "pe");
    check();
    TypeCollector collector = new TypeCollector();
    BoardNative.peType(handle, pe.number(), collector);
    return new PeType(collector.type, collector.byteMirrored, collector.headerBits);
  }

  /**
   * Listens to the board's interrupt. {@link #open} starts the library's interrupt service for
   * the board: a thread of the library's own that waits for the driver's signal, reads the
   * board's interrupt status word, keeps it for {@link #awaitInterrupt} and calls the listener
   * with it. The service's line {@code Vudor1Board Interrupt Service Thread started!} reaches
   * the message listener, on the service thread, before the open returns. A later call replaces
   * the listener; null removes it (the service goes on, calling nothing). An interrupt heard
   * while no listener is set is not given to a later one; {@link #awaitInterrupt} still has it.
   * The service stops with the board. When the driver refused the interrupt request at the
   * open, this call asks again.
   *
   * <p>The listener runs on the service thread ({@code vudor1-interrupts}), one call at a time,
   * and may use this board like any thread. Interrupts that come faster than it returns merge: it
   * is called once, with the status word of the latest. An exception it throws goes to the
   * thread's uncaught-exception handler. While it runs, {@link #close} waits for it.
   *
   * @param listener what is called with the status word of each interrupt, or null
   * @throws BoardException when the driver refused the interrupt request at the open and refuses
   *     it again (the library's message: {@code Failed to set up interrupt service thread!})
   */
  public void onInterrupt(IntConsumer listener) {
    check();
    interruptListener = listener;
    if (listener != null) startInterruptService();
  }

  private synchronized void startInterruptService() {
    if (!interruptsStarted) {
      BoardNative.startInterrupts(handle);
      interruptsStarted = true;
    }
  }

  // The count of interrupts starts at the open. A driver that refuses the interrupt request then
  // leaves the board open all the same (the refusal went to the message listener); the first
  // awaitInterrupt or onInterrupt asks again and throws if it is refused again.
  private void startInterruptsAtOpen() {
    try {
      if (BoardNative.isOpen(handle)) startInterruptService();  // a listener may have closed it
    } catch (BoardException e) {
      // the service starts later, or its users hear why not
    }
  }

  /**
   * The status word of the oldest interrupt that no call of this method has taken yet, waiting
   * for one at most {@code timeout}. Interrupts are counted from the board's {@link #open} on,
   * where its interrupt service starts: every interrupt is kept for this method, whether an
   * interrupt listener is set or not, so one raised before anyone waits is not lost; the listener
   * hears each of them too. When the driver refused the interrupt request at the open, the
   * count starts at the first call of this method or of {@link #onInterrupt} that gets it. What the service hears as one (interrupts that come while the listener still runs
   * merge, as the driver's event does not count) is one here too. At most {@value
   * #MAX_PENDING_INTERRUPTS} wait to be taken; later ones are not kept until some are taken.
   *
   * <p>The wait lets other threads use the board. An interrupt of the waiting thread ends the wait:
   * the method returns then, with the thread's interrupt status set. The board's close ends it
   * too, with {@link IllegalStateException} unless an interrupt is waiting. Called by the
   * interrupt listener it cannot hear a new interrupt (the service is calling the listener).
   *
   * @param timeout how long to wait, 0 for not at all
   * @return the status word; empty when none came in time
   * @throws NullPointerException when timeout is null
   * @throws IllegalArgumentException when timeout is negative
   * @throws BoardException when the driver refused the interrupt request at the open and refuses
   *     it again
   */
  public OptionalInt awaitInterrupt(Duration timeout) {
    Objects.requireNonNull(timeout, "timeout");
    if (timeout.isNegative()) throw new IllegalArgumentException("a timeout of " + timeout);
    check();
    startInterruptService();
    long deadline = System.nanoTime() + saturatedNanos(timeout);
    synchronized (pendingInterrupts) {
      for (long left = saturatedNanos(timeout); pendingInterrupts.isEmpty(); left = deadline - System.nanoTime()) {
        if (closed) throw new IllegalStateException("the board is closed");
        if (left <= 0) return OptionalInt.empty();
        try {
          TimeUnit.NANOSECONDS.timedWait(pendingInterrupts, left);
        } catch (InterruptedException e) {
          Thread.currentThread().interrupt();
          break;
        }
      }
      Integer status = pendingInterrupts.poll();
      return status == null ? OptionalInt.empty() : OptionalInt.of(status);
    }
  }

  private static long saturatedNanos(Duration d) {
    try {
      return d.toNanos();
    } catch (ArithmeticException e) {
      return Long.MAX_VALUE / 2;  // beyond 292 years: for ever, without overflowing the deadline
    }
  }

  private void wakeWaiters() {
    synchronized (pendingInterrupts) {
      pendingInterrupts.notifyAll();
    }
  }

  /**
   * Steps the PE clock {@code stride} cycles at a time until {@code done} holds, and returns the
   * cycles stepped. {@code done} is asked first, before any step: a condition that holds already
   * returns 0 and steps nothing. It is asked after every step, outside the board's lock, so it may
   * use the board (poll a FIFO, read memory, read the handshake lines). The steps never go past
   * {@code maxCycles}: the last is shortened to end there.
   *
   * <p>Blocks for the steps, each as {@link #step} does, and for the calls of {@code done}.
   *
   * <pre>{@code
   * long cycles = board.stepUntil(() -> board.handshake(Pe.X1) == 1, 100_000, 100);
   * }</pre>
   *
   * @param done the condition, asked before the first step and after each
   * @param maxCycles the most cycles to step, 0 or more
   * @param stride the cycles of each step, 1 to {@value #MAX_STEP_CYCLES}
   * @return the cycles stepped until {@code done} held: a multiple of stride, or maxCycles
   * @throws NullPointerException when done is null
   * @throws IllegalArgumentException when stride is below 1 or above {@value #MAX_STEP_CYCLES},
   *     or maxCycles is negative
   * @throws BoardException when done does not hold after maxCycles cycles (the message says how
   *     many), or a step fails as {@link #step} does
   */
  public long stepUntil(BooleanSupplier done, long maxCycles, long stride) {
    Objects.requireNonNull(done, "done");
    if (stride < 1 || stride > MAX_STEP_CYCLES) {
      throw new IllegalArgumentException("a stride of " + stride + " cycles: a step delivers 1 to "
          + MAX_STEP_CYCLES);
    }
    if (maxCycles < 0) throw new IllegalArgumentException("at most " + maxCycles + " cycles");
    check();
    long stepped = 0;
    while (!done.getAsBoolean()) {
      if (stepped == maxCycles) {
        throw new BoardException("the condition did not hold after " + maxCycles + " cycles");
      }
      long cycles = Math.min(stride, maxCycles - stepped);
      step(cycles);
      stepped += cycles;
    }
    return stepped;
  }

  /**
   * Takes every item a FIFO holds now, in order, as {@link #poll} would one by one until the FIFO
   * is empty. The PE clock runs only in steps, so a design adds no items while the FIFO is
   * drained, unless another thread steps the board between two of them; the items are at most
   * {@value #MAX_DRAIN_ITEMS}, and a FIFO that holds more keeps the rest for the next call.
   *
   * <p>Three register reads an item and one more; the board is taken for each item in turn, so
   * another thread's calls may come between two items.
   *
   * @param fifo the FIFO
   * @return the items, the oldest first; empty when the FIFO was empty
   * @throws NullPointerException when fifo is null
   */
  public long[] drain(Fifo fifo) {
    Objects.requireNonNull(fifo, "fifo");
    check();
    long[] items = new long[16];
    long[] item = new long[1];
    int count = 0;
    while (count < MAX_DRAIN_ITEMS && BoardNative.poll(handle, fifo.number(), item)) {
      if (count == items.length) items = Arrays.copyOf(items, 2 * count);
      items[count++] = item[0];
    }
    return Arrays.copyOf(items, count);
  }

  /**
   * Sends the library's messages of this class's methods, and of the interrupt service a board of
   * this class started, to a listener from now on, or back to the C streams (byte for byte, as
   * without this class) with null. The messages of {@link
   * quenx.rumo.platforms.vudor1.jni.TV1_Native} and {@link
   * quenx.rumo.platforms.vudor1.sim.SimulatedBoard} calls stay on the C streams whatever the
   * listener. When this class is first used, {@link MessageListener#logging()} is installed.
   *
   * <p>The listener gets a method's messages, in order, once the library has let go of the board
   * (at the end of the call, or before a callback of {@link #peType}), never while an operation
   * holds it.
   *
   * <p>Waits for a call of the library in progress on another thread.
   *
   * @param listener the listener, or null
   */
  public static void setMessageListener(MessageListener listener) {
    messageListener = listener;
    BoardNative.routeMessages(listener != null);
  }

  /**
   * The listener that receives the library's messages.
   *
   * @return the listener; null when the messages go to the C streams
   */
  public static MessageListener messageListener() {
    return messageListener;
  }

  // ---- from the library ----

  /** A message printed on this thread; false when no listener took it. */
  static boolean deliverMessage(boolean err, byte[] text) {
    MessageListener listener = messageListener;
    if (listener == null) return false;
    int[] depth = IN_MESSAGE_LISTENER.get();
    ++depth[0];
    LISTENER_CALLS.incrementAndGet();
    try {
      listener.message(err ? MessageStream.ERR : MessageStream.OUT, decode(text));
      return true;
    } catch (Throwable t) {
      report(t);
      return false;
    } finally {
      LISTENER_CALLS.decrementAndGet();
      --depth[0];
    }
  }

  /** An interrupt, on the library's interrupt service thread. */
  static void deliverInterrupt(int status) {
    Board board = current;
    if (board == null) return;
    synchronized (board.pendingInterrupts) {
      if (board.pendingInterrupts.size() < MAX_PENDING_INTERRUPTS) {
        board.pendingInterrupts.add(status);
        board.pendingInterrupts.notifyAll();
      }
    }
    board.dispatch.lock();
    try {
      IntConsumer listener = board.interruptListener;
      if (board.dispatching && listener != null) listener.accept(status);
    } catch (Throwable t) {
      report(t);
    } finally {
      board.dispatch.unlock();
    }
  }

  /** The library's text: file names in it are in the file system's encoding. */
  static String decode(byte[] text) {
    return new String(text, MESSAGE_CHARSET);
  }

  private static Charset messageCharset() {
    // On Windows the library names files in UTF-8.
    if (File.separatorChar == '\\') return StandardCharsets.UTF_8;
    try {
      return Charset.forName(System.getProperty("sun.jnu.encoding"));
    } catch (RuntimeException e) {
      return Charset.defaultCharset();
    }
  }

  private static void report(Throwable t) {
    Thread thread = Thread.currentThread();
    thread.getUncaughtExceptionHandler().uncaughtException(thread, t);
  }

  // ---- checks ----

  private static void refuseInMessageListener() {
    if (LISTENER_CALLS.get() > 0 && IN_MESSAGE_LISTENER.get()[0] > 0) {
      throw new IllegalStateException("a message listener must not use the board");
    }
  }

  private void check() {
    refuseInMessageListener();
    if (closed) throw new IllegalStateException("the board is closed");
  }

  private static void checkSpan(Pe pe, int bank, int offset, int count) {
    Objects.requireNonNull(pe, "pe");
    if (bank < 0 || bank >= pe.banks()) {
      throw new IndexOutOfBoundsException(pe + " has banks 0 to " + (pe.banks() - 1) + ", not "
          + bank);
    }
    if (offset < 0 || count < 0 || (long) offset + count > BANK_WORDS) {
      throw new IndexOutOfBoundsException(count + " words from offset " + offset
          + " do not lie in a bank of " + BANK_WORDS + " words");
    }
  }

  private void checkItems(Fifo fifo, long[] items, int from, int count) {
    Objects.requireNonNull(fifo, "fifo");
    Objects.requireNonNull(items, "items");
    checkRange(items.length, from, count);
    check();
  }

  private static void checkRange(int length, int from, int count) {
    if (from < 0 || count < 0 || from > length - count) {
      throw new IndexOutOfBoundsException(count + " elements from index " + from
          + " do not lie in an array of " + length);
    }
  }

  /** The target of the library's PE-type callbacks. */
  private static final class TypeCollector {
    int type;
    boolean byteMirrored;
    int headerBits;

    void setPEType(int value) {
      type = value;
    }

    void setByteMirrored(boolean value) {
      byteMirrored = value;
    }

    void setHeaderBits(int value) {
      headerBits = value;
    }
  }
}
