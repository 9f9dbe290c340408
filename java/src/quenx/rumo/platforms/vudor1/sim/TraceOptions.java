package quenx.rumo.platforms.vudor1.sim;

/**
 * What a trace of {@link SimulatedBoard#trace} shows beside the board's lines and the models'
 * signals, which it always shows. Immutable: each {@code with} method returns an object of its
 * own.
 */
public final class TraceOptions {
  private static final TraceOptions DEFAULTS = new TraceOptions(true, false);

  private final boolean bus;
  private final boolean configurationBits;

  private TraceOptions(boolean bus, boolean configurationBits) {
    this.bus = bus;
    this.configurationBits = configurationBits;
  }

  /**
   * The options of {@link SimulatedBoard#traceTo(String)}: the bus, without the writes of
   * configuration bits.
   *
   * @return the options
   */
  public static TraceOptions defaults() {
    return DEFAULTS;
  }

  /**
   * These options, with or without the register accesses on the bus (scope {@code vudor1.bus}).
   *
   * @param bus whether the bus shows
   * @return the options
   */
  public TraceOptions withBus(boolean bus) {
    return new TraceOptions(bus, configurationBits);
  }

  /**
   * These options, with or without the writes of configuration bits on the bus: one register
   * word per configuration bit, about 65 MB of file for X1. They show only with the bus.
   *
   * @param configurationBits whether the writes of configuration bits show
   * @return the options
   */
  public TraceOptions withConfigurationBits(boolean configurationBits) {
    return new TraceOptions(bus, configurationBits);
  }

  /**
   * Whether the bus shows.
   *
   * @return true when the register accesses show
   */
  public boolean bus() {
    return bus;
  }

  /**
   * Whether the writes of configuration bits show on the bus.
   *
   * @return true when they show
   */
  public boolean configurationBits() {
    return configurationBits;
  }

  @Override
  public boolean equals(Object o) {
    if (!(o instanceof TraceOptions)) return false;
    TraceOptions other = (TraceOptions) o;
    return bus == other.bus && configurationBits == other.configurationBits;
  }

  @Override
  public int hashCode() {
    return (bus ? 1 : 0) | (configurationBits ? 2 : 0);
  }

  @Override
  public String toString() {
    return "TraceOptions[bus=" + bus + ", configurationBits=" + configurationBits + "]";
  }
}
