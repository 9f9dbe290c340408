package quenx.rumo.platforms.vudor1.sim;

import java.io.File;
import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.math.BigInteger;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Objects;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import quenx.rumo.platforms.vudor1.BoardException;
import quenx.rumo.platforms.vudor1.Pe;

/**
 * Control of the simulated Vudor1 card that stands in for the real one when javatv1 is built
 * for the simulator. Use it to set up situations a program must cope with, and to observe
 * what the board received.
 *
 * <p>The simulated card sits behind a simulated driver in the same library that
 * {@link quenx.rumo.platforms.vudor1.jni.TV1_Native} loads, and keeps its state for the life of
 * the process; it starts at power-up. Only the simulated build of the library has these methods:
 * with a library built for the real card, each of them throws {@link UnsatisfiedLinkError}. Only
 * {@link #attachModel} and {@link #traceTo(String)} print, when they refuse. They take the same lock as the methods of {@code TV1_Native}, so a call from
 * another thread never changes the card in the middle of one of those. PE numbers are 0, 1 and 2
 * for X0, X1 and X2, as in {@code TV1_Native}.
 *
 * <p>{@link #attach}, {@link #detach} and {@link #trace} are the typed forms of {@link
 * #attachModel}, {@link #detachModel} and {@link #traceTo(String, boolean, boolean)}: they take a
 * {@link Pe} and a {@link Path}, print nothing, and report a refusal as {@link quenx.rumo.platforms.vudor1.Board}'s methods
 * do: {@link NullPointerException} for a null argument, {@link IllegalArgumentException} for a
 * path or text that cannot name a file or be given to a model at all, and {@link BoardException}
 * whose message is the reason the int forms print.
 *
 * @see quenx.rumo.platforms.vudor1.Board
 */
public final class SimulatedBoard {
  static {
    quenx.rumo.platforms.vudor1.NativeLibrary.load();
  }

  private SimulatedBoard() {}

  /**
   * Puts the card back to power-up: card present, the driver answering normally, interface PROM
   * 1.9.10, no PE configured, all registers and memories 0, the PEs driving 0 on their handshake
   * lines, no synthesizer programming, no cycles stepped, and no model in any PE's socket (see
   * {@link #attachModel}). The device handles the process holds stay open, and the EEPROM keeps
   * its word, as a real one does. A board open through {@code TV1_Native} stays open but finds
   * its registers changed under it: reset between a {@code nativeTV1_Close} and the next
   * {@code nativeTV1_Open}.
   */
  public static native void reset();

  /**
   * Puts the card in its slot or takes it out. While it is out, every open of the board's device
   * fails with system error 2 (file not found): {@code nativeTV1_Open} then prints {@code * ERROR
   * *  Unable to open device: (2) returned from CreateFile} and ends the JVM with exit status 1.
   * A board already open is not affected.
   *
   * @param present false takes the card out, true puts it back
   */
  public static native void setCardPresent(boolean present);

  /**
   * Makes the driver answer the next open request with this status, once; later requests are
   * answered normally again. {@code nativeTV1_Open} goes on after 0 (the only open handle) and
   * after a positive count of other open handles, with a warning on standard error; it ends the
   * JVM with exit status 1, after the driver's refusal on standard error, for -1 (all handles in
   * use), -2 (the registers could not be mapped), -3 (the lock could not be taken) and -4
   * (another process holds an exclusive lock). Any other value counts as other open handles.
   *
   * @param status the open status the driver answers with
   */
  public static native void setNextOpenStatus(int status);

  /**
   * Sets the revision that the interface firmware's revision registers report from now on (the
   * build date stays as it is). The next {@code nativeTV1_Open} prints the release banner for
   * 1.9.10, and a warning on standard error for any other revision. Each number is taken as its
   * low 8 bits.
   *
   * @param major the major revision
   * @param minor the minor revision
   * @param patch the patch revision
   */
  public static native void setPromRevision(int major, int minor, int patch);

  /**
   * The frequency of the last complete programming of the clock synthesizer, decoded from the
   * bits the board received.
   *
   * @return the frequency in MHz; 0.0 when the synthesizer has not been programmed since power-up
   */
  public static native double clockFrequency();

