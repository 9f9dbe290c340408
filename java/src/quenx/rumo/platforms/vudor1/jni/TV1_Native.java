package quenx.rumo.platforms.vudor1.jni;

/**
 * The Vudor1 board, as the native library javatv1 drives it: three PEs (Xilinx FPGAs) with
 * memory banks beside them, eight 64-bit FIFO paths, two handshake lines per PE, the PEs'
 * global set/reset, and a programmable PE clock with counted steps.
 *
 * <h2>Using the board</h2>
 *
 * <p>The class loads the library when it is first used, through {@link
 * quenx.rumo.platforms.vudor1.NativeLibrary#load}: from {@code java.library.path} when a
 * {@code libjavatv1.so} or {@code javatv1.dll} is there, else the copy the jar carries for the
 * running JVM. A host program then:
 * <ol>
 *   <li>opens the board with {@link #nativeTV1_Open nativeTV1_Open(0, mhz)}; afterwards the
 *       clocks are stopped and all three PEs are held in global set/reset (GSR);</li>
 *   <li>programs each PE it uses with {@link #nativeTV1_ProgramPe}, which leaves that PE held in
 *       GSR and releases the other two;</li>
 *   <li>releases the PEs it wants to run with {@link #nativeTV1_PeReset nativeTV1_PeReset(pe,
 *       false)};</li>
 *   <li>runs the PE clock with {@link #nativeTV1_Step}, moves data with the memory and FIFO
 *       methods, and talks to the PEs over the handshake lines;</li>
 *   <li>closes the board with {@link #nativeTV1_Close} at the end.</li>
 * </ol>
 *
 * <h2>Numbers and units</h2>
 *
 * <ul>
 *   <li>PE numbers: 0 is X0 (a XC4085XL, memory banks 0 and 1), 1 is X1 and 2 is X2 (each a
 *       XC40150XV, banks 0 to 3).</li>
 *   <li>FIFO numbers: 0 to 3 are the FIFOs A0 to A3, 4 to 7 are B0 to B3. Items are 64 bits, a
 *       Java {@code long}. On the simulated board a FIFO that no PE model serves holds one item,
 *       one that a model serves as many as the model's queues.</li>
 *   <li>Memory is moved in 32-bit words, one Java {@code int} per word. A bank holds 262144 words
 *       (1 MiB); offsets and counts are in words.</li>
 *   <li>Frequencies are in MHz; steps are counted in PE clock cycles.</li>
 * </ul>
 *
 * <h2>Results and messages</h2>
 *
 * <p>The results are not success flags. Most methods return 0 in every case, and the methods
 * that read something return a value that a refused call also yields (0, an empty array or
 * {@code null}); each method below says which. A program learns of a failure from the messages
 * the library prints. They are written to standard output, except these, which go to standard
 * error: the refusal of a PE number other than 0, 1 or 2, {@code JNI: A PE numbered %d does not
 * exist!}; the refusal of a call made while no board is open, {@code JNI: <method>: no board is
 * open; call nativeTV1_Open first.}; the driver's refusals and the warning that other handles
 * of the board are open; the release banner and the warnings about the interface firmware's
 * revision. In the texts quoted here a conversion such as {@code %d} or {@code %s} stands for the
 * value it prints, and {@code <method>} for the method's name. Every method flushes standard
 * output and standard error before it returns, so the library's messages keep their place among
 * what the program prints. They stay on the two streams, byte for byte, whatever else the
 * program loads: the message listener of {@code quenx.rumo.platforms.vudor1.Board} gets only
 * the messages of Board's own methods.
 *
 * <p>A method called while no board is open (before the first {@code nativeTV1_Open}, or after
 * {@code nativeTV1_Close}) prints the no-board message, does nothing and returns what it returns
 * for a refused call. A refused call does nothing on the board unless its method says otherwise.
 *
 * <p>No method throws an exception of its own: where the JVM refuses the library something (an
 * array it cannot allocate), the library clears the JVM's exception, and the method's result or
 * a message tells of the failure. The one exception that reaches the caller is one that a callback of
 * {@link #nativePEType} throws. A board that cannot be opened ends the JVM: {@code
 * nativeTV1_Open} prints why, then calls {@code System.exit(1)}, so shutdown hooks run; the
 * process ends with exit code 1 within 5 seconds whatever the hooks do (see {@link
 * #nativeTV1_Open}). 
 *
 * <h2>Threads</h2>
 *
 * <p>The methods may be called from any thread. They take the board one at a time: each holds one
 * process-wide lock for its whole call, including the time it waits on the board, so a method
 * called while another thread's method runs waits for it to end. The lock is re-entrant: the
 * callbacks of {@link #nativePEType} run on the calling thread and may call these methods.
 */
