// vudor1: the Vudor1 board from the command line, through the board library (no Java VM).
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vudor1/command.h"
#include "tools/vudor1/files.h"
#include "tools/vudor1/report.h"
#include "tools/vudor1/session.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace cli {
namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

int UsageError(const std::string& error, const std::string& topic) {
  std::fprintf(stderr, "vudor1: %s\nTry 'vudor1 %s--help'.\n", error.c_str(),
               topic.empty() ? "" : (topic + " ").c_str());
  return kUsageError;
}

// The words of a script line: split at blanks, "double quotes" keep blanks in a word, and a
// word that starts with '#' starts a comment. False for a quote left open.
bool SplitLine(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i == line.size() || line[i] == '#') return true;
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string::npos) return false;
        word.append(line, i + 1, close - i - 1);
        i = close + 1;
      } else {
        word += line[i++];
      }
    }
    words.push_back(word);
  }
}

struct ScriptCommand {
  Command command;
  Origin origin;
};

// Every line is parsed before the first runs, so that a mistake anywhere runs nothing.
int RunScript(const Command& run, const Options& options, Session& session) {
  const std::string name = run.file == "-" ? "(standard input)" : run.file;
  Report report(options.json, "run", Origin{});
  report.Field("file", JsonString(name));
  std::string text, error;
  if (!(run.file == "-" ? ReadStandardInput(text, error) : ReadWholeFile(run.file, text, error))) {
    report.Fail(error);
    report.Finish();
    return kFailed;
  }
  std::vector<ScriptCommand> script;
  std::size_t start = 0;
  for (int line = 1; start <= text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> words;
    const Origin origin{name, line};
    const std::string where = name + ":" + std::to_string(line) + ": ";
    if (!SplitLine(text.substr(start, end - start), words)) {
      return UsageError(where + "a double quote is not closed", "run");
    }
    start = end + 1;
    if (words.empty()) continue;
    ScriptCommand sc{Command{}, origin};
    if (!ParseCommand(words, sc.command, error)) return UsageError(where + error, "run");
    if (sc.command.verb == Verb::kRun) return UsageError(where + "run: a script cannot run a script", "run");
    script.push_back(sc);
  }

  std::size_t ran = 0;
  bool ok = true;
  for (const ScriptCommand& sc : script) {
    ++ran;
    if (sc.command.verb == Verb::kHelp) {
      if (!options.json) std::fputs(HelpText(sc.command.topic).c_str(), stdout);
      continue;
    }
    if (!session.Execute(sc.command, sc.origin)) {
      ok = false;
      report.Fail("stopped at line " + std::to_string(sc.origin.line) + ", after " +
                  std::to_string(ran - 1) + " of " + std::to_string(script.size()) +
                  " commands had run");
      break;
    }
  }
  report.Field("commands", static_cast<std::int64_t>(script.size()));
  report.Field("ran", static_cast<std::int64_t>(ran));
  report.Finish();
  return ok ? 0 : kFailed;
}

// PE=PATH[:ARGS]; the colon of a drive letter (C:\...) belongs to the path.
bool ParseModel(const std::string& text, ModelOption& model) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || !ParsePeNumber(text.substr(0, equals), model.pe)) return false;
  std::string rest = text.substr(equals + 1);
  std::size_t from = 0;
  if (rest.size() > 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':' &&
      (rest[2] == '\\' || rest[2] == '/')) {
    from = 2;
  }
  const std::size_t colon = rest.find(':', from);
  model.path = rest.substr(0, colon);
  model.args = colon == std::string::npos ? "" : rest.substr(colon + 1);
  return !model.path.empty();
}

int Main(const std::vector<std::string>& args) {
  Options options;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    const auto take = [&](const std::string& option) {
      if (a == option && i + 1 < args.size()) {
        value = args[++i];
        return true;
      }
      if (a.compare(0, option.size() + 1, option + "=") == 0) {
        value = a.substr(option.size() + 1);
        return true;
      }
      return false;
    };
    if (a == "--sim") {
      options.sim = true;
    } else if (a == "--json") {
      options.json = true;
    } else if (a == "--quiet") {
      options.quiet = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(HelpText("").c_str(), stdout);
      return 0;
    } else if (take("--trace")) {
      if (value.empty()) return UsageError("--trace: FILE.vcd is missing", "");
      options.trace = value;
    } else if (take("--model")) {
      ModelOption model;
      if (!ParseModel(value, model)) {
        return UsageError("--model '" + value + "' is not PE=PATH[:ARGS] with PE x0, x1 or x2", "");
      }
      for (const ModelOption& m : options.models) {
        if (m.pe == model.pe) return UsageError("--model: a second model for x" + std::to_string(m.pe), "");
      }
      options.models.push_back(model);
    } else if (a == "--trace" || a == "--model") {
      return UsageError(a + ": its value is missing", "");
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("'" + a + "' is not an option", "");
    } else {
      break;
    }
  }
  if (i == args.size()) return UsageError("COMMAND is missing", "");

  Command command;
  std::string error;
  const std::vector<std::string> words(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (!ParseCommand(words, command, error)) return UsageError(error, command.topic);
  if (command.verb == Verb::kHelp) {
    std::fputs(HelpText(command.topic).c_str(), stdout);
    return 0;
  }

  InstallMessageSink(options.quiet);
#if defined(VUDOR1_BACKEND_SIM)
  if (!PrepareSimulatedBoard(options, error)) {
    std::fprintf(stderr, "vudor1: %s\n", error.c_str());
    return kFailed;
  }
#else
  const char* simOnly = options.sim              ? "--sim"
                        : !options.trace.empty()  ? "--trace"
                        : !options.models.empty() ? "--model"
                                                  : nullptr;
  if (simOnly) {
    return UsageError(std::string(simOnly) + ": this vudor1 drives the card; it has no simulated board", "");
  }
#endif
  int status;
  {
    Session session(options);
    status = command.verb == Verb::kRun ? RunScript(command, options, session)
             : session.Execute(command, Origin{}) ? 0
                                                  : kFailed;
  }
#if defined(VUDOR1_BACKEND_SIM)
  FinishSimulatedBoard(options);
#endif
  return status;
}

}  // namespace
}  // namespace cli

#if defined(_WIN32)
// The wide command line, so that every file name reaches the library as UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &arg[0], n, nullptr, nullptr);
    arg.pop_back();
    args.push_back(arg);
  }
  return cli::Main(args);
}
#else
int main(int argc, char** argv) { return cli::Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
