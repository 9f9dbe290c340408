package quenx.rumo.platforms.vudor1;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The loader's choices, and the private copy of the jar's library: where it may be made, that
 * another user cannot replace it, and which leftovers a start removes. The package test loads
 * from the jar as well, from an unpacked package with nothing else.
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

  // --- The copy from the jar, made under a base folder as under java.io.tmpdir. ---

  private static final String FILE = "libjavatv1.so";
  private static final byte[] BYTES = {0x7f, 'E', 'L', 'F', 5, 6, 7};
  private static final int NOBODY = 65534;

  /** A base folder under top, made as a case needs it. */
  interface Base {
    Path make(Path top) throws IOException;
  }

  static Stream<Arguments> bases() {
    String notSticky = "others may write to it and it is not sticky";
    return Stream.of(
        arguments("a folder of this user's, rwx------", false,
            (Base) top -> folder(top.resolve("b"), 0700), null),
        arguments("writable by all and sticky, as /tmp", false,
            (Base) top -> folder(top.resolve("b"), 01777), null),
        arguments("named through a link", false, (Base) top ->
            Files.createSymbolicLink(top.resolve("link"), folder(top.resolve("b"), 0700)), null),
        arguments("writable by all, not sticky", false,
            (Base) top -> folder(top.resolve("b"), 0777), notSticky),
        arguments("writable by its group, not sticky", false,
            (Base) top -> folder(top.resolve("b"), 0770), notSticky),
        arguments("inside a folder writable by all, not sticky", false,
            (Base) top -> folder(folder(top.resolve("p"), 0777).resolve("b"), 0700), notSticky),
        arguments("another user's (uid 65534)", true,
            (Base) top -> owned(folder(top.resolve("b"), 0755), NOBODY), "it belongs to"));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("bases")
  void theCopyIsMadeOnlyWhereNoOtherUserCanReplaceIt(String what, boolean needsRoot, Base make,
      String refusal, @TempDir Path top) throws IOException {
    assumeTrue(!needsRoot || isRoot(top), "only root can give a folder to another user");
    Path base = make.make(top);
    Path real = base.toRealPath();
    if (refusal != null) {
      IOException e = assertThrows(IOException.class,
          () -> NativeLibrary.PrivateCopy.create(base, FILE, BYTES));
      String message = e.getMessage();
      assertTrue(message.contains(refusal) && message.contains(top.toRealPath().toString()), message);
      assertEquals(List.of(), copies(real), "nothing is left in the base");
      return;
    }
    NativeLibrary.PrivateCopy copy = NativeLibrary.PrivateCopy.create(base, FILE, BYTES);
    assertEquals(real, copy.dir.getParent(), "the folder is made under the base's real path");
    assertEquals("rwx------", rights(copy.dir));
    assertEquals("rw-------", rights(copy.file));
    assertEquals("rw-------", rights(copy.dir.resolve(NativeLibrary.PrivateCopy.LOCK)));
    assertArrayEquals(BYTES, Files.readAllBytes(copy.file));
    copy.release();
    assertEquals(List.of(), copies(real), "the copy and its folder are deleted");
  }

  @Test
  void anotherUserCannotReplaceTheCopyOrItsFolder(@TempDir Path top) throws Exception {
    assumeTrue(isRoot(top), "only root can act as another user (uid 65534)");
    assumeTrue(Files.isExecutable(Path.of("/usr/bin/setpriv")), "setpriv is not installed");
    Path base = folder(top, 01777);
    Path evil = Files.write(base.resolve("evil.so"), new byte[] {6, 6, 6});
    NativeLibrary.PrivateCopy copy = NativeLibrary.PrivateCopy.create(base, FILE, BYTES);
    Object folder = fileKey(copy.dir);
    String dir = copy.dir.toString();
    String[] attacks = {
      "cat " + evil + " > " + copy.file,
      "rm -f " + copy.file,
      "mv " + dir + " " + dir + ".old && mkdir " + dir,
      "rm -rf " + dir,
      "ln -s " + evil + " " + dir + "/libother.so",
    };
    for (String attack : attacks) {
      Process p = new ProcessBuilder("/usr/bin/setpriv", "--reuid=" + NOBODY, "--regid=" + NOBODY,
          "--clear-groups", "sh", "-c", attack).redirectErrorStream(true).start();
      String said = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
      assertNotEquals(0, p.waitFor(), attack + " succeeded: " + said);
    }
    assertEquals(folder, fileKey(copy.dir), "the folder is the one made");
    assertArrayEquals(BYTES, Files.readAllBytes(copy.file));
    try (Stream<Path> files = Files.list(copy.dir)) {
      assertEquals(2, files.count(), "the copy and its lock, nothing beside them");
    }
    copy.release();
  }

  /** A folder planted in the base before a start: whether the start removes it. */
  interface Plant {
    Path make(Path base, Path top) throws IOException;
  }

  static Stream<Arguments> leftovers() {
    long old = 2 * NativeLibrary.PrivateCopy.SETUP_MILLIS;
    String written = "held\n";
    return Stream.of(
        arguments("this user's, its lock written and not held", false, mine(written, 0), true),
        arguments("this user's, no lock file, old", false, mine(null, old), true),
        arguments("this user's, its lock file empty, old", false, mine("", old), true),
        arguments("this user's, no lock file, new (being set up)", false, mine(null, 0), false),
        arguments("this user's, its lock file empty, new (not yet locked)", false, mine("", 0), false),
        arguments("this user's, its lock held by this JVM", false,
            (Plant) (base, top) -> held(leftover(base.resolve("javatv1-a1"), written, 0)), false),
        arguments("another name of this user's", false,
            (Plant) (base, top) -> leftover(base.resolve("javatv1-my-notes"), written, old), false),
        arguments("a link to a folder of this user's", false,
            (Plant) (base, top) -> Files.createSymbolicLink(base.resolve("javatv1-a1"),
                leftover(top.resolve("target"), written, old)), false),
        arguments("another user's (uid 65534), its lock written and not held", true,
            (Plant) (base, top) -> owned(leftover(base.resolve("javatv1-a1"), written, old), NOBODY),
            false));
  }

  private static Plant mine(String lock, long ageMillis) {
    return (base, top) -> leftover(base.resolve("javatv1-a1"), lock, ageMillis);
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("leftovers")
  void aStartRemovesOnlyThisUsersCopiesThatNoJvmUses(String what, boolean needsRoot, Plant plant,
      boolean removed, @TempDir Path top) throws IOException {
    assumeTrue(!needsRoot || isRoot(top), "only root can give a folder to another user");
    Path base = folder(top.resolve("base"), 0700);
    Path planted = plant.make(base, top);
    Path target = planted.toRealPath();
    NativeLibrary.PrivateCopy.create(base, FILE, BYTES).release();
    assertEquals(!removed, Files.exists(planted, LinkOption.NOFOLLOW_LINKS), what);
    if (!removed) {
      assertTrue(Files.exists(target.resolve(FILE)), "its copy is there still");
    }
  }

  @Test
  void theNextStartRemovesAKilledJvmsCopyAndKeepsALiveOnes(@TempDir Path top) throws Exception {
    Path base = folder(top.resolve("base"), 0700);
    Path empty = Files.createDirectory(top.resolve("no-libraries"));
    Process live = child(base, empty, "copy");
    Process killed = child(base, empty, "copy");
    try {
      Path liveCopy = Path.of(firstLine(live));
      Path killedCopy = Path.of(firstLine(killed));
      killed.destroyForcibly().waitFor();
      assertTrue(Files.exists(killedCopy.resolve(FILE)), "a killed JVM leaves its copy");

      Process next = child(base, empty, "load");
      String source = firstLine(next);
      assertEquals(0, next.waitFor(), "the next start loads the library");
      Path loaded = Path.of(source);
      assertEquals(base.toRealPath(), loaded.getParent().getParent(), "from the jar: " + source);
      assertFalse(Files.exists(loaded.getParent()), "its own copy is deleted once loaded");
      assertFalse(Files.exists(killedCopy), "the killed JVM's copy is removed");
      assertArrayEquals(new byte[] {1, 2}, Files.readAllBytes(liveCopy.resolve(FILE)),
          "the live JVM's copy is kept");

      live.getOutputStream().close();
      assertEquals(0, live.waitFor());
      assertFalse(Files.exists(liveCopy), "a JVM deletes its own copy");
    } finally {
      live.destroyForcibly();
      killed.destroyForcibly();
    }
  }

  private static Process child(Path base, Path libraryPath, String mode) throws IOException {
    return new ProcessBuilder(System.getProperty("vudor1.java"), "-Xcheck:jni",
        "-Djava.io.tmpdir=" + base, "-Djava.library.path=" + libraryPath,
        "-cp", System.getProperty("vudor1.classpath"), JarCopyChild.class.getName(), mode,
        base.toString()).redirectError(ProcessBuilder.Redirect.INHERIT).start();
  }

  private static String firstLine(Process p) throws IOException {
    String line = new BufferedReader(new InputStreamReader(p.getInputStream(),
        StandardCharsets.UTF_8)).readLine();
    assertNotNull(line, "the child printed nothing");
    return line;
  }

  private static final List<FileChannel> HELD = new ArrayList<>();

  private static Path leftover(Path dir, String lock, long ageMillis) throws IOException {
    folder(dir, 0700);
    Files.write(dir.resolve(FILE), BYTES);
    if (lock != null) {
      Files.write(dir.resolve(NativeLibrary.PrivateCopy.LOCK),
          lock.getBytes(StandardCharsets.US_ASCII));
    }
    Files.setLastModifiedTime(dir, FileTime.fromMillis(System.currentTimeMillis() - ageMillis));
    return dir;
  }

  private static Path held(Path dir) throws IOException {
    FileChannel channel = FileChannel.open(dir.resolve(NativeLibrary.PrivateCopy.LOCK),
        StandardOpenOption.WRITE);
    channel.lock();
    HELD.add(channel);
    return dir;
  }

  @AfterEach
  void letGoOfHeldLocks() throws IOException {
    for (FileChannel channel : HELD) channel.close();
    HELD.clear();
  }

  private static Path folder(Path dir, int mode) throws IOException {
    Files.createDirectories(dir);
    Files.setAttribute(dir, "unix:mode", mode);
    return dir;
  }

  private static Path owned(Path path, int uid) throws IOException {
    Files.setAttribute(path, "unix:uid", uid);
    return path;
  }

  private static Object fileKey(Path path) throws IOException {
    return Files.readAttributes(path, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
        .fileKey();
  }

  private static boolean isRoot(Path mine) throws IOException {
    return (Integer) Files.getAttribute(mine, "unix:uid") == 0;
  }

  private static String rights(Path path) throws IOException {
    return PosixFilePermissions.toString(
        Files.getPosixFilePermissions(path, LinkOption.NOFOLLOW_LINKS));
  }

  private static List<Path> copies(Path base) throws IOException {
    try (Stream<Path> entries = Files.list(base)) {
      return entries.filter(p -> p.getFileName().toString()
          .startsWith(NativeLibrary.PrivateCopy.PREFIX)).collect(Collectors.toList());
    }
  }
}
