// What a command tells its caller: text lines for people, or one JSON object a line for
// programs, on standard output; a failure's reason also on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// A JSON string literal of text (UTF-8 passed through, control characters escaped).
std::string JsonString(const std::string& text);
// "0x" and eight hex digits; sixteen for Hex64.
std::string Hex32(std::uint32_t value);
std::string Hex64(std::uint64_t value);
// A number as the shortest text that reads back as the same double.
std::string Number(double value);

// Where a command came from: the command line, or a line of a script.
struct Origin {
  std::string script;  // empty on the command line
  int line = 0;
};

class Report {
 public:
  Report(bool json, const std::string& command, const Origin& origin);

  // Members of the JSON object, in order, after "command" (and "line" for a script's
  // commands); the value is JSON text already (use JsonString for a string).
  void Field(const std::string& key, const std::string& json);
  void Field(const std::string& key, std::int64_t value);
  void Flag(const std::string& key, bool value);
  // A line of the text form.
  void Text(const std::string& line);
  // Marks the command failed with this reason; false, for `return report.Fail(...)`.
  bool Fail(const std::string& reason);
  bool Ok() const { return reason_.empty(); }

  // Prints the result: the text lines, or the object with "ok" (and "error") last. The
  // reason of a failure goes to standard error as "vudor1: [script:line: ]command: reason".
  void Finish();

 private:
  bool json_;
  std::string command_;
  Origin origin_;
  std::string fields_;
  std::vector<std::string> lines_;
  std::string reason_;
};

}  // namespace cli