public final class TV1_Native {
  static {
    quenx.rumo.platforms.vudor1.NativeLibrary.load();
  }

  private TV1_Native() {}

  /**
   * Opens the board and brings it to a known state.
   *
   * <p>A board that is already open is first closed, exactly as {@link #nativeTV1_Close} would
   * close it (with its messages). The method then opens the board's device ({@code In
   * OpenBoard()}, {@code Device found, handle open.}), reads the interface firmware's revision and
   * prints the release banner, or a warning when the revision differs from 1.9.10 (both on
   * standard error), sets up the board and prints {@code Vudor1Board constructed!}. With a
   * frequency above 0 it programs the clock synthesizer and runs the clocks; it releases global
   * set/reset (GSR) and global three-state of all PEs, tri-states the handshake lines and empties
   * the FIFOs, printing {@code Clocks and FIFOS enabled.}, {@code GSR
   * and GTS deasserted.} and {@code Handshake lines tri-stated.}; then it stops the clocks again
   * and holds all three PEs in GSR. The clocks do not run after {@code nativeTV1_Open}, whatever
   * the frequency: {@link #nativeTV1_Step} delivers cycles.
   *
   * <p>The synthesizer takes the highest frequency of its table that is not above {@code mhz}
   * (0.5 MHz to 90 MHz: steps of 0.5 MHz up to 10 MHz, then of 1 MHz, without 33 and 66 MHz).
   * A frequency below 0.5 MHz or above 100 MHz prints {@code Invalid frequency, using 500 KHz!}
   * and programs 0.5 MHz. A frequency of 0 or below leaves the synthesizer as it is.
   *
   * <p>When the device cannot be opened or the driver refuses the board, the method prints why
   * (for example {@code * ERROR *  Unable to open device: (%x) returned from CreateFile} with the
   * system's error code on standard output, or one of the driver's refusals such as {@code *
   * ERROR *  All VUDOR1 handles are being used.  Exiting.} on standard error), closes the device
   * and ends the JVM with {@code System.exit(1)}; it does not return. The end is bounded: a JVM
   * already shutting down (a call from a shutdown hook) is halted at once with code 1, and a
   * process that {@code System.exit} has not ended after 5 seconds (a hook waiting for a monitor
   * the calling thread holds) is ended by the library with code 1, with no more hooks or
   * flushing. When other handles of the
   * board are open the driver still grants it: the method warns on standard error and goes on.
   * When the library has no memory for the board it prints {@code JNI: nativeTV1_Open: out of
   * memory for the board object.} on standard error and no board is open.
   *
   * <p>Blocks for the board's set-up only: programming the synthesizer takes a little over
   * 10 milliseconds.
   *
   * @param unused not read
   * @param mhz the PE clock frequency in MHz to program, or 0 to leave the synthesizer alone
   * @return 0, in every case
   */
  public static native int nativeTV1_Open(int unused, double mhz);

  /**
   * Closes the board: prints {@code Closing board...}, closes the board's device and prints
   * {@code Board closed.} (or {@code ERROR: CloseHandle returns %x.} when the system refuses).
   * The board's lines are left as they are. Afterwards no board is open; with none open the
   * method does nothing.
   *
   * @return 0, in every case
   */
  public static native int nativeTV1_Close();

