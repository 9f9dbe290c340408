package quenx.rumo.platforms.vudor1.examples.accumulate;

import java.util.ArrayList;
import java.util.List;
import quenx.rumo.platforms.vudor1.jni.TV1_Native;
import quenx.rumo.platforms.vudor1.sim.SimulatedBoard;

/**
 * The host side of the accumulate example: the accumulate PE model (Verilog, through Verilator)
 * in X0's socket of the simulated board adds every item written to FIFO A0 to a running sum and
 * writes each new sum to FIFO B0.
 *
 * <p>Run it with the library's folder on the library path and the project's jar on the class
 * path:
 *
 * <pre>
 * java -Djava.library.path=BUILD -cp BUILD/java/javatv1.jar:CLASSES \
 *     quenx.rumo.platforms.vudor1.examples.accumulate.AccumulateHost \
 *     BUILD/models/libvudor1_accumulate.so X0.bit [ITEM...]
 * </pre>
 *
 * <p>X0.bit is a configuration of an XC4085XL, for example from {@code vudor1-bitgen --part x0
 * --out X0.bit}. The program writes the items (1, 2 and 3 when none are given), steps the PE
 * clock 100 cycles, prints the sums it reads and ends with status 0 when they are the running
 * sums of the items.
 */
public final class AccumulateHost implements AutoCloseable {
  /** The PE the model sits in: X0. */
  public static final int PE = 0;
  /** FIFO A0, host to PE, and FIFO B0, PE to host. */
  public static final int A0 = 0, B0 = 4;

  /**
   * Opens the simulated board at 25 MHz, configures X0 from bitFile, releases X0 from reset and
   * puts the model into X0's socket with args.
   *
   * @param model the model's shared object, libvudor1_accumulate.so
   * @param bitFile a configuration of X0
   * @param args what the model is given: empty, or "vcd=FILE" for a waveform of the design
   * @throws IllegalStateException when the model refuses to go into the socket (the reason is on
   *     standard error); the board is closed again
   */
  public AccumulateHost(String model, String bitFile, String args) {
    TV1_Native.nativeTV1_Open(0, 25);
    TV1_Native.nativeTV1_ProgramPe(PE, bitFile);
    TV1_Native.nativeTV1_PeReset(PE, false);
    if (SimulatedBoard.attachModel(PE, model, args) != 0) {
      TV1_Native.nativeTV1_Close();
      throw new IllegalStateException("the accumulate model is not in X0's socket");
    }
  }

  /**
   * Writes items to A0, one after the other; an item for a full A0 is dropped, as the board
   * drops it.
   *
   * @param items the items
   */
  public void write(long... items) {
    for (long item : items) TV1_Native.nativeTV1_LoadFifo(A0, 1, new long[] {item});
  }

  /**
   * Steps the PE clock.
   *
   * @param cycles the rising edges
   */
  public void step(int cycles) {
    TV1_Native.nativeTV1_Step(cycles);
  }

  /**
   * Reads B0 until it is empty.
   *
   * @return the items read, oldest first
   */
  public long[] read() {
    List<Long> items = new ArrayList<>();
    for (long[] item; (item = TV1_Native.nativeTV1_DumpFifo(B0, 1)) != null; ) items.add(item[0]);
    return items.stream().mapToLong(Long::longValue).toArray();
  }

  /**
   * Whether the host sees A0 full: the model's queue holds as many items as it is deep.
   *
   * @return A0's full flag
   */
  public boolean a0Full() {
    return (TV1_Native.nativeTV1_GetFifoFlags(A0) & 2) != 0;
  }

  /** Pulses X0's GSR: the design starts again from a sum of 0. */
  public void resetPe() {
    TV1_Native.nativeTV1_PeReset(PE, true);
    TV1_Native.nativeTV1_PeReset(PE, false);
  }

  /** Takes the model out of X0's socket and closes the board. */
  @Override
  public void close() {
    SimulatedBoard.detachModel(PE);
    TV1_Native.nativeTV1_Close();
  }

  /**
   * Sends items through the model and checks the sums.
   *
   * @param args the model's shared object, X0's bit file, and optionally the items
   */
  public static void main(String[] args) {
    if (args.length < 2) {
      System.err.println("usage: AccumulateHost libvudor1_accumulate.so X0.bit [item...]");
      System.exit(2);
    }
    long[] items = args.length == 2 ? new long[] {1, 2, 3} : new long[args.length - 2];
    try {
      for (int i = 2; i < args.length; ++i) items[i - 2] = Long.parseLong(args[i]);
    } catch (NumberFormatException e) {
      System.err.println("AccumulateHost: not an item: " + e.getMessage());
      System.exit(2);
    }
    long[] sums;
    try (AccumulateHost host = new AccumulateHost(args[0], args[1], "")) {
      host.write(items);
      host.step(100);
      sums = host.read();
    } catch (IllegalStateException e) {
      System.exit(1);
      return;
    }
    long sum = 0;
    boolean right = sums.length == items.length;
    for (int i = 0; right && i < items.length; ++i) right = sums[i] == (sum += items[i]);
    StringBuilder line = new StringBuilder("accumulate: read");
    for (long s : sums) line.append(' ').append(s);
    System.out.println(line.append(right ? " from B0: the running sums" : " from B0: wrong"));
    System.exit(right ? 0 : 1);
  }
}
