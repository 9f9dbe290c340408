// vudor1: the Vudor1 board from the command line, through the board library (no Java VM).
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "tools/vudor1/command.h"
#include "tools/vudor1/help.h"
#include "tools/vudor1/options.h"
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
  if (!options.simulatedOnly.empty()) {
    report.UsageError(options.simulatedOnly + ": this vudor1 drives the card; it has no simulated board", "");
    return kUsageError;
  }
#endif
  {
    Session session(options);
    session.Execute(command, report);
  }  // the board closed
#if defined(VUDOR1_BACKEND_SIM)
  FinishSimulatedBoard(options);
#endif
  return report.Ok() ? 0 : report.Usage() ? kUsageError : kFailed;
}

int Main(const std::vector<std::string>& args) {
  Options options;
  std::string usage;
  bool help = false;
  const std::size_t i = ReadOptions(args, options, usage, help);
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
  if (command.help) {
    Help(command.topic, options.json, Origin{});
    return 0;
  }

  Report report(options.json, command.name, Origin{});
  if (RunsScript(command)) {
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
