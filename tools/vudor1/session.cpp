#include "tools/vudor1/session.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "board/messages.h"
#include "board/vudor1_board.h"

#if defined(VUDOR1_BACKEND_SIM)
#include "sim/sim_board.h"
#endif

namespace cli {
namespace {

// Set while the library's messages say that other handles of the board are open.
bool otherHandlesOpen = false;

// The start of the library's message that the --trace file could not be written, "trace PATH:
// the file could not be written (REASON); it ends here"; set before the trace starts. The
// message, without its newline, as the first thread that sees it printed it.
std::string traceFailurePrefix;
std::atomic_flag traceFailureTaken = ATOMIC_FLAG_INIT;
std::atomic<bool> traceFailure{false};
char traceFailureText[4608];

void ToStandardError(MessageStream, const char* text, void* context) {
  if (std::strstr(text, "Multiple VUDOR1 handles are currently open")) otherHandlesOpen = true;
  if (!traceFailurePrefix.empty() &&
      std::strncmp(text, traceFailurePrefix.c_str(), traceFailurePrefix.size()) == 0 &&
      !traceFailureTaken.test_and_set()) {
    std::snprintf(traceFailureText, sizeof traceFailureText, "%s", text);
    traceFailureText[std::strcspn(traceFailureText, "\n")] = '\0';
    traceFailure.store(true);
  }
  if (!*static_cast<bool*>(context)) std::fputs(text, stderr);
}

// The command that is running, for the library's exit when the board cannot be opened.
Report* running = nullptr;

void BoardNotOpened(std::int32_t) {
  try {
    if (running) {
      running->Fail("the board could not be opened");
      running->Finish();
    }
  } catch (const std::bad_alloc&) {
    std::fputs("vudor1: out of memory\n", stderr);
  }
  std::fflush(Results());
}

}  // namespace

void InstallMessageSink(bool quiet) {
  static bool quietMessages;
  quietMessages = quiet;
  SetMessageSink(ToStandardError, &quietMessages);
}

bool OtherHandlesOpen() { return otherHandlesOpen; }

bool TraceFailed(std::string& reason) {
  if (!traceFailure.load()) return false;
  reason = std::string("--") + traceFailureText;  // "--trace PATH: the file could not be ..."
  return true;
}

#if defined(VUDOR1_BACKEND_SIM)
bool PrepareSimulatedBoard(const Options& options, std::string& error) {
  std::string why;
  for (const ModelOption& m : options.models) {
    if (!sim::AttachModelFile(m.pe, m.path, m.args, why)) {
      error = "--model x" + std::to_string(m.pe) + "=" + m.path + ": " + why;
      return false;
    }
  }
  // After the models, so that the trace holds their signals too.
  if (options.trace.empty()) return true;
  traceFailurePrefix = "trace " + options.trace + ": the file could not be written";
  if (!sim::TraceTo(options.trace, sim::TraceOptions{options.traceBus, options.traceBits}, why)) {
    error = "--trace " + options.trace + ": " + why;
    return false;
  }
  return true;
}

void FinishSimulatedBoard(const Options& options) {
  if (!options.trace.empty()) sim::StopTrace();
}
#endif

Session::Session(const Options& options) : options_(options) {}

Session::~Session() = default;

Vudor1Board& Session::Board() {
  if (!board_) {
    // As the Java natives open it at 0 MHz: set up, clocks stopped, every PE held in GSR.
    processExit = BoardNotOpened;
    auto* board = new Vudor1Board();
    board->Initialize(0.0);
    board->StopClocks();
    board->SetGSR(kPeAll, true);
    board_.reset(board);
  }
  return *board_;
}

bool Session::Execute(const Command& c, Report& report) {
  Report* const outer = running;
  running = &report;
  const bool traceFailedBefore = traceFailure.load();
  if (!c.peName.empty()) report.Field("pe", JsonString(c.peName));
  RefuseExceptions(report, [&] { c.row->run(*this, c, report); });
  FlushMessages();
  running = outer;
  std::string reason;
  if (!traceFailedBefore && TraceFailed(reason)) report.Fail(reason);
  return report.Ok();
}

}  // namespace cli
