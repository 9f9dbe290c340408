// What a command tells its caller: text lines for people, or one JSON object a line for
// programs, on standard output; a failure's reason also on standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace cli {

// A JSON string literal of text: UTF-8 passed through, control characters escaped, and each
// byte that is not part of a well-formed UTF-8 sequence (a file name of another encoding) as
// U+FFFD, so that the literal is valid JSON whatever the bytes.
std::string JsonString(const std::string& text);
// A word the user gave, quoted for a message: in single quotes, control characters as \xNN,
// and only its first kQuotedBytes bytes when it is longer, with its length.
constexpr std::size_t kQuotedBytes = 100;
std::string Quote(const std::string& word);
// "0x" and eight hex digits; sixteen for Hex64.
std::string Hex32(std::uint32_t value);
std::string Hex64(std::uint64_t value);
// A number as the shortest text that reads back as the same double.
std::string Number(double value);

// From now on standard output carries the results alone: whatever else the process writes to
// it (a PE model's $display or $stop text) goes to standard error. Call before anything is
// written to standard output.
void ReserveStandardOutput();
// The stream the results go to: the standard output the process was given.
std::FILE* Results();
// False once a result could not be written (a full disk, a file-size limit), with the reason.
bool ResultsWritten(std::string& error);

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
  // Marks the command failed with this reason; false, for `return report.Fail(...)`. The first
  // reason given is the one reported.
  bool Fail(const std::string& reason);
  // Marks it failed for a reason that names its own place (an option, a script's line): on
  // standard error the reason stands without the command's name. With a topic, a usage error,
  // followed there by where to find the usage.
  void FailAsGiven(const std::string& reason);
  void UsageError(const std::string& reason, const std::string& topic);
  bool Ok() const { return reason_.empty(); }
  // True when it failed for a usage error.
  bool Usage() const { return !hint_.empty(); }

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
  bool named_ = true;  // the reason on standard error after the command's name
  std::string hint_;   // a line after the reason on standard error
};

// Does work(); an exception it throws fails report instead, "out of memory" for an allocation
// that failed. False when one was thrown.
template <class Work>
bool RefuseExceptions(Report& report, Work&& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    report.Fail("out of memory");
  } catch (const std::exception& e) {
    report.Fail(std::string("stopped by an error: ") + e.what());
  }
  return false;
}

}  // namespace cli
