package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;
import org.junit.jupiter.api.Test;

/**
 * The README's getting-started program, taken from the README as a user copies it: it compiles
 * for Java 8 against the jar and runs on the simulated board. The classes of the package
 * quenx.rumo.platforms.vudor1 compile for Java 8 too (32-bit Windows JVMs are old).
 *
 * <p>The project's files are found through the property vudor1.source, else in the nearest
 * folder above the work directory that holds README.md and java/src.
 */
class GettingStartedTest {
  static Path sources() throws IOException {
    String configured = System.getProperty("vudor1.source");
    if (configured != null) return Paths.get(configured);
    for (Path p = Work.directory(".").toAbsolutePath(); p != null; p = p.getParent()) {
      if (Files.exists(p.resolve("README.md")) && Files.isDirectory(p.resolve("java/src"))) return p;
    }
    throw new IllegalStateException("no project folder above the work directory; set vudor1.source");
  }

  /** javac --release 8 with every lint warning an error; fails with javac's words. */
  static void compileForJava8(Path out, List<Path> files) {
    JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
    List<String> args = new ArrayList<>(Arrays.asList("--release", "8", "-Xlint:all", "-Xlint:-options",
        "-Werror", "-encoding", "UTF-8", "-cp", System.getProperty("vudor1.classpath"), "-d", out.toString()));
    for (Path f : files) args.add(f.toString());
    ByteArrayOutputStream said = new ByteArrayOutputStream();
    int rc = javac.run(null, said, said, args.toArray(new String[0]));
    if (rc != 0) fail("javac --release 8 failed (" + rc + ") for " + files + "\n" + said);
  }

  @Test
  void theReadmeProgramCompilesForJava8AndRuns() throws Exception {
    String readme = new String(Files.readAllBytes(sources().resolve("README.md")), StandardCharsets.UTF_8);
    int section = readme.indexOf("\n## Using the library from Java\n");
    assertTrue(section >= 0, "the README's section");
    Matcher code = Pattern.compile("```java\n(.*?)```", Pattern.DOTALL).matcher(readme);
    assertTrue(code.find(section), "a Java program in the section");
    String program = code.group(1);
    assertTrue(program.split("\n").length <= 40, "a short program:\n" + program);

    Path dir = Work.directory("getting-started");
    Path file = dir.resolve("GettingStarted.java");
    Files.write(file, program.getBytes(StandardCharsets.UTF_8));
    compileForJava8(dir, Arrays.asList(file));

    ChildJvm.Result child = ChildJvm.run(Launcher.class, dir.toString(), "GettingStarted",
        Work.bitstream("x1", 12, "bit", true).toString());
    child.assertExit(0);
    assertEquals("memory: [1, 2, 3, 4]\nA1: 123456789abcdef\n", child.stdout, child.toString());
  }

  @Test
  void theBoardClassesCompileForJava8() throws Exception {
    Path pkg = sources().resolve("java/src/quenx/rumo/platforms/vudor1");
    List<Path> files;
    try (Stream<Path> listed = Files.list(pkg)) {
      files = listed.filter(p -> p.toString().endsWith(".java")).sorted().collect(Collectors.toList());
    }
    assertTrue(files.stream().anyMatch(p -> p.endsWith("Board.java")), "Board.java in " + pkg);
    compileForJava8(Files.createDirectories(Work.directory("java8").resolve("classes")), files);
  }

  /** The child: runs the main of a class compiled into a folder of its own. */
  static final class Launcher {
    public static void main(String[] args) throws Throwable {
      URL[] path = {new File(args[0]).toURI().toURL()};
      try (URLClassLoader loader = new URLClassLoader(path, Launcher.class.getClassLoader())) {
        loader.loadClass(args[1]).getMethod("main", String[].class)
            .invoke(null, (Object) Arrays.copyOfRange(args, 2, args.length));
      } catch (InvocationTargetException e) {
        throw e.getCause();
      }
    }
  }
}
