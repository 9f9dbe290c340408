package quenx.rumo.platforms.vudor1.sim;

/**
 * A trace that {@link SimulatedBoard#trace} started: closing it stops it, as {@link
 * SimulatedBoard#stopTrace()} does, while it is the trace being written. Once another trace has
 * replaced it (any start of a trace, typed or not), or once it was stopped, closing it does
 * nothing.
 */
public final class Trace implements AutoCloseable {
  private final long generation;

  Trace(long generation) {
    this.generation = generation;
  }

  /** Stops this trace if it is still the one being written; otherwise does nothing. */
  @Override
  public void close() {
    SimulatedBoard.stopTrace(generation);
  }
}
