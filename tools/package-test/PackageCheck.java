import java.nio.file.Paths;
import java.util.OptionalLong;
import quenx.rumo.platforms.vudor1.Board;
import quenx.rumo.platforms.vudor1.Fifo;
import quenx.rumo.platforms.vudor1.NativeLibrary;
import quenx.rumo.platforms.vudor1.Pe;

/**
 * A user's program run from an unpacked package with nothing but the jar on its class path:
 * PackageCheck X1_BITFILE. It programs X1, moves memory words and a FIFO item, and checks that
 * the library came out of the jar.
 */
public final class PackageCheck {
  public static void main(String[] args) {
    int failures = 0;
    try (Board board = Board.open(25)) {
      board.program(Pe.X1, Paths.get(args[0]));
      failures += check(board.isConfigured(Pe.X1), "X1 configured");
      board.writeMemory(Pe.X1, 3, 100, new int[] {1, -2, 0x7fffffff});
      int[] words = board.readMemory(Pe.X1, 3, 100, 3);
      failures += check(words[0] == 1 && words[1] == -2 && words[2] == 0x7fffffff, "memory words");
      failures += check(board.offer(Fifo.B2, 0x8000000000000005L), "FIFO item in");
      OptionalLong item = board.poll(Fifo.B2);
      failures += check(item.isPresent() && item.getAsLong() == 0x8000000000000005L, "FIFO item out");
    }
    String source = NativeLibrary.source();
    failures += check(source != null && !source.equals("java.library.path"),
        "library loaded from the jar (" + source + ")");
    System.out.println(failures == 0 ? "package check passed" : failures + " checks failed");
    System.exit(failures == 0 ? 0 : 1);
  }

  private static int check(boolean ok, String what) {
    System.out.println((ok ? "ok    " : "FAIL  ") + what);
    return ok ? 0 : 1;
  }
}
