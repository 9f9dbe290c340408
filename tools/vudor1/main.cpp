// vudor1: the Vudor1 board from the command line, through the board library (no Java VM).
#include <cctype>
#include <csignal>
#include <cstdio>
#include <new>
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

// Set once the options are read: what an exception that ends the process prints.
bool jsonOutput = false;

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

// The command of a script line; false, with the reason, for a line that is not one. A line of
// blanks or a comment gives kHelp with empty set.
bool ParseScriptLine(const std::string& line, Command& command, bool& empty, std::string& error) {
  std::vector<std::string> words;
  if (!SplitLine(line, words)) {
    error = "a double quote is not closed";
    return false;
  }
  empty = words.empty();
  if (empty) return true;
  if (!ParseCommand(words, command, error)) return false;
  if (command.verb != Verb::kRun) return true;
  error = "run: a script cannot run a script";
  return false;
}

// The usage of topic (every command when empty), as text or as one JSON object.
void Help(const std::string& topic, bool json, const Origin& origin) {
  Report report(json, "help", origin);
  if (!topic.empty()) report.Field("topic", JsonString(topic));
  const std::string text = HelpText(topic);
  report.Field("text", JsonString(text));
  report.Text(text.substr(0, text.size() - 1));
  report.Finish();
}

// Every line is read and checked before the first runs, so that a mistake anywhere runs
// nothing; the lines are kept as read and run once all are checked.
int RunScript(const Command& run, const Options& options, Session& session, Report& report) {
  const std::string name = run.file == "-" ? "(standard input)" : run.file;
  LineReader reader(run.file);
  std::string error;
  if (!reader.Open(error)) {
    report.Fail(error);
    return kFailed;
  }
  std::string text, line;
  std::size_t commands = 0;
  for (int number = 1;; ++number) {
    const LineReader::Line got = reader.Next(kMaxScriptLine, line);
    if (got == LineReader::Line::kEnd) break;
    if (got == LineReader::Line::kError) {
      report.Fail(run.file == "-" ? "cannot read standard input" : "cannot read " + Quote(name));
      return kFailed;
    }
    const std::string where = name + ":" + std::to_string(number) + ": ";
    Command command;
    bool empty = true;
    if (got == LineReader::Line::kTooLong) {
      error = "the line is longer than " + std::to_string(kMaxScriptLine) + " bytes";
    } else if (text.size() + line.size() + 1 > kMaxScriptBytes) {
      error = "the script is longer than " + std::to_string(kMaxScriptBytes) + " bytes";
    } else if (ParseScriptLine(line, command, empty, error)) {
      commands += empty ? 0 : 1;
      text.append(line).push_back('\n');
      continue;
    }
    report.UsageError(where + error, "run");
    return kUsageError;
  }

  std::size_t ran = 0;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    const std::size_t end = text.find('\n', start);
    Command command;
    bool empty = true;
    ParseScriptLine(text.substr(start, end - start), command, empty, error);  // checked above
    start = end + 1;
    if (empty) continue;
    ++ran;
    const Origin origin{name, number};
    if (command.verb == Verb::kHelp) {
      Help(command.topic, options.json, origin);
      continue;
    }
    Report result(options.json, command.name, origin);
    session.Execute(command, result);
    result.Finish();
    if (!result.Ok()) {
      report.Fail("stopped at line " + std::to_string(number) + ", after " + std::to_string(ran - 1) +
                  " of " + std::to_string(commands) + " commands had run");
      break;
    }
  }
  report.Field("commands", static_cast<std::int64_t>(commands));
  report.Field("ran", static_cast<std::int64_t>(ran));
  return report.Ok() ? 0 : kFailed;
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

// A board command or a script, after the options: the simulated board's parts set up, one
// session on the board, the trace completed once the board is closed.
int Drive(const Command& command, const Options& options, Report& report) {
  std::string error;
#if defined(VUDOR1_BACKEND_SIM)
  if (!PrepareSimulatedBoard(options, error)) {
    report.FailAsGiven(error);
    return kFailed;
  }
#else
  const char* simOnly = options.sim              ? "--sim"
                        : !options.trace.empty()  ? "--trace"
                        : !options.models.empty() ? "--model"
                                                  : nullptr;
  if (simOnly) {
    report.UsageError(std::string(simOnly) + ": this vudor1 drives the card; it has no simulated board", "");
    return kUsageError;
  }
#endif
  int status;
  {
    Session session(options);
    status = command.verb == Verb::kRun       ? RunScript(command, options, session, report)
             : session.Execute(command, report) ? 0
                                                : kFailed;
  }  // the board closed
#if defined(VUDOR1_BACKEND_SIM)
  FinishSimulatedBoard(options);
#endif
  return status;
}