  /**
   * Delivers a counted number of PE clock cycles and waits until the board has delivered them.
   *
   * <p>The clocks are put in counting mode, the count is handed to the board, and the method
   * polls the board's busy flag until the step has ended. The clocks then stand still until the
   * next step. A PE held in global set/reset stays in reset through the cycles: release it first
   * with {@link #nativeTV1_PeReset}.
   *
   * <p>When the previous step has not ended the method prints {@code Step::Cannot set the clock
   * counter: a previous step command is still running!} and delivers nothing. When the board
   * does not end the step in time it prints {@code Step: the board did not end a step of %u
   * cycles within %.0f seconds; giving up.}.
   *
   * <p>Blocks for the step's own duration, {@code cycles} divided by the frequency: at most that
   * plus 5 seconds, the frequency taken as 0.5 MHz, the slowest, when none was programmed.
   *
   * @param cycles the number of PE clock cycles, taken as an unsigned 32-bit count (a negative
   *     number asks for more than 2147483647 cycles)
   * @return 0, in every case
   */
  public static native int nativeTV1_Step(int cycles);

  /**
   * Holds a PE in global set/reset (GSR), or releases it. The other two PEs are not touched.
   *
   * <p>A PE number other than 0, 1 or 2 is refused with {@code JNI: A PE numbered %d does not
   * exist!} on standard error.
   *
   * @param pe the PE number, 0, 1 or 2
   * @param level true holds the PE in GSR, false releases it
   * @return 0, in every case
   */
  public static native int nativeTV1_PeReset(int pe, boolean level);

  /**
   * Drives a PE's two handshake lines. Bit 0 of mask and value stands for line 0, bit 1 for
   * line 1. The host drives the lines whose bit is set in mask, each to its bit of value; it
   * leaves the others tri-stated, for the PE to drive. A mask of 0 tri-states both lines.
   *
   * <p>A mask outside 0 to 3 is refused with {@code SetHandshake:  Invalid handshake mask value
   * '%d'}, a value outside 0 to 3 with {@code SetHandshake:  Invalid handshake value '%d'}, a PE
   * number other than 0, 1 or 2 with {@code JNI: A PE numbered %d does not exist!} on standard
   * error.
   *
   * @param pe the PE number, 0, 1 or 2
   * @param mask the lines the host drives, 0 to 3
   * @param value the levels the host drives on them, 0 to 3
   * @return 0, in every case
   */
  public static native int nativeTV1_Set_Hdsk(int pe, int mask, int value);

  /**
   * The handshake lines of a PE that the host drives, as the board reports them: bit 0 for line
   * 0, bit 1 for line 1 (the mask last given to {@link #nativeTV1_Set_Hdsk}).
   *
   * <p>A PE number other than 0, 1 or 2 is refused with {@code JNI: A PE numbered %d does not
   * exist!} on standard error.
   *
   * @param pe the PE number, 0, 1 or 2
   * @return the enable mask, 0 to 3; 0 also for a refused call, which the result cannot tell
   *     from a PE whose lines are both tri-stated
   */
  public static native int nativeTV1_Get_Hdsk_Mask(int pe);

  /**
   * What a PE's two handshake lines read: bit 0 is line 0, bit 1 is line 1. A line the host
   * drives reads the host's level, a tri-stated line what the PE drives.
   *
   * <p>A PE number other than 0, 1 or 2 is refused with {@code JNI: A PE numbered %d does not
   * exist!} on standard error.
   *
   * @param pe the PE number, 0, 1 or 2
   * @return the lines' levels, 0 to 3; 0 also for a refused call, which the result cannot tell
   *     from two lines that read 0
   */
  public static native int nativeTV1_Get_Hdsk_Value(int pe);

