package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.Arrays;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.locks.LockSupport;
import org.junit.jupiter.api.Test;

/** nativeReadBackPE writes the bytes it fills and no others. */
class ReadBackArrayTest extends OnBoard {
  private static final int TAIL = 32 << 20;

  /**
   * Another thread stores into the bytes past the readback's length while the readback runs:
   * none of its stores may be lost (a copy of the whole array written back would undo them).
   */
  @Test
  void storesPastTheFilledBytesMadeDuringTheReadbackStay() {
    assertTimeoutPreemptively(Duration.ofSeconds(120), () -> {
      TV1_Native.nativeTV1_Open(0, 25);
      for (int round = 0; round < 3; ++round) {
        byte[] destination = new byte[Work.X1_BYTES + TAIL];
        AtomicBoolean returned = new AtomicBoolean();
        CountDownLatch started = new CountDownLatch(1);
        int[] reached = {0};
        // Writes each tail byte once, in order, a few thousand at a time, until the readback returns.
        Thread writer = new Thread(() -> {
          int j = Work.X1_BYTES;
          started.countDown();
          while (!returned.get() && j < destination.length) {
            for (int end = Math.min(j + 4096, destination.length); j < end; ++j) destination[j] = 1;
            LockSupport.parkNanos(20_000);
          }
          reached[0] = j;
        });
        writer.start();
        started.await();
        assertEquals(0, TV1_Native.nativeReadBackPE(X1, destination));
        returned.set(true);
        writer.join();
        int end = reached[0];
        assertTrue(end < destination.length, "the writer was still writing when the readback returned");
        for (int j = Work.X1_BYTES; j < destination.length; ++j) {
          if (destination[j] != (j < end ? 1 : 0)) {
            throw new AssertionError("round " + round + ": byte " + j + " is " + destination[j]
                + "; the writer had stored 1 in bytes " + Work.X1_BYTES + " to " + (end - 1));
          }
        }
        assertArrayEquals(ReadbackModel.expected(null, Work.X1_BYTES, new byte[Work.X1_BYTES]),
            Arrays.copyOf(destination, Work.X1_BYTES), "round " + round);
      }
    });
  }
}
