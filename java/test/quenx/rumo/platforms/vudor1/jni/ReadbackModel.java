package quenx.rumo.platforms.vudor1.jni;

import java.util.Arrays;
import java.util.BitSet;

/**
 * What nativeReadBackPE leaves in a destination on the simulated board, worked out bit by bit
 * from the board's readback contract and the capture's layout.
 *
 * <p>The board's readback stream: bits 0-5 are 1, bits 6, 7, 8 are 0, 1, 1, then the
 * configuration bits the PE received after the first 40 bits of its stream, then 1 bits; a PE
 * without configuration reads back 1 bits only. The capture keeps the first (L + 1) / 2 words
 * of two bytes each, so L or L + 1 bytes; past them its buffer holds zeros. Destination byte i
 * is captured bits 8i + 6 to 8i + 13 for i below L; bytes from L on are left as they were.
 */
final class ReadbackModel {
  private ReadbackModel() {}

  /**
   * @param stream the packed stream the PE was configured with, null for none
   * @param partBytes L, the readback length of the PE's part
   * @param before the destination before the readback
   */
  static byte[] expected(byte[] stream, int partBytes, byte[] before) {
    int capturedBits = 16 * ((partBytes + 1) / 2);
    long configurationBits = stream == null ? 0 : 8L * stream.length - 40;
    BitSet captured = new BitSet(capturedBits);
    for (int k = 0; k < capturedBits; ++k) {
      boolean bit;
      if (stream == null || k < 6) {
        bit = true;
      } else if (k < 9) {
        bit = k != 6;
      } else if (k - 9 < configurationBits) {
        int s = 40 + k - 9;  // packed: the most significant bit of a byte comes first
        bit = (stream[s / 8] & (0x80 >> (s % 8))) != 0;
      } else {
        bit = true;
      }
      captured.set(k, bit);
    }
    int n = Math.min(before.length, partBytes);
    byte[] cut = Arrays.copyOf(captured.get(6, 6 + 8 * n).toByteArray(), n);
    byte[] out = before.clone();
    System.arraycopy(cut, 0, out, 0, n);
    return out;
  }
}