  /**
   * The PE clock cycles that counted steps have delivered since power-up: the sum of the counts
   * of all steps, each taken as an unsigned 32-bit number.
   *
   * @return the number of cycles
   */
  public static native long cyclesStepped();

  /**
   * Whether a PE holds a configuration: its DONE line. DONE rises when the PE has received a
   * well-formed stream of exactly its part's size, and drops when a new configuration starts.
   *
   * @param pe the PE number, 0, 1 or 2
   * @return DONE of the PE; false for any other number
   */
  public static native boolean isConfigured(int pe);

  /**
   * What word index of the board's register window reads now, without advancing the board's
   * time and without being recorded; for example word 20, {@code xn_ctrl_reg}, whose bits 0x1,
   * 0x2 and 0x8 run the clocks and 0x10000, 0x20000, 0x40000 hold X0, X1, X2 in global
   * set/reset.
   *
   * <p>The read is not free of side effects: a word with an effect on a bus read has it here too.
   * Reading a FIFO's first data word (33 + 4n for FIFO n) and then its second (32 + 4n) takes
   * the FIFO's item out, as {@code nativeTV1_DumpFifo} would. Reading {@code rb_trig} (word 8)
   * ends a readback whose time has come: its data goes into the interface memory and its busy
   * flag clears.
   *
   * @param index the word index, 0 to 63
   * @return the word; -1 (all ones) for an index outside 0 to 63
   */
  public static native int registerWord(int index);

  /**
   * Sets what a PE drives on its two handshake lines (bit 0 line 0, bit 1 line 1).
   * {@code nativeTV1_Get_Hdsk_Value} reads it on the lines the host does not drive. A model in
   * the PE's socket drives the lines itself: the value holds until the model next drives them.
   *
   * @param pe the PE number, 0, 1 or 2; any other number is ignored
   * @param value the levels, of which the low two bits are taken
   */
  public static native void setPeHandshake(int pe, int value);

  /**
   * Sets the 32-bit word that the configuration EEPROM holds and shifts out, most significant
   * bit first, when the library reads it. No method of {@code TV1_Native} reads the EEPROM.
   *
   * @param word the EEPROM's word
   */
  public static native void setEepromWord(int word);

  /**
   * Sets the board's interrupt status word (register word 28) and signals the interrupt event,
   * when the library's interrupt service has handed the driver one: while a {@code Board} is
   * open (its open starts the service). No method of {@code TV1_Native} starts it: through
   * {@code TV1_Native} alone this sets word 28 only.
   *
   * @param status the interrupt status word
   */
  public static native void raiseInterrupt(int status);

  /**
   * Puts a PE model, the user's design for one PE, into a PE's socket: a shared object that
   * exports {@code vudor1_pe_model_entry}, written against the C header
   * {@code vudor1_pe_model.h} (from Verilog through the project's Verilator adapter, or in C or
   * C++). The model runs inside the simulated board, on the thread that drives it, in the
   * board's virtual time: it starts from reset when its PE's DONE rises (at once when the PE
   * holds a configuration already), gets the PE clock of counted steps and of the free-running
   * clock, is held in reset while the PE's GSR is asserted, and stops with a PROG pulse. It
   * serves the FIFO paths it names, with queues of its own depth; the other paths keep the
   * board's loop-back.
   *
   * <p>When the model cannot be attached, a line on standard error names the reason (no such
   * file, not a model, another boundary version, the PE number, a FIFO path that another
   * socket's model serves, or the model's own refusal of {@code args}), the result is not 0,
   * and the socket keeps what it held.
   *
   * @param pe the PE number, 0, 1 or 2
   * @param path the model's shared object
   * @param args what the model is given to start with, as it documents (may be empty)
   * @return 0 when the model is in the socket; 1 otherwise
   */
  public static native int attachModel(int pe, String path, String args);

  /**
   * Puts a PE model into a PE's socket, as {@link #attachModel} does, and prints nothing: a
   * refusal throws, and the socket keeps what it held.
   *
   * @param pe the PE
   * @param model the model's shared object
   * @param args what the model is given to start with, as it documents (may be empty)
   * @throws NullPointerException when an argument is null
   * @throws IllegalArgumentException when the path cannot name a file for the library (a
   *     character the file system's encoding cannot hold, or a NUL) or args cannot be converted
   * @throws BoardException when the model cannot be attached; its message is the reason that
   *     {@link #attachModel} prints (no such file, not a model, another boundary version, a FIFO
   *     path that another socket's model serves, or the model's own refusal of {@code args})
   */
  public static void attach(Pe pe, Path model, String args) {
    Objects.requireNonNull(pe, "pe");
    Objects.requireNonNull(model, "model");
    Objects.requireNonNull(args, "args");
    byte[] reason = attachOrReason(pe.number(), model.toString(), args);
    if (reason != null) throw new BoardException(decode(reason));
  }