  /**
   * The flags of a FIFO, read from the board in two reads, the full flag first. Empty means there
   * is no item for {@link #nativeTV1_DumpFifo} to read; full means an item that
   * {@link #nativeTV1_LoadFifo} writes is not taken.
   *
   * <p>A FIFO number outside 0 to 7 is refused with {@code JNI: nativeTV1_GetFifoFlags: invalid
   * FIFO specifier '%d'; FIFOs are 0 to 7.}.
   *
   * @param fifo the FIFO number, 0 to 7
   * @return bit 0 set when the FIFO is empty, bit 1 set when it is full: 0 to 3; 0 (neither)
   *     also for a refused call
   */
  public static native int nativeTV1_GetFifoFlags(int fifo);

  /**
   * Reads 32-bit words from a memory bank of a PE.
   *
   * <p>The offset is reduced to its low 18 bits (offset modulo 262144), so it always lies in the
   * bank; the words from it on must fit the bank. While the words are read the PE memories are
   * handed to the host: the PE clocks are stopped and the PEs' outputs tri-stated; afterwards the
   * clock, reset and three-state lines are as they were.
   *
   * <p>Refusals, each of which reads nothing:
   * <ul>
   *   <li>a PE number other than 0, 1 or 2: {@code JNI: A PE numbered %d does not exist!} on
   *       standard error; an empty array;</li>
   *   <li>a count below 0 or beyond the bank's end: {@code JNI: nativeTV1_ReadMem_intarray: a
   *       count of %d words does not fit the bank from offset %d (%d words left); nothing
   *       transferred.}; an empty array;</li>
   *   <li>a bank the PE does not have: {@code Invalid memory:  PE=%d MEM=%d} (the PE as its bit
   *       1, 2 or 4); an array of count zeros;</li>
   *   <li>no room in the JVM for the array: {@code JNI: nativeTV1_ReadMem_intarray: the JVM has
   *       no room for %d ints.}; {@code null}.</li>
   * </ul>
   *
   * <p>Blocks for the transfer only.
   *
   * @param pe the PE number, 0, 1 or 2
   * @param bank the bank, 0 or 1 for PE 0, 0 to 3 for PEs 1 and 2
   * @param offset the word offset of the first word in the bank
   * @param count the number of words, 0 to the words left in the bank from the offset
   * @return a new array of count words, the first from the offset; an empty array, an array of
   *     zeros or {@code null} for a refused call (see above)
   */
  public static native int[] nativeTV1_ReadMem_intarray(int pe, int bank, int offset, int count);

  /**
   * Writes the first count elements of data as 32-bit words into a memory bank of a PE, from a
   * word offset on. Only those elements are read from the array; nothing is written to it.
   *
   * <p>The offset is reduced to its low 18 bits (offset modulo 262144), so it always lies in the
   * bank; the words from it on must fit the bank. While the words are written the PE memories
   * are handed to the host: the PE clocks are stopped and the PEs' outputs tri-stated; afterwards
   * the clock, reset and three-state lines are as they were.
   *
   * <p>Refusals, each of which writes nothing: a PE number other than 0, 1 or 2 ({@code JNI: A
   * PE numbered %d does not exist!} on standard error); a count below 0 or beyond the bank's end
   * ({@code JNI: nativeTV1_WriteMem: a count of %d words does not fit the bank from offset %d (%d
   * words left); nothing transferred.}); data null or shorter than count ({@code JNI:
   * nativeTV1_WriteMem: the data array holds fewer than %d ints; nothing written.}); a bank the
   * PE does not have ({@code Invalid memory:  PE=%d MEM=%d}, the PE as its bit 1, 2 or 4).
   *
   * <p>Blocks for the transfer only.
   *
   * @param pe the PE number, 0, 1 or 2
   * @param bank the bank, 0 or 1 for PE 0, 0 to 3 for PEs 1 and 2
   * @param offset the word offset of the first word in the bank
   * @param count the number of words, 0 to the words left in the bank from the offset
   * @param data the words, at least count of them
   * @return 0, in every case
   */
  public static native int nativeTV1_WriteMem(int pe, int bank, int offset, int count, int[] data);

