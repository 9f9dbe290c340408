// The options of vudor1, the words before the command: a row each in a table (options.cpp),
// which the reading of the command line and the usage both follow.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/vudor1/command.h"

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
  bool traceBits = false;  // the conf_data writes of configurations on the trace's bus too
  bool traceBus = true;    // the trace's bus scope
  std::vector<ModelOption> models;
  // The first option given, in the table's order, that only the simulated board has a use for;
  // empty when none was.
  std::string simulatedOnly;
};

// One option.
struct OptionRow {
  const char* name;   // "--trace"
  const char* value;  // what its value is, "FILE.vcd"; null for an option without one. A value
                      // follows as the next word or after '=': --trace t.vcd, --trace=t.vcd.
  const char* help;   // its lines in the usage
  bool simulatedOnly; // refused by a build that drives the card
  // Takes the option with its value ("" for none) into options; false, with the reason, for
  // a value it cannot take.
  bool (*take)(const std::string& value, Options& options, std::string& error);
};

// The options, in the order the usage lists them (--help, which asks for the usage, apart).
Rows<OptionRow> OptionTable();

// Reads the options at the start of args into options; the index of the first word that is no
// option (the command's). They are read to their end, so that --json counts wherever it stands
// among them; the first mistake (its reason in usage) or a --help before any (help) decides.
std::size_t ReadOptions(const std::vector<std::string>& args, Options& options, std::string& usage,
                        bool& help);

}  // namespace cli
