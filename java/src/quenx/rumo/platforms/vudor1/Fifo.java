package quenx.rumo.platforms.vudor1;

/**
 * The eight FIFO paths between the host and the PEs. Each carries 64-bit items. On the
 * simulated board a path that no PE model serves holds one item; one that a model serves holds
 * as many as the model's queues (their depth is the model's).
 */
public enum Fifo {
  /** FIFO A0. */
  A0,
  /** FIFO A1. */
  A1,
  /** FIFO A2. */
  A2,
  /** FIFO A3. */
  A3,
  /** FIFO B0. */
  B0,
  /** FIFO B1. */
  B1,
  /** FIFO B2. */
  B2,
  /** FIFO B3. */
  B3;

  /**
   * The number that {@link quenx.rumo.platforms.vudor1.jni.TV1_Native} gives this FIFO.
   *
   * @return 0 to 3 for A0 to A3, 4 to 7 for B0 to B3
   */
  public int number() {
    return ordinal();
  }
}
