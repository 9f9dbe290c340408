package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** FIFO items as longs and memory words as ints, between Java and the board. */
class DataPathsTest extends OnBoard {
  static final int BANK_WORDS = 262144;
  /** The banks of each PE: X0 has two, X1 and X2 four. */
  static final int[] BANKS = {2, 4, 4};

  @ParameterizedTest(name = "FIFO {0} carries {1}")
  @CsvSource({
    "0, 0xfedcba9876543210", "7, 0xfedcba9876543210", "3, 0x0000000100000002", "4, 0x8000000000000001",
    "5, 0x0", "6, 0xffffffffffffffff", "1, 0x00000000ffffffff", "2, 0xffffffff00000000"
  })
  void fifoRoundTrip(int fifo, String hex) {
    long item = Long.parseUnsignedLong(hex.substring(2), 16);
    TV1_Native.nativeTV1_Open(0, 25);
    assertEquals(0, TV1_Native.nativeTV1_LoadFifo(fifo, 1, new long[] {item}));
    assertEquals(2, TV1_Native.nativeTV1_GetFifoFlags(fifo), "full after the write");
    for (int other = 0; other < 8; ++other) {
      if (other != fifo) assertEquals(1, TV1_Native.nativeTV1_GetFifoFlags(other), "FIFO " + other);
    }
    // One deep: a second item is dropped and the first one stays.
    TV1_Native.nativeTV1_LoadFifo(fifo, 1, new long[] {~item});
    long[] out = TV1_Native.nativeTV1_DumpFifo(fifo, 1);
    assertArrayEquals(new long[] {item}, out);
    assertEquals(1, TV1_Native.nativeTV1_GetFifoFlags(fifo), "empty after the read");
    assertNull(TV1_Native.nativeTV1_DumpFifo(fifo, 1), "an empty FIFO gives null");
  }

  @Test
  void fifoCountsOtherThanOne() {
    TV1_Native.nativeTV1_Open(0, 25);
    for (int count : new int[] {2, 0, -1, Integer.MAX_VALUE}) {
      TV1_Native.nativeTV1_LoadFifo(0, count, new long[] {1, 2});
      assertEquals(1, TV1_Native.nativeTV1_GetFifoFlags(0), "LoadFifo with count " + count + " wrote");
    }
    TV1_Native.nativeTV1_LoadFifo(0, 1, new long[] {42, 43});  // only the first element is an item
    for (int count : new int[] {0, 2, -1, Integer.MIN_VALUE}) {
      assertNull(TV1_Native.nativeTV1_DumpFifo(0, count), "count " + count);
      assertEquals(2, TV1_Native.nativeTV1_GetFifoFlags(0), "DumpFifo with count " + count + " read");
    }
    assertArrayEquals(new long[] {42}, TV1_Native.nativeTV1_DumpFifo(0, 1));
  }

  @Test
  void fifoDataThatIsNotThere() {
    TV1_Native.nativeTV1_Open(0, 25);
    TV1_Native.nativeTV1_LoadFifo(0, 1, null);
    TV1_Native.nativeTV1_LoadFifo(0, 1, new long[0]);
    assertEquals(1, TV1_Native.nativeTV1_GetFifoFlags(0));
    for (int fifo : new int[] {8, -1, Integer.MIN_VALUE}) {
      assertEquals(0, TV1_Native.nativeTV1_LoadFifo(fifo, 1, new long[] {5}));
      assertNull(TV1_Native.nativeTV1_DumpFifo(fifo, 1));
    }
    for (int fifo = 0; fifo < 8; ++fifo) assertEquals(1, TV1_Native.nativeTV1_GetFifoFlags(fifo), "FIFO " + fifo);
  }

  @Test
  void freshMemoryReadsZero() {
    TV1_Native.nativeTV1_Open(0, 25);
    for (int pe = X0; pe <= X2; ++pe) {
      for (int bank = 0; bank < BANKS[pe]; ++bank) {
        assertArrayEquals(new int[1024], TV1_Native.nativeTV1_ReadMem_intarray(pe, bank, BANK_WORDS - 1024, 1024));
      }
    }
  }

  @Test
  void wordsLandAtTheirBankOffsets() {
    TV1_Native.nativeTV1_Open(0, 25);
    // A word of its own at offset 5 of every bank, then every bank read around it.
    for (int pe = X0; pe <= X2; ++pe) {
      for (int bank = 0; bank < BANKS[pe]; ++bank) {
        TV1_Native.nativeTV1_WriteMem(pe, bank, 5, 2, new int[] {tag(pe, bank), ~tag(pe, bank), 99});
      }
    }
    for (int pe = X0; pe <= X2; ++pe) {
      for (int bank = 0; bank < BANKS[pe]; ++bank) {
        assertArrayEquals(new int[] {0, tag(pe, bank), ~tag(pe, bank), 0},
            TV1_Native.nativeTV1_ReadMem_intarray(pe, bank, 4, 4), "PE " + pe + " bank " + bank);
      }
    }
  }

