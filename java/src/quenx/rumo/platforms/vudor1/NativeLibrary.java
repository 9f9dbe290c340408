package quenx.rumo.platforms.vudor1;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Arrays;
import java.util.Locale;

/**
 * Loads the native library javatv1, once for the process; every class with native methods
 * calls {@link #load} before its first native call.
 *
 * <p>The library is looked for first as {@code System.loadLibrary("javatv1")} looks for it, on
 * {@code java.library.path}: a library found there is the one loaded. When there is none, the
 * copy this jar carries for the running JVM's platform is loaded: the jar holds the Linux
 * (x86-64) library of the simulated board and, when it was built with it, the 32-bit Windows
 * library for the card, as the resources {@code native/<platform>/<file>} beside this class
 * ({@code native/linux-x86_64/libjavatv1.so}, {@code native/windows-x86/javatv1.dll}).
 *
 * <p>A library from the jar is copied to a file first, since the system loads libraries from
 * files only. On Linux and other POSIX systems the copy goes into a new directory that only
 * this user may enter, and is deleted as soon as it is loaded. On Windows, where a loaded
 * library cannot be deleted, it goes into the user's temporary directory, into a folder named
 * after its contents ({@code javatv1-} and part of its SHA-256), which later runs reuse once they
 * have checked that it holds the same bytes: copies do not pile up.
 */
public final class NativeLibrary {
  /** The library's name as {@code System.loadLibrary} takes it. */
  public static final String NAME = "javatv1";

  private static String source;

  private NativeLibrary() {}

  /**
   * Loads the library unless it is loaded already. Safe to call from any thread and any number
   * of times; the first call does the work, the others return at once.
   *
   * @throws UnsatisfiedLinkError when {@code java.library.path} has no loadable javatv1 and the
   *     jar holds none for this platform, or the copy from the jar cannot be written or loaded;
   *     the error from {@code java.library.path} is its cause, what went wrong with the jar's
   *     copy is suppressed in it
   */
  public static synchronized void load() {
    if (source != null) {
      return;
    }
    try {
      System.loadLibrary(NAME);
      source = "java.library.path";
      return;
    } catch (UnsatisfiedLinkError notOnPath) {
      try {
        source = loadFromJar();
      } catch (IOException | UnsatisfiedLinkError fromJar) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(
            "Cannot load the native library " + NAME + ": " + notOnPath.getMessage()
                + "; and not from the jar (" + platform() + "): " + fromJar.getMessage());
        error.initCause(notOnPath);
        error.addSuppressed(fromJar);
        throw error;
      }
    }
  }

  /**
   * Tells where the library was loaded from.
   *
   * @return {@code "java.library.path"}, the path of the file the jar's copy was loaded from
   *     (on POSIX systems a file already deleted), or null while it is not loaded
   */
  public static synchronized String source() {
    return source;
  }

  /**
   * The platform of the running JVM as the jar's resources name it: the system, a dash and the
   * processor as the JVM reports them, for example {@code linux-x86_64} or {@code windows-x86}.
   */
  static String platform() {
    return platform(System.getProperty("os.name", ""), System.getProperty("os.arch", ""));
  }

  static String platform(String osName, String osArch) {
    String os = osName.toLowerCase(Locale.ROOT);
    String arch = osArch.toLowerCase(Locale.ROOT);
    if (os.startsWith("windows")) {
      os = "windows";
    } else if (os.startsWith("linux")) {
      os = "linux";
    } else {
      os = os.replaceAll("[^a-z0-9]+", "");
    }
    if (arch.equals("amd64") || arch.equals("x86_64")) {
      arch = "x86_64";
    } else if (arch.matches("x86|i[3-6]86")) {
      arch = "x86";
    }
    return os + "-" + arch;
  }

  private static String loadFromJar() throws IOException {
    String file = System.mapLibraryName(NAME);
    String resource = "native/" + platform() + "/" + file;
    byte[] bytes;
    try (InputStream in = NativeLibrary.class.getResourceAsStream(resource)) {
      if (in == null) {
        throw new IOException("the jar holds no " + resource);
      }
      bytes = readAll(in);
    }
    if (System.getProperty("os.name", "").startsWith("Windows")) {
      Path copy = sharedCopy(Paths.get(System.getProperty("java.io.tmpdir")), file, bytes);
      System.load(copy.toString());
      return copy.toString();
    }
    Path dir = Files.createTempDirectory(NAME + "-");
    Path copy = dir.resolve(file);
    try {
      Files.write(copy, bytes);
      System.load(copy.toString());
    } finally {
      // The loaded library stays mapped; its name is not needed any more.
      Files.deleteIfExists(copy);
      Files.deleteIfExists(dir);
    }
    return copy.toString();
  }

  /**
   * The copy of the library in the folder of base named after its contents, written unless a
   * copy with the same bytes is there already. Another JVM may write it at the same time: each
   * writes a file of its own and moves it into place, and a copy that is in place (perhaps
   * loaded, so that it cannot be replaced) is used when it holds the same bytes.
   */
  static Path sharedCopy(Path base, String file, byte[] bytes) throws IOException {
    Path dir = base.resolve(NAME + "-" + digest(bytes));
    Files.createDirectories(dir);
    Path copy = dir.resolve(file);
    if (holds(copy, bytes)) {
      return copy;
    }
    Path written = Files.createTempFile(dir, NAME + "-", ".dll");
    Files.write(written, bytes);
    try {
      Files.move(written, copy, StandardCopyOption.ATOMIC_MOVE);
      return copy;
    } catch (IOException e) {
      // A copy in place that is loaded cannot be replaced; it may hold the same bytes.
    }
    if (holds(copy, bytes)) {
      Files.deleteIfExists(written);
      return copy;
    }
    // What is in place is not ours and cannot be replaced: load the file this run wrote.
    return written;
  }

  private static boolean holds(Path file, byte[] bytes) {
    try {
      return Files.isRegularFile(file) && Arrays.equals(Files.readAllBytes(file), bytes);
    } catch (IOException e) {
      return false;
    }
  }

  private static String digest(byte[] bytes) {
    try {
      byte[] sha = MessageDigest.getInstance("SHA-256").digest(bytes);
      StringBuilder hex = new StringBuilder();
      for (int i = 0; i < 8; ++i) {
        hex.append(String.format("%02x", sha[i] & 0xff));
      }
      return hex.toString();
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException("every Java platform has SHA-256", e);
    }
  }

  private static byte[] readAll(InputStream in) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    byte[] buffer = new byte[65536];
    for (int n; (n = in.read(buffer)) > 0; ) {
      out.write(buffer, 0, n);
    }
    return out.toByteArray();
  }
}
