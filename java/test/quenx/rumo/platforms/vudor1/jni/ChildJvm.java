package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/**
 * Runs a scenario's main() in a child JVM, because the library prints on the process's own
 * standard output and error, which an in-process test cannot capture, and because a board that
 * cannot be opened ends the process.
 *
 * <p>The child is the same java binary with -Xcheck:jni, the same class path and library path
 * and every vudor1.* property of this JVM. A scenario splits its output into named sections with
 * {@link Scenario#section}; a section holds what was printed on a stream after its marker line and
 * before the next marker line, without the child's check lines ({@link Scenario#check}).
 */
final class ChildJvm {
  private static final long TIMEOUT_SECONDS = 1500;
  private static final String[] JNI_COMPLAINTS = {
    "WARNING in native method", "FATAL ERROR in native method", "WARNING: JNI local refs",
    "Warning: Calling other JNI"
  };

  private ChildJvm() {}

  /** What a child printed and how it ended. */
  static final class Result {
    final int exitCode;
    final String stdout;
    final String stderr;
    private final Map<String, String> outSections;
    private final Map<String, String> errSections;

    Result(int exitCode, String stdout, String stderr) {
      this.exitCode = exitCode;
      this.stdout = stdout;
      this.stderr = stderr;
      this.outSections = split(stdout);
      this.errSections = split(stderr);
    }

    /** Standard output of a section. */
    String out(String section) {
      return find(outSections, section, "standard output");
    }

    /** Standard error of a section. */
    String err(String section) {
      return find(errSections, section, "standard error");
    }

    /** Standard output before the first section. */
    String outBefore() {
      return outSections.get("");
    }

    /** Standard error before the first section. */
    String errBefore() {
      return errSections.get("");
    }

    void assertExit(int expected) {
      assertEquals(expected, exitCode, () -> "exit code of the child\n" + this);
    }

    /** Fails on any failed check of the child, and unless each named check passed. */
    void assertChecks(String... passed) {
      if (stdout.contains(Scenario.CHECK_FAILED)) fail("a check of the child failed\n" + this);
      for (String what : passed) {
        if (!stdout.contains(Scenario.CHECK_OK + what + "\n")) {
          fail("the child did not pass the check '" + what + "'\n" + this);
        }
      }
    }

    private String find(Map<String, String> sections, String name, String stream) {
      String text = sections.get(name);
      if (text == null) fail("no section '" + name + "' on " + stream + " of the child\n" + this);
      return text;
    }

    private static Map<String, String> split(String text) {
      Map<String, String> sections = new LinkedHashMap<>();
      String name = "";
      StringBuilder body = new StringBuilder();
      for (String line : text.split("(?<=\n)")) {
        if (line.startsWith(Scenario.MARK) && line.endsWith("\n")) {
          sections.put(name, body.toString());
          name = line.substring(Scenario.MARK.length(), line.length() - 1);
          body.setLength(0);
        } else if (!line.startsWith(Scenario.CHECK_OK) && !line.startsWith(Scenario.CHECK_FAILED)) {
          body.append(line);
        }
      }
      sections.put(name, body.toString());
      return sections;
    }

    @Override
    public String toString() {
      return "exit code " + exitCode + "\n--- standard output ---\n" + stdout
          + "\n--- standard error ---\n" + stderr + "\n---";
    }
  }

  static Result run(Class<?> main, String... args) {
    return run(List.of(), main, args);
  }

  /** Runs main with extra JVM options; fails if the JVM's JNI checks complained. */
  static Result run(List<String> jvmOptions, Class<?> main, String... args) {
    return run(new ArrayList<>(), jvmOptions, main, args);
  }

  /**
   * Runs main in a child whose files may grow to at most kilobytes KiB (its output to the parent
   * included), so that writes past it fail as on a full disk.
   */
  static Result runWithFileLimit(int kilobytes, Class<?> main, String... args) {
    return run(new ArrayList<>(List.of("bash", "-c", "ulimit -f " + kilobytes + " && exec \"$@\"", "bash")),
        List.of(), main, args);
  }

  private static Result run(List<String> command, List<String> jvmOptions, Class<?> main, String... args) {
    command.add(required("vudor1.java"));
    command.add("-Xcheck:jni");
    command.add("-Djava.library.path=" + required("java.library.path"));
    for (String key : System.getProperties().stringPropertyNames()) {
      if (key.startsWith("vudor1.")) command.add("-D" + key + "=" + System.getProperty(key));
    }
    command.addAll(jvmOptions);
    command.add("-cp");
    command.add(required("vudor1.classpath"));
    command.add(main.getName());
    command.addAll(List.of(args));
    try {
      Path dir = Work.directory("child");
      Path out = Files.createTempFile(dir, main.getSimpleName(), ".out");
      Path err = Files.createTempFile(dir, main.getSimpleName(), ".err");
      try {
        Process process = new ProcessBuilder(command).redirectOutput(out.toFile())
            .redirectError(err.toFile()).start();
        if (!process.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
          process.destroyForcibly().waitFor();
          fail("the child " + main.getName() + " did not end within " + TIMEOUT_SECONDS + " s");
        }
        Result result = new Result(process.exitValue(), Files.readString(out, StandardCharsets.UTF_8),
            Files.readString(err, StandardCharsets.UTF_8));
        for (String complaint : JNI_COMPLAINTS) {
          if (result.stdout.contains(complaint) || result.stderr.contains(complaint)) {
            fail("the JNI checks of the child complained (" + complaint + ")\n" + result);
          }
        }
        return result;
      } finally {
        Files.deleteIfExists(out);
        Files.deleteIfExists(err);
      }
    } catch (IOException e) {
      throw new AssertionError("cannot run a child JVM: " + e, e);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new AssertionError("interrupted while waiting for a child JVM", e);
    }
  }

  private static String required(String property) {
    String value = System.getProperty(property);
    if (value == null || value.isEmpty()) fail("system property " + property + " is not set");
    return value;
  }
}