  private static int tag(int pe, int bank) {
    return 0x1000_0000 * (pe + 1) + 0x100 * bank + 0x5A;
  }

  @ParameterizedTest(name = "offset {0} is word {1}")
  @CsvSource({"262160, 16", "262144, 0", "-262144, 0", "-1, 262143", "2147483647, 262143", "131072, 131072"})
  void offsetsAreMaskedTo18Bits(int offset, int word) {
    TV1_Native.nativeTV1_Open(0, 25);
    // Every word of the bank different, placed from offset 0 where no masking is involved.
    int[] bank = new Random(offset).ints(BANK_WORDS).toArray();
    TV1_Native.nativeTV1_WriteMem(X2, 3, 0, BANK_WORDS, bank);
    assertArrayEquals(new int[] {bank[word]}, TV1_Native.nativeTV1_ReadMem_intarray(X2, 3, offset, 1));
    TV1_Native.nativeTV1_WriteMem(X2, 3, offset, 1, new int[] {~bank[word]});
    bank[word] = ~bank[word];
    assertArrayEquals(bank, TV1_Native.nativeTV1_ReadMem_intarray(X2, 3, 0, BANK_WORDS));
  }

  @Test
  void aWholeBankRoundTrip() {
    TV1_Native.nativeTV1_Open(0, 25);
    int[] bank = new Random(11).ints(BANK_WORDS).toArray();
    int[] other = new Random(12).ints(BANK_WORDS).toArray();
    TV1_Native.nativeTV1_WriteMem(X1, 1, 0, BANK_WORDS, bank);
    TV1_Native.nativeTV1_WriteMem(X1, 2, 0, BANK_WORDS, other);
    assertArrayEquals(bank, TV1_Native.nativeTV1_ReadMem_intarray(X1, 1, 0, BANK_WORDS));
    assertArrayEquals(other, TV1_Native.nativeTV1_ReadMem_intarray(X1, 2, 0, BANK_WORDS));
    assertEquals(0, TV1_Native.nativeTV1_ReadMem_intarray(X1, 0, 0, 0).length);
  }

  @Test
  void badWritesWriteNothing() {
    TV1_Native.nativeTV1_Open(0, 25);
    int[] nine = {9, 9, 9, 9};
    TV1_Native.nativeTV1_WriteMem(X0, 0, 0, 1, null);
    TV1_Native.nativeTV1_WriteMem(X0, 0, 0, 4, new int[] {9, 9, 9});  // shorter than the count
    TV1_Native.nativeTV1_WriteMem(X0, 0, 0, -1, nine);
    TV1_Native.nativeTV1_WriteMem(X0, 0, 0, Integer.MAX_VALUE, nine);
    TV1_Native.nativeTV1_WriteMem(X0, 0, Integer.MIN_VALUE, 4, new int[0]);
    TV1_Native.nativeTV1_WriteMem(X0, 0, BANK_WORDS - 2, 4, nine);  // past the end of the bank
    // Banks that do not exist
    for (int[] at : new int[][] {{X0, 2}, {X0, 3}, {X1, 4}, {X2, -1}, {X2, Integer.MAX_VALUE}}) {
      TV1_Native.nativeTV1_WriteMem(at[0], at[1], 0, 4, nine);
    }
    for (int pe = X0; pe <= X2; ++pe) {
      for (int bank = 0; bank < BANKS[pe]; ++bank) {
        assertArrayEquals(new int[4], TV1_Native.nativeTV1_ReadMem_intarray(pe, bank, 0, 4), "PE " + pe + " bank " + bank);
        assertArrayEquals(new int[4], TV1_Native.nativeTV1_ReadMem_intarray(pe, bank, BANK_WORDS - 4, 4),
            "end of PE " + pe + " bank " + bank);
      }
    }
  }

  @ParameterizedTest(name = "a read of {0} words from offset {1} gives nothing")
  @CsvSource({"-1, 0", "-2147483648, 0", "2147483647, 0", "262145, 0", "5, 262140", "2, -1"})
  void countsThatDoNotFitTheBank(int count, int offset) {
    TV1_Native.nativeTV1_Open(0, 25);
    assertEquals(0, TV1_Native.nativeTV1_ReadMem_intarray(X1, 0, offset, count).length);
  }

  @ParameterizedTest(name = "bank {0} of X0 reads as zeros")
  @ValueSource(ints = {2, 3, 4, -1, Integer.MIN_VALUE})
  void readsOfBanksThatDoNotExist(int bank) {
    TV1_Native.nativeTV1_Open(0, 25);
    TV1_Native.nativeTV1_WriteMem(X0, 0, 0, 3, new int[] {1, 2, 3});
    TV1_Native.nativeTV1_WriteMem(X0, 1, 0, 3, new int[] {4, 5, 6});
    assertArrayEquals(new int[3], TV1_Native.nativeTV1_ReadMem_intarray(X0, bank, 0, 3));
  }
}
