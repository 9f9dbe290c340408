package quenx.rumo.platforms.vudor1;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/**
 * The level that the logging listener gives each message is the one the reference's catalogue
 * states: every message of the catalogue's tables, with values put in for its conversions.
 */
class MessageLevelsTest {
  static Path reference() {
    String configured = System.getProperty("vudor1.source");
    Path start = Paths.get(configured != null ? configured : System.getProperty("vudor1.workdir", "."))
        .toAbsolutePath();
    for (Path p = start; p != null; p = p.getParent()) {
      if (Files.exists(p.resolve("docs/reference.md"))) return p.resolve("docs/reference.md");
    }
    throw new IllegalStateException("no docs/reference.md above " + start + "; set vudor1.source");
  }

  /** The message with a value for each conversion, as the library would print it. */
  static String sample(String format) {
    return format.replaceFirst("^%s", "Read").replaceAll("%\\.40s", "path")
        .replaceAll("%[-0-9.]*l*[dusxf]", "5").replace("%s", "X1");
  }

  @Test
  void everyCataloguedMessageHasItsLevel() throws Exception {
    String doc = new String(Files.readAllBytes(reference()), StandardCharsets.UTF_8);
    String catalogue = doc.substring(doc.indexOf("\n## Messages\n"));
    Pattern row = Pattern.compile("(?m)^\\| (.+?) \\| (out|err) \\| (SEVERE|WARNING|INFO|FINE) \\|");
    Pattern code = Pattern.compile("`([^`]+)`");
    List<String> wrong = new ArrayList<>();
    int checked = 0;
    for (Matcher r = row.matcher(catalogue); r.find();) {
      for (Matcher c = code.matcher(r.group(1)); c.find();) {
        String message = c.group(1);
        if (message.startsWith(" ")) continue;  // a continuation: the level of the line before
        String level = LoggingListener.levelOf(sample(message)).getName();
        if (!level.equals(r.group(3))) wrong.add(message + ": " + level + ", catalogued " + r.group(3));
        ++checked;
      }
    }
    assertTrue(checked > 80, "messages found in the catalogue: " + checked);
    assertEquals(new ArrayList<String>(), wrong);
  }
}