  /**
   * Writes one 64-bit item, {@code data[0]}, into a FIFO. The method does not wait and does not
   * look at the FIFO's flags: an item written into a full FIFO is lost. Ask
   * {@link #nativeTV1_GetFifoFlags} first when that matters. Only {@code data[0]} is read from the
   * array; nothing is written to it.
   *
   * <p>Refusals, each of which writes nothing: a count other than 1 ({@code JNI: the fifo is one
   * deep, can't write %d, please change your requested size}); data null or empty ({@code JNI:
   * nativeTV1_LoadFifo: the data array holds no long to write; nothing written.}); a FIFO number
   * outside 0 to 7 ({@code Enqueue: invalid FIFO specifier '%d'.}).
   *
   * @param fifo the FIFO number, 0 to 7
   * @param count the number of items, which must be 1: a call moves one item
   * @param data the item, in {@code data[0]}
   * @return 0, in every case
   */
  public static native int nativeTV1_LoadFifo(int fifo, int count, long[] data);

  /**
   * Takes one 64-bit item out of a FIFO. The method does not wait: a FIFO that is empty gives
   * {@code null} at once, without a message and without touching the FIFO's data.
   *
   * <p>Refusals, each of which reads nothing and gives {@code null}: a count other than 1
   * ({@code JNI: the fifo is one deep, can't read %d, please change your requested size}); a FIFO
   * number outside 0 to 7 ({@code Dequeue: invalid FIFO specifier '%d'.}, as the dequeue itself
   * says). No room in the JVM for the array also gives {@code null}, without a message.
   *
   * @param fifo the FIFO number, 0 to 7
   * @param count the number of items, which must be 1: a call moves one item
   * @return a new array holding the item; {@code null} when the FIFO is empty or the call is
   *     refused
   */
  public static native long[] nativeTV1_DumpFifo(int fifo, int count);

  /**
   * Configures a PE from a bit file or a hex file.
   *
   * <p>A path ending in {@code .hex} names a hex file, any other path a bit file. The method
   * reads the file first and prints {@code Read %d bits from file '%s'.} (the number
   * counts the stream's bytes, from its start marker on). Then, for a PE number other than 0, 1
   * or 2, it prints {@code JNI: A PE numbered %d does not exist!} on standard error and stops.
   * Otherwise it stops the clocks, holds all PEs in global set/reset (GSR) with their outputs
   * tri-stated, and loads the stream into the PE: it prints {@code Loading configuration '%s' to
   * %s (%d bits) ==> } followed by {@code Success -- DONE is asserted.} or, when the PE did not
   * take the configuration, {@code ** Configuration failed!!  DONE is not asserted!} on a line of
   * its own. A stream whose size differs from the PE's part (1924992 bits for PE 0, 3373448 for
   * PEs 1 and 2) is loaded after a warning ({@code ** WARNING:  Bitstream %s contains %d bits of
   * configuration data; ...}). A file that cannot be read (missing, not a regular file, without
   * the stream's start marker) prints the reader's message, such as {@code readBitFile: Couldn't
   * open file '%s'} or {@code ** ERROR: Unable to find start-byte marker in bit file %s}, and then
   * un-configures the PE ({@code Un-configuring PE %s}): the PE loses the configuration it held.
   * When the PE's DONE does not drop at the start, the method prints {@code Configuration failed
   * because DONE bit is asserted after toggling PROG (done reg = %x).} and loads nothing.
   *
   * <p>Afterwards, whatever the outcome, the method releases GSR and three-state of all PEs,
   * tri-states the handshake lines and empties the FIFOs (an item held in a FIFO is lost),
   * printing the same three lines as {@link #nativeTV1_Open}; then it stops the clocks and holds
   * the programmed PE alone in GSR: the other two PEs are released.
   *
   * <p>The path names the file that Java's own file API opens under the same name. These paths
   * are refused, each with a message that begins {@code JNI: nativeTV1_ProgramPe:} and ends
   * {@code nothing done.}, before anything is read or done: a null path; a path with a character
   * that the file system's encoding cannot hold, or with a NUL character; a path whose file name
   * takes more than 255 bytes.
   *
   * <p>Blocks while it reads the file and shifts the stream into the PE, one register write per
   * configuration bit (3.4 million for PEs 1 and 2).
   *
   * @param pe the PE number, 0, 1 or 2
   * @param path the path of the bit file, or of the hex file (a path ending in {@code .hex})
   * @return 0, in every case: whether the PE took the configuration shows in the messages
   */
  public static native int nativeTV1_ProgramPe(int pe, String path);

