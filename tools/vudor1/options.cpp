/*
 * Matches the words before the command against a table whose rows each carry the function that
 * stores the option. ReadOptions finds the row, settles its value, calls take and marks the row as
 * given. When the walk is over, the marks show whether an option meant for the simulated board was
 * used. The take functions share one Options object and report through an error string, of which
 * the first becomes the usage reason.
 */
#include "tools/vudor1/options.h"

#include <cctype>

#include "tools/vudor1/report.h"

namespace cli {
namespace {

// An option without a value: it sets one flag of the options.
template <bool Options::*flag, bool value>
bool TakeFlag(const std::string&, Options& options, std::string&) {
  // Flag and value are template arguments, so each instance is a plain function that fits
  // OptionRow::take.
  options.*flag = value;
  return true;
}

bool TakeTrace(const std::string& value, Options& options, std::string& error) {
  options.trace = value;
  if (!value.empty()) return true;
  error = "--trace: FILE.vcd is missing";
  return false;
}

// PE=PATH[:ARGS]; the colon of a drive letter (C:\...) belongs to the path.
bool ParseModel(const std::string& text, ModelOption& model) {
  // The first '=' splits the text, so a path may hold others.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || !ParsePeNumber(text.substr(0, equals), model.pe)) return false;
  std::string rest = text.substr(equals + 1);
  std::size_t from = 0;
  if (rest.size() > 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':' &&
      (rest[2] == '\\' || rest[2] == '/')) {
    // For "x1=C:\m.dll:a:b" the search passes the drive's colon and stops at the next: path
    // "C:\m.dll", args "a:b". From 0 the path would be just "C".
    from = 2;
  }
  const std::size_t colon = rest.find(':', from);
  model.path = rest.substr(0, colon);
  model.args = colon == std::string::npos ? "" : rest.substr(colon + 1);
  return !model.path.empty();
}

bool TakeModel(const std::string& value, Options& options, std::string& error) {
  ModelOption model;
  if (!ParseModel(value, model)) {
    error = "--model " + Quote(value) + " is not PE=PATH[:ARGS] with PE x0, x1 or x2";
    return false;
  }
  // Checked before the push, so options.models holds at most one model for a PE.
  for (const ModelOption& m : options.models) {
    if (m.pe == model.pe) {
      error = "--model: a second model for x" + std::to_string(m.pe);
      return false;
    }
  }
  options.models.push_back(model);
  return true;
}

#if defined(VUDOR1_BACKEND_SIM)
const char* const kSimHelp = "the simulated board: the one this build drives";
#else
const char* const kSimHelp = "the simulated board: not in this build, which drives the card";
#endif

// The place of a row is also its index in ReadOptions' given array, and the order decides which
// option simulatedOnly names.
const OptionRow kOptions[] = {
    {"--sim", nullptr, kSimHelp, true, TakeFlag<&Options::sim, true>},
    {"--json", nullptr,
     "each command's result as one JSON object a line; every\n"
     "line of standard output is one, failures and help too",
     false, TakeFlag<&Options::json, true>},
    {"--quiet", nullptr, "drop the library's messages", false, TakeFlag<&Options::quiet, true>},
    {"--trace", "FILE.vcd",
     "write the simulated board's lines as a VCD waveform (FST for a\n"
     "name ending in .fst), the bus without the configuration bits",
     true, TakeTrace},
    {"--trace-bits", nullptr, "with --trace: the configuration bits on the bus too", true,
     TakeFlag<&Options::traceBits, true>},
    {"--trace-no-bus", nullptr, "with --trace: no bus", true, TakeFlag<&Options::traceBus, false>},
    {"--model", "PE=PATH[:ARGS]",
     "put the PE model PATH (a shared object) in PE's socket, with\n"
     "ARGS; once for each PE",
     true, TakeModel},
};

}  // namespace

Rows<OptionRow> OptionTable() { return {kOptions, sizeof kOptions / sizeof kOptions[0]}; }

std::size_t ReadOptions(const std::vector<std::string>& args, Options& options, std::string& usage,
                        bool& help) {
  bool given[sizeof kOptions / sizeof kOptions[0]] = {};
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      // A --help after a mistake does not count, and a mistake after a counted --help is not
      // recorded below. The walk goes on in both cases.
      help = help || usage.empty();
      continue;
    }
    const OptionRow* option = nullptr;
    std::string value, error;
    for (const OptionRow& o : kOptions) {
      const std::string name = o.name;
      if (a == name) {
        option = &o;
        if (o.value && i + 1 == args.size()) error = name + ": its value is missing";
        // The next word is taken as it stands, even one that starts with '-': "--trace --json"
        // makes "--json" the trace's name.
        if (o.value && i + 1 < args.size()) value = args[++i];
      } else if (o.value && a.compare(0, name.size() + 1, name + "=") == 0) {
        option = &o;
        // The comparison includes the '=', so "--trace-bits" is not taken for --trace with a
        // value.
        value = a.substr(name.size() + 1);
      }
      if (option) break;
    }
    if (!option && a.size() > 1 && a[0] == '-') error = Quote(a) + " is not an option";
    // A lone "-" gets here without an error and ends the options, as does a word without a leading
    // '-'.
    if (!option && error.empty()) break;
    // An unknown option has error set, which keeps the null option from being used.
    if (error.empty() && option->take(value, options, error)) given[option - kOptions] = true;
    if (!error.empty() && usage.empty() && !help) usage = error;
  }
  // Searched in table order, not as typed: for "--model x0=m.so --sim" it is "--sim" that gets
  // named.
  for (const OptionRow& o : kOptions) {
    if (o.simulatedOnly && given[&o - kOptions] && options.simulatedOnly.empty()) {
      options.simulatedOnly = o.name;
    }
  }
  return i;
}

}  // namespace cli
