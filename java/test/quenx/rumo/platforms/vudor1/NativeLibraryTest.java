package quenx.rumo.platforms.vudor1;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The loader's choices. Loading from the jar itself is what the package test does, from an
 * unpacked package with nothing else.
 */
class NativeLibraryTest {
  @Test
  void aLibraryOnTheLibraryPathWins() {
    // The tests run with java.library.path naming the build, and javatv1.jar carries a copy.
    NativeLibrary.load();
    assertEquals("java.library.path", NativeLibrary.source());
  }

  @Test
  void platformsAreNamedAsTheJarsResources() {
    String[][] cases = {
      {"Linux", "amd64", "linux-x86_64"},
      {"Linux", "x86_64", "linux-x86_64"},
      {"Windows 10", "x86", "windows-x86"},
      {"Windows XP", "i686", "windows-x86"},
      {"Windows 11", "amd64", "windows-x86_64"},
      {"Mac OS X", "aarch64", "macosx-aarch64"},
    };
    for (String[] c : cases) {
      assertEquals(c[2], NativeLibrary.platform(c[0], c[1]), c[0] + " " + c[1]);
    }
  }

  @Test
  void theWindowsCopyIsReusedAndMendedWhenItsBytesDiffer(@TempDir Path base) throws IOException {
    byte[] bytes = {1, 2, 3, 4};
    Path copy = NativeLibrary.sharedCopy(base, "javatv1.dll", bytes);
    assertArrayEquals(bytes, Files.readAllBytes(copy));

    FileTime old = FileTime.fromMillis(1_000_000_000_000L);
    Files.setLastModifiedTime(copy, old);
    assertEquals(copy, NativeLibrary.sharedCopy(base, "javatv1.dll", bytes));
    assertEquals(old, Files.getLastModifiedTime(copy), "the same bytes are not written again");

    Files.write(copy, new byte[] {9});
    Path mended = NativeLibrary.sharedCopy(base, "javatv1.dll", bytes);
    assertArrayEquals(bytes, Files.readAllBytes(mended));
    try (Stream<Path> files = Files.list(copy.getParent())) {
      assertEquals(1, files.count(), "no copy of a run left beside it");
    }

    Path other = NativeLibrary.sharedCopy(base, "javatv1.dll", new byte[] {5});
    assertNotEquals(copy.getParent(), other.getParent());
  }
}
