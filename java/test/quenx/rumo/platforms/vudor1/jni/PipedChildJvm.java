package quenx.rumo.platforms.vudor1.jni;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;

/**
 * Runs a scenario's main() in a child JVM whose standard output and standard error are one pipe,
 * as a log collector or a shell's {@code 2>&1 |} sees them: the C library buffers its output
 * fully there, and the order of everything the child prints on either stream shows. The child is
 * started as {@link ChildJvm} starts it (same java, -Xcheck:jni, class path, library path and
 * vudor1.* properties), with extra environment variables, and is killed after a bound.
 */
final class PipedChildJvm {
  private static final long TIMEOUT_SECONDS = 120;

  private PipedChildJvm() {}

  /** Everything the child printed, both streams in the order written; fails unless it exits 0. */
  static String run(Map<String, String> environment, Class<?> main, String... args) {
    List<String> command = new ArrayList<>(List.of(System.getProperty("vudor1.java"), "-Xcheck:jni",
        "-Djava.library.path=" + System.getProperty("java.library.path")));
    System.getProperties().stringPropertyNames().stream().filter(k -> k.startsWith("vudor1."))
        .forEach(k -> command.add("-D" + k + "=" + System.getProperty(k)));
    command.addAll(List.of("-cp", System.getProperty("vudor1.classpath"), main.getName()));
    command.addAll(List.of(args));
    try {
      ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
      builder.environment().putAll(environment);
      Process process = builder.start();
      CompletableFuture<byte[]> output = CompletableFuture.supplyAsync(() -> {
        try {
          return process.getInputStream().readAllBytes();
        } catch (IOException e) {
          throw new UncheckedIOException(e);
        }
      });
      if (!process.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
        process.destroyForcibly().waitFor();
        fail("the child " + main.getName() + " did not end within " + TIMEOUT_SECONDS + " s");
      }
      String text = new String(output.get(), StandardCharsets.UTF_8);
      if (process.exitValue() != 0) fail("the child ended with " + process.exitValue() + "\n" + text);
      assertFalse(text.matches("(?s).*(WARNING in native method|FATAL ERROR in native method"
          + "|WARNING: JNI local refs|Warning: Calling other JNI).*"), "the JNI checks complained\n" + text);
      return text;
    } catch (IOException | ExecutionException e) {
      throw new AssertionError("cannot run a child JVM: " + e, e);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new AssertionError("interrupted while waiting for a child JVM", e);
    }
  }
}
