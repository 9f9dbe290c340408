// One open board and the commands run on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vudor1/command.h"
#include "tools/vudor1/options.h"
#include "tools/vudor1/report.h"

class Vudor1Board;

namespace cli {

// Routes the library's messages to standard error, whatever stream they were printed for, or
// nowhere when quiet.
void InstallMessageSink(bool quiet);

// True once the library's messages have said that other handles of the board are open.
bool OtherHandlesOpen();

// True once the library has said that the --trace file could not be written, with what it said
// as a failure's reason.
bool TraceFailed(std::string& reason);

#if defined(VUDOR1_BACKEND_SIM)
// Puts the models in their sockets and starts the trace, before the board is opened; false,
// with the reason, when one cannot be.
bool PrepareSimulatedBoard(const Options& options, std::string& error);
// Completes the trace, once the board is closed.
void FinishSimulatedBoard(const Options& options);
#endif

class Session {
 public:
  explicit Session(const Options& options);
  // Closes the board if a command opened it.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one command by its row's run function, its result in report (printed by the caller);
  // true when it did what it says. An exception it throws, an allocation that fails among
  // them, or a trace that cannot be written meanwhile fails the command. A board that cannot
  // be opened ends the process with exit status 1, after the library's message and the
  // command's failure. A command may run others through it (a script its lines).
  bool Execute(const Command& command, Report& report);

  // The board, opened as the Java natives open it at 0 MHz when no command has opened it.
  Vudor1Board& Board();
  const Options& options() const { return options_; }

 private:
  const Options& options_;
  std::unique_ptr<Vudor1Board> board_;
};

}  // namespace cli