  private static native byte[] attachOrReason(int pe, String path, String args);

  /**
   * Takes the model out of a PE's socket, as {@link #detachModel} does; a socket that holds none
   * is left as it is.
   *
   * @param pe the PE
   * @throws NullPointerException when pe is null
   */
  public static void detach(Pe pe) {
    detachModel(Objects.requireNonNull(pe, "pe").number());
  }

  /**
   * Takes the model out of a PE's socket: the PE behaves as the built-in one again, and the FIFO
   * paths the model served loop back again, empty. {@link #reset()} detaches every model.
   *
   * @param pe the PE number, 0, 1 or 2; any other number is ignored
   */
  public static native void detachModel(int pe);

  /**
   * Writes the board's lines as a VCD file from now on, for GTKWave: every line of the board, the
   * register accesses on its bus, and the signals the models in the PEs' sockets declare (under
   * {@code vudor1.x0.model} and so on), in the board's virtual time with 1 ns resolution, one
   * register access standing for 1 us. A path that ends in {@code .fst} gets the same trace as an
   * FST file (GTKWave's compressed format), where the library was built with verilator's FST
   * writer; elsewhere such a path is refused with the reason. Replaces a trace being written. The file holds its header
   * and the values of this moment when the method returns; {@link #stopTrace()}, {@link #reset()}
   * and the end of the JVM complete it, so that a file that was started always reads in full.
   *
   * <p>The bus shows every register access but the writes of configuration bits: a configuration
   * writes one register word per configuration bit, 3.4 million for X1, about 65 MB of file for
   * X1, which would be most of a short run's trace. {@link #traceTo(String, boolean, boolean)}
   * shows them too.
   *
   * <p>When the file cannot be written (a directory that does not exist, no permission, a path
   * that names a directory, a pipe or a device), a line on standard error names the path and the
   * reason, the result is not 0, and no trace is being written.
   *
   * @param path the file to write, made or emptied
   * @return 0 when the trace is being written; 1 otherwise
   */
  public static int traceTo(String path) {
    return traceTo(path, true, false);
  }

  /**
   * Writes the board's lines as a VCD file from now on, as {@link #traceTo(String)} does, with or
   * without the bus, and with or without the writes of configuration bits on it.
   *
   * @param path the file to write, made or emptied
   * @param bus whether the register accesses show, in scope {@code vudor1.bus}
   * @param configurationBits whether the writes of configuration bits show on the bus too
   * @return 0 when the trace is being written; 1 otherwise
   */
  public static int traceTo(String path, boolean bus, boolean configurationBits) {
    synchronized (TRACES) {
      ++traceGeneration;
      return startTrace(path, bus, configurationBits);
    }
  }

  private static native int startTrace(String path, boolean bus, boolean configurationBits);

  /**
   * Writes the board's lines as a VCD file from now on, as {@link #traceTo(String, boolean,
   * boolean)} does, and prints nothing: a refusal throws, and no trace is being written then
   * (a trace that was being written has ended, complete).
   *
   * <pre>{@code
   * try (Trace trace = SimulatedBoard.trace(Paths.get("run.vcd"), TraceOptions.defaults())) {
   *   // ... work the board ...
   * }
   * }</pre>
   *
   * @param file the file to write, made or emptied
   * @param options what the trace shows
   * @return the trace; closing it stops it, unless another trace has replaced it
   * @throws NullPointerException when an argument is null
   * @throws IllegalArgumentException when the path cannot name a file for the library
   * @throws BoardException when the file cannot be written; its message is the reason that
   *     {@link #traceTo(String)} prints, with the path
   */
  public static Trace trace(Path file, TraceOptions options) {
    Objects.requireNonNull(file, "file");
    Objects.requireNonNull(options, "options");
    synchronized (TRACES) {
      long generation = ++traceGeneration;
      byte[] reason = traceOrReason(file.toString(), options.bus(), options.configurationBits());
      if (reason != null) throw new BoardException(decode(reason));
      return new Trace(generation);
    }
  }

