/*
 * Turns a command's words into a filled Command, or into one line of error text that names the
 * command and the argument at fault. ParseCommand looks the first word up in the command table,
 * lets a help request win over the other arguments, and otherwise hands a Words cursor to the
 * row's parse function. The cursor's readers go from left to right and share one position, one
 * growing command name and the caller's error string, so a parse function calls them in the order
 * of the syntax and stops at the first false. Integer texts share one magnitude parser, whose
 * callers add sign and limits.
 */
#include "tools/vudor1/command.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "board/pe_table.h"
#include "tools/vudor1/report.h"

namespace cli {
namespace {

// Sign and magnitude stay apart because no single 64-bit type holds both -2^63 and 2^64 - 1.
// "-0x10" gives negative and 16; "-", "0x" and "+5" fail. After a failure magnitude has no
// meaning.
bool ParseMagnitude(const std::string& text, bool& negative, std::uint64_t& magnitude) {
  std::size_t i = 0;
  negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  int base = 10;
  if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;
  magnitude = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::tolower(c) - 'a' + 10;
    } else {
      return false;
    }
    // Tested before multiplying, since an unsigned overflow would wrap unnoticed. For
    // 18446744073709551616 the last digit is 6, the limit (2^64 - 1 - 6) / 10 is
    // 1844674407370955160, and the 1844674407370955161 read so far exceeds it; with a last digit
    // of 5 it just fits.
    if (magnitude > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) {
      return false;
    }
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return true;
}

const CommandRow* FindCommand(const std::string& word) {
  for (const CommandRow& row : Commands()) {
    if (word == row.word) return &row;
  }
  return nullptr;
}

}  // namespace

bool Words::Next(const char* what, std::string& word) {
  if (!More()) return Fail(std::string(what) + " is missing");
  word = words_[at_++];
  return true;
}

bool Words::Integer(const char* what, std::int64_t min, std::int64_t max, std::int64_t& value) {
  std::string word;
  if (!Next(what, word)) return false;
  if (ParseInteger(word, min, max, value)) return true;
  return Fail(std::string(what) + " " + Quote(word) + " is not a number from " + std::to_string(min) +
              " to " + std::to_string(max));
}

bool Words::Real(const char* what, double& value) {
  std::string word;
  if (!Next(what, word)) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  // An empty word also leaves end at the terminator, so it needs its own test. strtod accepts
  // "inf" and "nan" and turns "1e999" into infinity; isfinite refuses those.
  if (word.empty() || *end || !std::isfinite(value)) {
    return Fail(std::string(what) + " " + Quote(word) + " is not a number");
  }
  return true;
}

bool Words::Item(std::uint64_t& item) {
  std::string word;
  if (!Next("ITEM", word)) return false;
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!ParseMagnitude(word, negative, magnitude) || (negative && magnitude > (std::uint64_t{1} << 63))) {
    return Fail("ITEM " + Quote(word) + " is not a number from -2^63 to 2^64 - 1");
  }
  item = negative ? ~magnitude + 1 : magnitude;
  return true;
}

bool Words::Pe(Command& command) {
  std::string word;
  if (!Next("PE", word)) return false;
  int number = 0;
  if (!ParsePeNumber(word, number)) return Fail("PE " + Quote(word) + " is not x0, x1 or x2");
  command.pe = kPeFacts[number].mask;
  command.peName = "x" + std::to_string(number);
  return true;
}

bool Words::Fifo(Command& command) {
  std::string word;
  if (!Next("FIFO", word)) return false;
  if (word.size() == 2) {
    const char group = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    if ((group == 'a' || group == 'b') && word[1] >= '0' && word[1] <= '3') {
      command.fifo = (group == 'a' ? 0 : 4) + (word[1] - '0');
      return true;
    }
  }
  return Fail("FIFO " + Quote(word) + " is not one of a0 to a3, b0 to b3");
}

bool Words::File(std::string& file) {
  if (!Next("FILE", file)) return false;
  if (file.find('\0') == std::string::npos) return true;
  return Fail("FILE " + Quote(file) + " holds a NUL character");
}

bool Words::FlagFile(const char* flag, std::string& file) {
  if (!More()) return Fail(std::string(flag) + " FILE is missing");
  // A word is still left here, so End reports it as unexpected and returns false.
  if (words_[at_] != flag) return End();
  ++at_;
  return File(file);
}

bool Words::Form(const char* first, const char* second, Command& command) {
  return Form(std::vector<const char*>{first, second}, command);
}

bool Words::Form(const std::vector<const char*>& forms, Command& command) {
  std::string names;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    names += std::string(i == 0 ? "" : i + 1 == forms.size() ? " or " : ", ") + forms[i];
  }
  if (!More()) return Fail(names + " is missing");
  const std::string& word = words_[at_];
  std::size_t form = 0;
  while (form < forms.size() && word != forms[form]) ++form;
  if (form == forms.size()) return Fail(Quote(word) + " is not " + names);
  command.form = static_cast<int>(form);
  command_ += " " + word;
  command.name = command_;
  ++at_;
  return true;
}

bool Words::End() {
  if (!More()) return true;
  return Fail("unexpected argument " + Quote(words_[at_]));
}

bool Words::Fail(const std::string& reason) {
  error_ = command_ + ": " + reason;
  return false;
}

bool ParseInteger(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!ParseMagnitude(text, negative, magnitude)) return false;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return false;
    // 2^63 does not fit an int64_t, so negating it after the cast is not possible; INT64_MIN is
    // given directly. value is written even when the range test below then fails.
    value = magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                                  : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
    value = static_cast<std::int64_t>(magnitude);
  }
  return value >= min && value <= max;
}

bool ParsePeNumber(const std::string& text, int& pe) {
  if (text.size() != 2 || (text[0] != 'x' && text[0] != 'X') || text[1] < '0' || text[1] > '2') {
    return false;
  }
  pe = text[1] - '0';
  return true;
}

std::string FifoName(std::int32_t fifo) {
  return std::string(1, fifo < 4 ? 'a' : 'b') + std::to_string(fifo % 4);
}

bool ParseCommand(const std::vector<std::string>& words, Command& c, std::string& error) {
  c = Command{};
  if (words.empty()) {
    error = "COMMAND is missing";
    return false;
  }
  const std::string& word = words[0];
  c.row = FindCommand(word);
  for (const std::string& w : words) {
    // The scan covers all words before any argument is parsed, so "mem --help" works although its
    // arguments are missing.
    if (w == "--help" || w == "-h") {
      c.help = true;
      c.name = "help";
      if (!c.row) {
        error = Quote(word) + " is not a command";
        return false;
      }
      c.topic = word;
      return true;
    }
  }
  c.name = word;
  if (!c.row) {
    error = Quote(word) + " is not a command";
    return false;
  }
  c.topic = word;
  Words w(words, 1, word, error);
  return c.row->parse(w, c);
}

}  // namespace cli
