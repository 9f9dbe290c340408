package quenx.rumo.platforms.vudor1;

/**
 * What the library tells of a PE from its readback: the PE's type number and how the readback
 * bytes are laid out. A value: equal when all three parts are equal.
 */
public final class PeType {
  private final int type;
  private final boolean byteMirrored;
  private final int headerBits;

  /**
   * A PE type as the library reports it.
   *
   * @param type the type number: 22 for the XC4085XL (X0), 33 for the XC40150XV (X1, X2)
   * @param byteMirrored whether each readback byte holds its earliest stream bit in bit 0
   * @param headerBits the number of header bits before the readback's data
   */
  public PeType(int type, boolean byteMirrored, int headerBits) {
    this.type = type;
    this.byteMirrored = byteMirrored;
    this.headerBits = headerBits;
  }

  /**
   * The type number.
   *
   * @return 22 for the XC4085XL (X0), 33 for the XC40150XV (X1, X2)
   */
  public int type() {
    return type;
  }

  /**
   * Whether each byte that {@link Board#readBack} returns holds its earliest stream bit in bit 0.
   *
   * @return true; the library reports nothing else
   */
  public boolean byteMirrored() {
    return byteMirrored;
  }

  /**
   * The number of header bits before the readback's data.
   *
   * @return 0; the library reports nothing else
   */
  public int headerBits() {
    return headerBits;
  }

  @Override
  public boolean equals(Object other) {
    if (!(other instanceof PeType)) return false;
    PeType o = (PeType) other;
    return type == o.type && byteMirrored == o.byteMirrored && headerBits == o.headerBits;
  }

  @Override
  public int hashCode() {
    return (type * 31 + (byteMirrored ? 1 : 0)) * 31 + headerBits;
  }

  @Override
  public String toString() {
    return "PeType[type=" + type + ", byteMirrored=" + byteMirrored + ", headerBits=" + headerBits
        + "]";
  }
}