  private static native byte[] traceOrReason(String path, boolean bus, boolean configurationBits);

  // Stops the trace of a Trace while no later start has replaced it.
  static void stopTrace(long generation) {
    synchronized (TRACES) {
      if (generation == traceGeneration) stopTrace();
    }
  }

  private static final Object TRACES = new Object();
  private static long traceGeneration;  // guarded by TRACES: the starts of traces so far

  // The reasons name files in the file system's encoding, as the library prints them.
  private static String decode(byte[] text) {
    Charset charset;
    if (File.separatorChar == '\\') {
      charset = StandardCharsets.UTF_8;  // on Windows the library names files in UTF-8
    } else {
      try {
        charset = Charset.forName(System.getProperty("sun.jnu.encoding"));
      } catch (RuntimeException e) {
        charset = Charset.defaultCharset();
      }
    }
    return new String(text, charset);
  }

  /**
   * Stress on the FIFO paths the attached models serve: from now on, at every edge of the PE
   * clock each such path withholds its waiting item from the design (valid low) and its room
   * (ready low) with probability {@code stall}, drawn from a generator of the path's own seeded
   * by {@code seed} and the path's number. The same seed gives the same run, bit for bit; the
   * host sees the same items, only later. A design that takes an item without valid, or changes
   * one it offers before ready, then fails its test. {@code stress(0, 0)} turns it off, as
   * {@link #reset()} does. The seed in force is named in a trace's header and by {@code vudor1
   * info}. While it is on the models are clocked one edge at a time, which is slower.
   *
   * @param seed seeds each path's generator, with the path's number
   * @param stall the probability that a path withholds its item, and its room, at an edge
   * @throws IllegalArgumentException for a stall that is not at least 0 and less than 1
   */
  public static void stress(long seed, double stall) {
    if (!(stall >= 0.0 && stall < 1.0)) {
      throw new IllegalArgumentException("stall " + stall + " is not at least 0 and less than 1");
    }
    setStress(seed, stall);
  }

  private static native boolean setStress(long seed, double stall);

  /**
   * Every signal of the design in a PE's socket, as the board's trace names them under
   * {@code x<n>.model}: the hierarchical name, a space and the width in bits, as in {@code
   * "accumulate.sum 64"}, sorted by name (in the order of the names' characters). Signals wider
   * than 64 bits are here too, though the trace leaves them out. A Verilog or VHDL model gives its
   * signals when it was built with the option {@code SIGNALS} of {@code vudor1_verilog_model} or
   * {@code vudor1_vhdl_model}; a C++ model when its table has the signal functions of {@code
   * vudor1_pe_model.h}.
   *
   * <p>This method, {@link #peek}, {@link #peekWide} and {@link #poke} take no board time and
   * change nothing but the poked signal: no register access, no virtual time, no clock edge. They
   * work while the model waits for DONE, runs, or has stopped.
   *
   * @param pe the PE
   * @return the signals, one "name width" a signal
   * @throws NullPointerException when pe is null
   * @throws BoardException when no model is in the socket or the model gives no signals; the
   *     message says which
   */
  public static List<String> signals(Pe pe) {
    Objects.requireNonNull(pe, "pe");
    String lines = answer(signalsAnswer(pe.number()));
    if (lines.isEmpty()) return Collections.emptyList();
    return Collections.unmodifiableList(Arrays.asList(lines.split("\n")));
  }

  /**
   * The value of a signal of up to 64 bits of the design in a PE's socket, now; a signal of 64
   * bits gives its bit 63 as the sign.
   *
   * @param pe the PE
   * @param signal the signal's name, as {@link #signals} gives it
   * @return the value
   * @throws NullPointerException when an argument is null
   * @throws BoardException as {@link #signals} does, for a name the design does not have (the
   *     message names up to three of its closest names), and for a signal wider than 64 bits,
   *     which {@link #peekWide} reads
   */
  public static long peek(Pe pe, String signal) {
    String[] value = peekAnswer(pe, signal);
    if (Integer.parseInt(value[0]) > 64) {
      throw new BoardException("PE " + pe.number() + ": " + signal + " has " + value[0]
          + " bits; peekWide reads it");
    }
    return new BigInteger(value[1], 16).longValue();
  }

