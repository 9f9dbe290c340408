package quenx.rumo.platforms.vudor1;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryIteratorException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.EnumSet;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.regex.Pattern;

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
 * files only. The copy goes into a new folder with a random name, {@code javatv1-} and up to 13
 * letters and digits, under {@code java.io.tmpdir}, created with rights for this user alone: on
 * POSIX systems {@code rwx------}, on Windows an access list with one entry, the user (the
 * folder's owner) with full control, set before anything is put in the folder. The file is created new in it and written
 * there, never taken over from an earlier run, so the file loaded is one only this user could
 * have written. On POSIX systems {@code java.io.tmpdir} and each folder above it must belong to
 * this user or to the system and, where others may write to them, be sticky, so that nobody
 * else can rename the new folder and put another in its place; otherwise nothing is copied and
 * loading fails with an error that names the folder. On Windows the temporary folder is taken
 * as it is: the user's {@code %TEMP%} and {@code C:\Windows\Temp} let no other user delete or
 * rename what they did not create, and a {@code java.io.tmpdir} named by hand should be such a
 * folder too.
 *
 * <p>On POSIX systems the copy and its folder are deleted as soon as the library is loaded. On
 * Windows a loaded library cannot be deleted: the folder stays while the JVM runs. Each folder
 * holds a file {@code javatv1.lock} that its JVM keeps locked for as long as it may use the copy;
 * each start removes the folders of the same user whose lock no JVM holds, such as those of a
 * JVM that was killed or, on Windows, one that has ended. Other users' folders are never
 * touched, nor a folder so new that its JVM may not have locked it yet.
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
    PrivateCopy copy =
        PrivateCopy.create(Paths.get(System.getProperty("java.io.tmpdir")), file, bytes);
    try {
      System.load(copy.file.toString());
    } finally {
      copy.release();
    }
    return copy.file.toString();
  }

  /**
   * A copy of the library that only this user could have written, as the class comment tells:
   * the file created new in a folder created new, with a random name, under a base folder where
   * no other user can replace entries. Where the file system has POSIX permissions they give
   * the rights and the base and its ancestors are checked; elsewhere (Windows) the folder's
   * access list is set to its owner alone before anything is put in it, and checked as set.
   * The folder's lock file, {@value #LOCK}, is locked first and written next, so that a start
   * can tell a stale folder (written, not locked) from one still being set up.
   */
  static final class PrivateCopy {
    static final String PREFIX = NAME + "-";
    static final String LOCK = NAME + ".lock";
    /** How long a folder whose lock is not yet held is taken to be one being set up. */
    static final long SETUP_MILLIS = 60_000;

    private static final Pattern FOLDER = Pattern.compile(Pattern.quote(PREFIX) + "[0-9a-z]{1,13}");
    private static final Set<PosixFilePermission> FOLDER_RIGHTS =
        EnumSet.of(PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE,
            PosixFilePermission.OWNER_EXECUTE);
    private static final Set<PosixFilePermission> FILE_RIGHTS =
        EnumSet.of(PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE);
    private static final int STICKY = 01000;
    private static final Set<OpenOption> CREATE_NEW_FILE = Collections.unmodifiableSet(
        new HashSet<OpenOption>(Arrays.asList(StandardOpenOption.CREATE_NEW,
            StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)));
    private static final SecureRandom RANDOM = new SecureRandom();
    /** Copies that the system does not let go of while loaded (Windows), with their locks. */
    private static final List<PrivateCopy> KEPT = new ArrayList<>();

    final Path dir;
    final Path file;
    private final FileChannel lock;

    private PrivateCopy(Path dir, Path file, FileChannel lock) {
      this.dir = dir;
      this.file = file;
      this.lock = lock;
    }

    /**
     * Writes bytes to the file named name in a new folder of base, after removing the stale
     * copies of this user there.
     *
     * @throws IOException when base, or a folder above it, lets another user replace what is
     *     in it, or the copy cannot be made; nothing is left in base then
     */
    static PrivateCopy create(Path base, String name, byte[] bytes) throws IOException {
      Path real = base.toRealPath();
      boolean posix = real.getFileSystem().supportedFileAttributeViews().contains("posix");
      Path dir = newFolder(real, posix);
      FileChannel lock = null;
      try {
        UserPrincipal me = Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS);
        if (posix) {
          checkAncestors(dir, me);
        } else {
          restrictToOwner(dir, me);
        }
        lock = FileChannel.open(dir.resolve(LOCK), CREATE_NEW_FILE, fileRights(posix));
        holdLock(lock);
        removeStale(real, me, dir);
        Path file = dir.resolve(name);
        try (FileChannel out = FileChannel.open(file, CREATE_NEW_FILE, fileRights(posix))) {
          for (ByteBuffer buffer = ByteBuffer.wrap(bytes); buffer.hasRemaining(); ) {
            out.write(buffer);
          }
          if (out.size() != bytes.length) {
            throw new IOException(file + " holds " + out.size() + " bytes, not " + bytes.length);
          }
        }
        return new PrivateCopy(dir, file, lock);
      } catch (IOException | RuntimeException e) {
        closeQuietly(lock);
        deleteFolder(dir);
        throw e;
      }
    }

    /**
     * Deletes the copy with its folder, once it is loaded or could not be. A copy that the
     * system keeps while it is loaded (Windows) stays with its lock held until this JVM ends;
     * the next start after that removes it.
     */
    void release() {
      try {
        Files.deleteIfExists(file);
      } catch (IOException e) {
        synchronized (KEPT) {
          KEPT.add(this);
        }
        return;
      }
      closeQuietly(lock);
      deleteFolder(dir);
    }

    private static FileAttribute<?>[] fileRights(boolean posix) {
      return posix ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(FILE_RIGHTS)}
          : new FileAttribute<?>[0];
    }

    private static Path newFolder(Path base, boolean posix) throws IOException {
      FileAttribute<?>[] rights = posix
          ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(FOLDER_RIGHTS)}
          : new FileAttribute<?>[0];
      for (int attempt = 0; ; ++attempt) {
        Path dir = base.resolve(PREFIX + Long.toUnsignedString(RANDOM.nextLong(), 36));
        try {
          return Files.createDirectory(dir, rights);
        } catch (FileAlreadyExistsException e) {
          if (attempt == 10) {
            throw e;
          }
        }
      }
    }

    /**
     * Locks the lock file, then writes a line in it: a written lock file that nobody holds is a
     * stale one, an empty one may be one whose JVM has not locked it yet.
     */
    private static void holdLock(FileChannel lock) throws IOException {
      try {
        lock.lock();
      } catch (IOException e) {
        // A file system without locks: the empty lock file keeps the folder for SETUP_MILLIS.
        return;
      }
      lock.write(ByteBuffer.wrap(
          "held by the JVM that uses this copy\n".getBytes(StandardCharsets.US_ASCII)));
    }

    private static void checkAncestors(Path dir, UserPrincipal me) throws IOException {
      UserPrincipal system = Files.getOwner(dir.getRoot(), LinkOption.NOFOLLOW_LINKS);
      for (Path folder = dir.getParent(); folder != null; folder = folder.getParent()) {
        PosixFileAttributes attributes =
            Files.readAttributes(folder, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        UserPrincipal owner = attributes.owner();
        Set<PosixFilePermission> rights = attributes.permissions();
        if (!owner.equals(me) && !owner.equals(system)) {
          throw unsafe(folder, "it belongs to " + owner.getName());
        }
        if ((rights.contains(PosixFilePermission.GROUP_WRITE)
                || rights.contains(PosixFilePermission.OTHERS_WRITE))
            && !isSticky(folder)) {
          throw unsafe(folder, "others may write to it and it is not sticky");
        }
      }
    }

    private static boolean isSticky(Path folder) {
      try {
        return ((Integer) Files.getAttribute(folder, "unix:mode", LinkOption.NOFOLLOW_LINKS)
            & STICKY) != 0;
      } catch (IOException | RuntimeException e) {
        return false; // no way to tell: taken as not sticky
      }
    }

    private static IOException unsafe(Path folder, String why) {
      return new IOException("the copy is not made under " + folder + ", since another user could"
          + " replace it there (" + why + "); set java.io.tmpdir to a folder that only you and the"
          + " system can change, or put " + NAME + " on java.library.path");
    }

    private static void restrictToOwner(Path dir, UserPrincipal me) throws IOException {
      AclFileAttributeView view =
          Files.getFileAttributeView(dir, AclFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
      if (view == null) {
        throw new IOException("the file system of " + dir + " has neither POSIX permissions nor"
            + " access lists, so the copy cannot be kept from other users");
      }
      view.setAcl(Collections.singletonList(AclEntry.newBuilder().setType(AclEntryType.ALLOW)
          .setPrincipal(me).setPermissions(EnumSet.allOf(AclEntryPermission.class))
          .setFlags(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT).build()));
      for (AclEntry entry : view.getAcl()) {
        if (entry.type() == AclEntryType.ALLOW && !entry.principal().equals(me)) {
          throw new IOException(dir + " still lets " + entry.principal().getName() + " in");
        }
      }
      // Anything put in before the access list was set is not ours.
      try (DirectoryStream<Path> entries = Files.newDirectoryStream(dir)) {
        if (entries.iterator().hasNext()) {
          throw new IOException("another user put files in " + dir + " as it was made");
        }
      }
    }

    /**
     * Removes the folders of me in base, except keep, that no JVM uses: their lock file is there
     * and written but not locked, or, for a folder older than SETUP_MILLIS, missing or empty.
     * Folders of other users, links and anything else are left alone.
     */
    static void removeStale(Path base, UserPrincipal me, Path keep) {
      long setUpSince = System.currentTimeMillis() - SETUP_MILLIS;
      try (DirectoryStream<Path> entries = Files.newDirectoryStream(base, PREFIX + "*")) {
        for (Path dir : entries) {
          if (!dir.equals(keep) && FOLDER.matcher(dir.getFileName().toString()).matches()
              && isStaleFolderOf(dir, me, setUpSince)) {
            deleteFolder(dir);
          }
        }
      } catch (IOException | DirectoryIteratorException e) {
        // A base that cannot be listed keeps its stale copies; the copy is made all the same.
      }
    }

    private static boolean isStaleFolderOf(Path dir, UserPrincipal me, long setUpSince) {
      try {
        BasicFileAttributes attributes =
            Files.readAttributes(dir, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        if (!attributes.isDirectory()
            || !Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS).equals(me)) {
          return false;
        }
        boolean settingUp = attributes.lastModifiedTime().toMillis() > setUpSince;
        try (FileChannel channel = FileChannel.open(dir.resolve(LOCK), StandardOpenOption.WRITE,
            LinkOption.NOFOLLOW_LINKS)) {
          FileLock held = channel.tryLock();
          return held != null && (channel.size() > 0 || !settingUp);
        } catch (NoSuchFileException e) {
          return !settingUp;
        }
      } catch (IOException | OverlappingFileLockException e) {
        return false; // in use (by this JVM, when the lock overlaps), or not to be judged
      }
    }

    private static void deleteFolder(Path dir) {
      try (DirectoryStream<Path> entries = Files.newDirectoryStream(dir)) {
        for (Path entry : entries) {
          try {
            Files.deleteIfExists(entry);
          } catch (IOException e) {
            // Left, and the folder with it, for a later start.
          }
        }
      } catch (IOException | DirectoryIteratorException e) {
        return;
      }
      try {
        Files.deleteIfExists(dir);
      } catch (IOException e) {
        // Not empty: left for a later start.
      }
    }

    private static void closeQuietly(FileChannel channel) {
      if (channel == null) {
        return;
      }
      try {
        channel.close();
      } catch (IOException e) {
        // Closing releases the lock; nothing else to do.
      }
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
