// One open board and the commands run on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vudor1/command.h"
#include "tools/vudor1/report.h"

class Vudor1Board;

namespace cli {

struct ModelOption {
  int pe = 0;  // PE number 0 to 2
  std::string path;
  std::string args;
};

struct Options {
  bool sim = false;
  bool json = false;
  bool quiet = false;
  std::string trace;
  std::vector<ModelOption> models;
};

// Routes the library's messages to standard error, whatever stream they were printed for, or
// nowhere when quiet.
void InstallMessageSink(bool quiet);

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

  // Runs one command on the board (opening it first when no command has), its result in
  // report (printed by the caller); true when it did what it says. Not for kHelp or kRun. An
  // allocation that fails, or a trace that cannot be written meanwhile, fails the command. A
  // board that cannot be opened ends the process with exit status 1, after the library's
  // message and the command's failure.
  bool Execute(const Command& command, Report& report);

 private:
  Vudor1Board& Board();
  bool Info(Report& report);
  bool Program(const Command& command, Report& report);
  bool Verify(const Command& command, Report& report);
  bool Readback(const Command& command, Report& report);
  bool Type(const Command& command, Report& report);
  bool MemRead(const Command& command, Report& report);
  bool MemWrite(const Command& command, Report& report);
  bool FifoPush(const Command& command, Report& report);
  bool FifoPop(const Command& command, Report& report);
  bool Clock(const Command& command, Report& report);
  bool Step(const Command& command, Report& report);
  bool Reset(const Command& command, Report& report);
  bool Handshake(const Command& command, Report& report);

  const Options& options_;
  std::unique_ptr<Vudor1Board> board_;
};

}  // namespace cli