  /**
   * The value of a signal of any width of the design in a PE's socket, now.
   *
   * @param pe the PE
   * @param signal the signal's name, as {@link #signals} gives it
   * @return the value, not negative
   * @throws NullPointerException when an argument is null
   * @throws BoardException as {@link #signals} does, and for a name the design does not have
   *     (the message names up to three of its closest names)
   */
  public static BigInteger peekWide(Pe pe, String signal) {
    return new BigInteger(peekAnswer(pe, signal)[1], 16);
  }

  // The width and the hexadecimal digits of a signal's value.
  private static String[] peekAnswer(Pe pe, String signal) {
    Objects.requireNonNull(pe, "pe");
    Objects.requireNonNull(signal, "signal");
    return answer(peekAnswer(pe.number(), signal.getBytes(StandardCharsets.UTF_8))).split(" ");
  }

  /**
   * Sets a signal of the design in a PE's socket to a value, now, for fault injection or set-up.
   * A register keeps the value until its next clock edge changes it: the design goes on from
   * it. A signal the design drives (a wire, an output, a register's input logic) takes what the
   * design gives it again at the design's next evaluation, the next clock edge or change of its
   * lines, so a poke of one is seen by nothing but {@link #peek} until then; an input of the top
   * module that the board drives (the clock, the handshake lines, the streams) gets the board's
   * value again with the next batch of edges. The board's trace shows the value the next time
   * the model gives its values (a Verilog model's: at its next edge). For a signal of more than
   * 64 bits the value sets the low 64 and clears the bits above.
   *
   * @param pe the PE
   * @param signal the signal's name, as {@link #signals} gives it
   * @param value the value, its 64 bits taken without sign: -1 is 64 bits of ones
   * @throws NullPointerException when an argument is null
   * @throws BoardException as {@link #peekWide} does, and when the value does not fit the
   *     signal's width (it is refused, not cut), or the model does not let the signal be set;
   *     the signal keeps its value then
   */
  public static void poke(Pe pe, String signal, long value) {
    Objects.requireNonNull(pe, "pe");
    Objects.requireNonNull(signal, "signal");
    answer(pokeAnswer(pe.number(), signal.getBytes(StandardCharsets.UTF_8), value));
  }

  // The result of a signal native's answer (a byte 0, then the result), or its reason thrown
  // (a byte 1, then the reason).
  private static String answer(byte[] answer) {
    if (answer == null) throw new OutOfMemoryError("the library had no memory for the answer");
    String text = decode(Arrays.copyOfRange(answer, 1, answer.length));
    if (answer[0] != 0) throw new BoardException(text);
    return text;
  }

  private static native byte[] signalsAnswer(int pe);

  private static native byte[] peekAnswer(int pe, byte[] signal);

  private static native byte[] pokeAnswer(int pe, byte[] signal, long value);

  /**
   * Ends the trace being written, if any: the rest of it goes into the file, which is closed.
   */
  public static native void stopTrace();

  /**
   * The whole simulated board at one moment between two calls: every register, line, FIFO queue,
   * memory, clock and counter of the card, the interrupt status, board time and access count,
   * the stress with its generators, the PEs' sockets and every attached model's own state; and,
   * while a VCD trace is being written, where that trace stands. Its bytes are in native memory
   * (some 1 MB for three configured PEs), freed at the next snapshot made once this one is no
   * longer reachable. See {@link SimulatedBoard#snapshot()}.
   */
  public static final class Snapshot {
    private final long handle;

    private Snapshot() {
      freeUnreachable();
      long h = newSnapshot();
      if (h == 0) throw new OutOfMemoryError("no native memory for a snapshot of the board");
      handle = h;
      LIVE.add(new Freer(this, h));
    }

    /**
     * Writes the snapshot into a file, for {@link SimulatedBoard#readSnapshot}: a versioned
     * format with the models' identity (name, file, args per PE); pages of memory that are all
     * zero are not stored. The trace's position is not in the file.
     *
     * @param file the file to write, made or emptied
     * @throws NullPointerException when file is null
     * @throws IllegalArgumentException when the path cannot name a file for the library
     * @throws BoardException when the file cannot be written, with the path and the reason
     */
    public void writeTo(Path file) {
      Objects.requireNonNull(file, "file");
      byte[] reason = writeOrReason(this, handle, file.toString());
      if (reason != null) throw new BoardException(decode(reason));
    }
  }