int Main(const std::vector<std::string>& args) {
  Options options;
  // The options are read to their end, so that --json counts wherever it stands among them;
  // the first mistake, or a --help before any, decides.
  std::string usage;
  bool help = false;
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
    const auto wrong = [&](const std::string& error) {
      if (usage.empty() && !help) usage = error;
    };
    if (a == "--sim") {
      options.sim = true;
    } else if (a == "--json") {
      options.json = true;
    } else if (a == "--quiet") {
      options.quiet = true;
    } else if (a == "--help" || a == "-h") {
      help = help || usage.empty();
    } else if (take("--trace")) {
      if (value.empty()) wrong("--trace: FILE.vcd is missing");
      options.trace = value;
    } else if (take("--model")) {
      ModelOption model;
      if (!ParseModel(value, model)) {
        wrong("--model " + Quote(value) + " is not PE=PATH[:ARGS] with PE x0, x1 or x2");
        continue;
      }
      for (const ModelOption& m : options.models) {
        if (m.pe == model.pe) wrong("--model: a second model for x" + std::to_string(m.pe));
      }
      options.models.push_back(model);
    } else if (a == "--trace" || a == "--model") {
      wrong(a + ": its value is missing");
    } else if (a.size() > 1 && a[0] == '-') {
      wrong(Quote(a) + " is not an option");
    } else {
      break;
    }
  }
  jsonOutput = options.json;
  if (help) {
    Help("", options.json, Origin{});
    return 0;
  }

  Command command;
  const std::vector<std::string> words(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (usage.empty() && words.empty()) usage = "COMMAND is missing";
  if (usage.empty() && !ParseCommand(words, command, usage) && usage.empty()) usage = "not a command";
  if (!usage.empty()) {
    Report report(options.json, words.empty() ? "vudor1" : command.name.empty() ? words[0] : command.name,
                  Origin{});
    report.UsageError(usage, command.topic);
    report.Finish();
    return kUsageError;
  }
  if (command.verb == Verb::kHelp) {
    Help(command.topic, options.json, Origin{});
    return 0;
  }

  Report report(options.json, command.name, Origin{});
  if (command.verb == Verb::kRun) {
    report.Field("file", JsonString(command.file == "-" ? "(standard input)" : command.file));
  }
  InstallMessageSink(options.quiet);
  int status = kFailed;
  RefuseExceptions(report, [&] { status = Drive(command, options, report); });
  // A trace that could not be written to its end: the session did not do what it was asked.
  std::string error;
  if (TraceFailed(error)) {
    report.FailAsGiven(error);
    if (status == 0) status = kFailed;
  }
  if (!report.Ok() && status == 0) status = kFailed;
  report.Finish();
  if (!ResultsWritten(error)) {
    std::fprintf(stderr, "vudor1: %s\n", error.c_str());
    if (status == 0) status = kFailed;
  }
  return status;
}

#if defined(_WIN32)
using ArgChar = wchar_t;
// The wide command line, so that every file name reaches the library as UTF-8.
std::vector<std::string> Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &arg[0], n, nullptr, nullptr);
    arg.pop_back();
    args.push_back(arg);
  }
  return args;
}
#else
using ArgChar = char;
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
#endif

// Main, and what is left when an exception gets past a command: a failure, never an abort.
int Guarded(int argc, ArgChar** argv) {
  try {
    ReserveStandardOutput();
    return Main(Arguments(argc, argv));
  } catch (const std::bad_alloc&) {
    if (jsonOutput) std::fputs("{\"command\":\"vudor1\",\"ok\":false,\"error\":\"out of memory\"}\n", Results());
    std::fputs("vudor1: out of memory\n", stderr);
  } catch (...) {
    if (jsonOutput) std::fputs("{\"command\":\"vudor1\",\"ok\":false,\"error\":\"stopped by an error\"}\n", Results());
    std::fputs("vudor1: stopped by an error\n", stderr);
  }
  std::fflush(Results());
  return kFailed;
}

}  // namespace
}  // namespace cli

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) { return cli::Guarded(argc, argv); }
#else
int main(int argc, char** argv) {
  // A file-size limit makes a write fail (EFBIG), which the command reports, instead of
  // ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return cli::Guarded(argc, argv);
}
#endif
