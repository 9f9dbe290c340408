package quenx.rumo.platforms.vudor1.jni;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Files of the tests: a work directory (property vudor1.workdir, else a temporary one) and
 * bitstreams made by the project's generator (property vudor1.bitgen), each made once per JVM.
 */
final class Work {
  /** Configuration bytes of the two parts: X0 (XC4085XL) and X1/X2 (XC40150XV). */
  static final int X0_BYTES = 240624;
  static final int X1_BYTES = 421681;

  private static Path root;
  private static final Set<String> made = new HashSet<>();

  private Work() {}

  static synchronized Path directory(String name) throws IOException {
    if (root == null) {
      String configured = System.getProperty("vudor1.workdir");
      root = configured != null ? Path.of(configured) : Files.createTempDirectory("vudor1-tests");
    }
    return Files.createDirectories(root.resolve(name));
  }

  /**
   * A bitstream file: part "x0" or "x1", seed, format "bit" or "hex", an optional bit-file
   * header, and further generator options (--bits N, --length-count N) for malformed streams.
   */
  static synchronized Path bitstream(String part, int seed, String format, boolean header,
      String... options) {
    String name = part + "-" + seed + (header ? "-header" : "") + String.join("", options)
        .replace("--", "-") + "." + format;
    try {
      // Made afresh by each JVM, so a changed generator never leaves stale files behind.
      Path file = directory("bitstreams").resolve(name);
      if (made.contains(name)) return file;
      String tool = System.getProperty("vudor1.bitgen");
      if (tool == null) throw new IllegalStateException("system property vudor1.bitgen is not set");
      Path partial = file.resolveSibling(name + ".partial");
      List<String> command = new ArrayList<>(List.of(tool, "--part", part, "--seed",
          Integer.toString(seed), "--format", format, "--out", partial.toString()));
      if (header) command.add("--header");
      command.addAll(List.of(options));
      Process p = new ProcessBuilder(command).inheritIO().start();
      if (p.waitFor() != 0) throw new IllegalStateException("vudor1-bitgen failed: " + command);
      Files.move(partial, file, StandardCopyOption.REPLACE_EXISTING);
      made.add(name);
      return file;
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new IllegalStateException(e);
    }
  }

  /** The stream a PE receives from the files of this part and seed: a bit file without header. */
  static byte[] stream(String part, int seed) {
    try {
      return Files.readAllBytes(bitstream(part, seed, "bit", false));
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /** A text file in the work directory. */
  static Path textFile(String name, String text) {
    try {
      Path file = directory("files").resolve(name);
      Files.writeString(file, text);
      return file;
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }
}
