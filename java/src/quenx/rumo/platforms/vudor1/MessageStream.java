package quenx.rumo.platforms.vudor1;

/** The C stream on which the library prints a message when no listener takes it. */
public enum MessageStream {
  /** Standard output: progress, results, and most refusals and failures. */
  OUT,
  /**
   * Standard error: the refusal of a PE number, the refusal of a call while no board is open,
   * the driver's refusals and the warning about other open handles, the release banner and the
   * warnings about the interface firmware's revision.
   */
  ERR
}
