package quenx.rumo.platforms.vudor1.examples;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * What the examples' tests take from the build: the models folder (property vudor1.models), a
 * work folder (property vudor1.workdir, else a temporary one) and configurations made by the
 * project's bitstream maker (property vudor1.bitgen).
 */
public final class ExampleFiles {
  private ExampleFiles() {}

  /**
   * A model's shared object in the build tree's models folder; it may not exist.
   *
   * @param file the file's name, e.g. libvudor1_accumulate.so
   * @return its path
   */
  public static Path model(String file) {
    return Path.of(required("vudor1.models"), file);
  }

  /**
   * The example's own folder in the work folder, made when missing.
   *
   * @param example the example's name
   * @return the folder
   * @throws IOException when it cannot be made
   */
  public static Path workDir(String example) throws IOException {
    String work = System.getProperty("vudor1.workdir");
    return work != null ? Files.createDirectories(Path.of(work, example))
                        : Files.createTempDirectory(example);
  }

  /**
   * A bit file of a part from the bitstream maker, in the example's work folder.
   *
   * @param example the example's name
   * @param part "x0" or "x1"
   * @return the file's path
   * @throws IOException when the maker cannot be run or fails
   * @throws InterruptedException when interrupted while it runs
   */
  public static String bitFile(String example, String part) throws IOException, InterruptedException {
    Path file = workDir(example).resolve(part + ".bit");
    Process p = new ProcessBuilder(required("vudor1.bitgen"), "--part", part, "--out",
        file.toString()).inheritIO().start();
    if (p.waitFor() != 0) throw new IOException("vudor1-bitgen failed for part " + part);
    return file.toString();
  }

  private static String required(String property) {
    String value = System.getProperty(property);
    if (value == null) throw new IllegalStateException("system property " + property + " is not set");
    return value;
  }
}
