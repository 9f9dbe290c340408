#include "tools/vudor1/help.h"

#include "tools/vudor1/command.h"
#include "tools/vudor1/options.h"

namespace cli {
namespace {

// The lines of the usage: the synopsis of the options wraps within kWidth columns; commands
// and options stand at kIndent, what they do beside them at their column.
constexpr std::size_t kWidth = 87;
constexpr std::size_t kIndent = 2;
constexpr std::size_t kCommandColumn = 32;
constexpr std::size_t kOptionColumn = 27;

std::string Indent(const std::string& text, const std::string& by) {
  std::string out = by;
  for (char c : text) {
    out += c;
    if (c == '\n') out += by;
  }
  return out;
}

// An entry of a list: what it is, and beside it at column (on a line of its own when the
// entry reaches the column) what it does, each further line of that at the column too.
std::string Entry(const std::string& what, const std::string& does, std::size_t column) {
  std::string line = std::string(kIndent, ' ') + what;
  if (does.empty()) return line + "\n";
  line += line.size() < column ? std::string(column - line.size(), ' ') : "\n" + std::string(column, ' ');
  return line + Indent(does, std::string(column, ' ')).substr(column) + "\n";
}

std::string OptionSynopsis(const OptionRow& o) {
  return std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
}

// "Usage: vudor1 [OPTION]..." filled to kWidth, then COMMAND [ARGS] on a line of its own.
std::string UsageLines() {
  const std::string start = "Usage: vudor1";
  const std::string indent(start.size() + 1, ' ');
  std::string text, line = start;
  for (const OptionRow& o : OptionTable()) {
    const std::string word = "[" + OptionSynopsis(o) + "]";
    if (line.size() + 1 + word.size() > kWidth) {
      text += line + "\n";
      line = indent.substr(1);
    }
    line += " " + word;
  }
  return text + line + "\n" + indent + "COMMAND [ARGS]\n";
}

// The commands in table order; those of one form without a summary share a line, " | "
// between them, while it fits in kWidth.
std::string CommandLines() {
  std::string text, shared;
  for (const CommandRow& c : Commands()) {
    const std::string synopsis = c.synopsis;
    const bool alone = *c.summary || synopsis.find('\n') != std::string::npos;
    if (!shared.empty() && (alone || shared.size() + 3 + synopsis.size() > kWidth)) {
      text += shared + "\n";
      shared.clear();
    }
    if (!alone) {
      shared += shared.empty() ? std::string(kIndent, ' ') + synopsis : " | " + synopsis;
      continue;
    }
    const std::size_t first = synopsis.find('\n');
    text += Entry(synopsis.substr(0, first), c.summary, kCommandColumn);
    if (first == std::string::npos) continue;
    text += Indent(synopsis.substr(first + 1), std::string(kIndent, ' ')) + "\n";
  }
  return shared.empty() ? text : text + shared + "\n";
}

std::string OptionLines() {
  std::string text;
  for (const OptionRow& o : OptionTable()) text += Entry(OptionSynopsis(o), o.help, kOptionColumn);
  return text + Entry("--help", "this text; COMMAND --help tells of one command", kOptionColumn);
}

}  // namespace

std::string HelpText(const std::string& topic) {
  for (const CommandRow& c : Commands()) {
    if (topic == c.word) {
      return "Usage:\n" + Indent(c.synopsis, "  vudor1 [OPTIONS] ") + "\n\n" + c.description + "\n";
    }
  }
  return UsageLines() +
         "\n"
         "Drives the Vudor1 board through the javatv1 library: opens the board, does COMMAND and\n"
         "closes the board; 'run FILE' does many commands on one open board. PE is x0, x1 or x2;\n"
         "numbers are decimal, or hexadecimal after 0x.\n"
         "\n"
         "Commands:\n" +
         CommandLines() +
         "\n"
         "Options:\n" +
         OptionLines() +
         "\n"
         "Results go to standard output, the library's messages and a PE model's own text to\n"
         "standard error. Exit status: 0 when every command did what it says, 1 when one failed,\n"
         "2 for a usage error.\n";
}

void Help(const std::string& topic, bool json, const Origin& origin) {
  Report report(json, "help", origin);
  if (!topic.empty()) report.Field("topic", JsonString(topic));
  const std::string text = HelpText(topic);
  report.Field("text", JsonString(text));
  report.Text(text.substr(0, text.size() - 1));
  report.Finish();
}

}  // namespace cli