  /**
   * Takes the whole board as it stands now, for {@link #restore}: a long set-up (configured PEs,
   * filled memories) is done once and put back before each run. A snapshot taken while a VCD
   * trace is being written holds the trace's position (its file is written up to here).
   *
   * @return the snapshot
   * @throws BoardException when an attached model cannot be saved (its table has no save, it is a
   *     Verilog or VHDL model built without SAVABLE, or its save refused), naming it, or the
   *     trace file cannot be written
   */
  public static Snapshot snapshot() {
    Snapshot s = new Snapshot();
    byte[] reason = takeOrReason(s, s.handle);
    if (reason != null) throw new BoardException(decode(reason));
    return s;
  }

  /**
   * Puts the board back as it stood at the snapshot, so that what follows runs bit for bit as
   * it ran from there. The same models must be in the sockets (name, file and args per PE); the
   * models are the instances attached now, given their saved states. A VCD trace that was being
   * written at the snapshot and still is goes on from its position there: its file is cut back,
   * so it goes on exactly as in the first run. Handles the process holds on the device stay
   * open; an open {@code Board} goes on with the card as restored, as if the card had changed
   * under it (docs/cosim.md, Snapshots).
   *
   * @param snapshot a snapshot from {@link #snapshot()} or {@link #readSnapshot}
   * @throws NullPointerException when snapshot is null
   * @throws BoardException when other models are attached than at the snapshot, a trace other
   *     than the snapshot's is being written ("a trace cannot go back in time; stop it first"),
   *     or a model refuses its state; the board is then left as it is (but for a trace file
   *     that cannot be cut back: the board is restored and the trace ends)
   */
  public static void restore(Snapshot snapshot) {
    Objects.requireNonNull(snapshot, "snapshot");
    byte[] reason = restoreOrReason(snapshot, snapshot.handle);
    if (reason != null) throw new BoardException(decode(reason));
  }

  /**
   * Reads a snapshot that {@link Snapshot#writeTo} wrote, for {@link #restore}. It holds no
   * trace position.
   *
   * @param file the snapshot's file
   * @return the snapshot
   * @throws NullPointerException when file is null
   * @throws IllegalArgumentException when the path cannot name a file for the library
   * @throws BoardException when the file cannot be read, is no snapshot, is truncated or damaged,
   *     is of another format version, or was taken with other models than those attached now
   */
  public static Snapshot readSnapshot(Path file) {
    Objects.requireNonNull(file, "file");
    Snapshot s = new Snapshot();
    byte[] reason = readOrReason(s, s.handle, file.toString());
    if (reason != null) throw new BoardException(decode(reason));
    return s;
  }

  // Each native takes the snapshot it works on, so that it stays reachable (and its memory
  // is not freed) while the native runs.
  private static native long newSnapshot();
  private static native void freeSnapshot(long handle);
  private static native byte[] takeOrReason(Snapshot keep, long handle);
  private static native byte[] restoreOrReason(Snapshot keep, long handle);
  private static native byte[] writeOrReason(Snapshot keep, long handle, String path);
  private static native byte[] readOrReason(Snapshot keep, long handle, String path);

  // The native memory of snapshots no longer reachable is freed when the next one is made (the
  // library's Java has no Cleaner of its own).
  private static final ReferenceQueue<Snapshot> UNREACHABLE = new ReferenceQueue<>();
  private static final Set<Freer> LIVE = Collections.newSetFromMap(new ConcurrentHashMap<Freer, Boolean>());

  private static final class Freer extends PhantomReference<Snapshot> {
    final long handle;

    Freer(Snapshot snapshot, long handle) {
      super(snapshot, UNREACHABLE);
      this.handle = handle;
    }
  }

  private static void freeUnreachable() {
    for (Reference<? extends Snapshot> r; (r = UNREACHABLE.poll()) != null; ) {
      Freer f = (Freer) r;
      if (LIVE.remove(f)) freeSnapshot(f.handle);
    }
  }
}
