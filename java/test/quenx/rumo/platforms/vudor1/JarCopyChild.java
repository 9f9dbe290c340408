package quenx.rumo.platforms.vudor1;

import java.nio.file.Paths;

/**
 * A JVM of the jar-copy tests: {@code copy BASE} makes the loader's private copy of a few bytes
 * under BASE, prints its folder and keeps it until standard input ends; {@code load} loads the
 * library as a program does and prints where it came from.
 */
public final class JarCopyChild {
  private JarCopyChild() {}

  public static void main(String[] args) throws Exception {
    if (args[0].equals("copy")) {
      NativeLibrary.PrivateCopy copy =
          NativeLibrary.PrivateCopy.create(Paths.get(args[1]), "libjavatv1.so", new byte[] {1, 2});
      System.out.println(copy.dir);
      System.out.flush();
      while (System.in.read() >= 0) {
        // Kept until the test lets go.
      }
      copy.release();
    } else {
      NativeLibrary.load();
      System.out.println(NativeLibrary.source());
    }
  }
}