  /**
   * Reads a PE back and tells target the PE's type through three callbacks.
   *
   * <p>The target's class must have the instance methods {@code void setByteMirrored(boolean)},
   * {@code void setPEType(int)} and {@code void setHeaderBits(int)}, declared or inherited, of
   * any access. After the readback (as in {@link #nativeReadBackPE}, with its message {@code
   * Waited %d bus cycles for readback to complete.}) they are called in this order on the calling
   * thread: {@code setByteMirrored(true)}, {@code setPEType(22)} for PE 0 or {@code setPEType(33)} for
   * PEs 1 and 2, and {@code setHeaderBits(0)}. The type follows from the PE number alone. When
   * the readback's preamble is not found the method prints {@code JNI: bad preable length of
   * readback data}, still makes the three callbacks, and returns 1.
   *
   * <p>A callback may call the other methods of this class. A callback that throws ends the
   * callbacks: the later ones are not made, and the exception reaches the caller of this method.
   *
   * <p>Refusals, each of which makes no callback and returns 1: a PE number other than 0, 1 or 2
   * ({@code JNI: A PE numbered %d does not exist!} on standard error); a null target ({@code JNI:
   * nativePEType: the target object is null; no callback made.}); a class that lacks one of the
   * methods ({@code JNI: nativePEType: the target's class has no method %s%s; no callback made.}
   * for each one missing, with its name and signature); a readback that fails (see
   * {@link #nativeReadBackPE}).
   *
   * <p>Blocks for the readback, as {@link #nativeReadBackPE} does, and for the callbacks.
   *
   * @param pe the PE number, 0, 1 or 2
   * @param target the object whose three methods are called
   * @return 0 when the callbacks were made after a readback with its preamble; 1 otherwise
   */
  public static native int nativePEType(int pe, Object target);

  /**
   * Reads back a PE's configuration into destination, the readback's preamble cut off.
   *
   * <p>The board's readback engine reads the PE's configuration into the interface FPGA's
   * memory, and the method waits until it has ended, printing {@code Waited %d bus cycles for
   * readback to complete.}. In the readback's bit stream (bit n is bit n mod 8 of byte n / 8) the
   * preamble is the bits 0, 1, 1 that start at the first position p from 3 to 7 where they are
   * found. Element i of destination then receives stream bits 8i + p to 8i + p + 7, the earliest
   * in bit 0, for every i below both the array's length and the readback's length (240624 bytes
   * for PE 0, 421681 for PEs 1 and 2); elements past the readback's length are left as they are.
   * When no preamble is found the method prints {@code JNI: <WARNING> preamble length was set to
   * 6} and takes p = 6; when p is not 6 it prints {@code JNI: <WARNING> preable length was not 6,
   * it was %d.}.
   *
   * <p>Refusals, each of which leaves destination as it is and returns 1: a PE number other than
   * 0, 1 or 2 ({@code JNI: A PE numbered %d does not exist!} on standard error); a null
   * destination ({@code JNI: nativeReadBackPE: the destination array is null; nothing read
   * back.}); a readback the board does not end within 10 seconds ({@code CaptureReadback: the
   * readback of %s did not end within 10 seconds; giving up.}); no memory for the readback
   * ({@code CaptureReadback: out of memory for %d bytes of readback.}).
   *
   * <p>Blocks until the board has ended the readback, at most 10 seconds.
   *
   * @param pe the PE number, 0, 1 or 2
   * @param destination the array that receives the configuration bytes
   * @return 0 when destination received the readback; 1 for a refused call
   */
  public static native int nativeReadBackPE(int pe, byte[] destination);
}
