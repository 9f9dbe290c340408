// The commands of vudor1: one row each in a table (commands.cpp) that gives its word, its usage
// and the functions that parse and run it; the usage texts, COMMAND --help and the dispatch all
// come from the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

class Report;
class Session;
class Words;
struct Command;

// One command of vudor1.
struct CommandRow {
  const char* word;         // its first word: "mem"
  const char* synopsis;     // one line per form, as the usage shows it after "vudor1 [OPTIONS] "
  const char* summary;      // beside the synopsis in the list of commands; "" for none (such
                            // commands of one form share a line of the list)
  const char* description;  // what COMMAND --help adds to the synopsis
  // Reads the words after the command's word into command; false on a usage error (words has
  // the reason). Nothing is checked against the board here: a script is parsed whole first.
  bool (*parse)(Words& words, Command& command);
  // Does the command, its result in report; true when it did what it says. Called through
  // Session::Execute, which opens nothing by itself: Session::Board() opens the board.
  bool (*run)(Session& session, const Command& command, Report& report);
};

// The rows of a table, for a range-for.
template <class Row>
struct Rows {
  const Row* first;
  std::size_t size;
  const Row* begin() const { return first; }
  const Row* end() const { return first + size; }
};

// The commands, in the order the usage lists them.
Rows<CommandRow> Commands();

// A command as parsed from its words: the row and the arguments its run function takes.
struct Command {
  const CommandRow* row = nullptr;   // null for a word that names no command
  bool help = false;                  // COMMAND --help: the usage of row, nothing run
  std::string name;           // as it is reported: "info", "mem read", ...
  std::string topic;          // row's word, for the usage errors' hint
  int form = 0;               // of a command of two forms: 0 the first (mem read), 1 the second
  std::int32_t pe = 0;        // PeMask of the PE named
  std::string peName;         // "x0", "x1", "x2"
  std::int32_t bank = 0;
  std::int32_t offset = 0;    // in words
  std::int32_t count = 0;     // words to read, items to pop
  bool all = false;           // fifo pop FIFO all: every item the FIFO holds
  std::string file;           // FILE, -o FILE, -i FILE
  std::vector<std::uint32_t> words;
  std::int32_t fifo = 0;      // 0 to 7: A0 to A3, B0 to B3
  std::vector<std::uint64_t> items;
  double mhz = 0.0;
  std::uint32_t cycles = 0;
  bool level = false;         // reset: on
  bool setHandshake = false;  // handshake with MASK and VALUE
  std::uint32_t mask = 0, value = 0;
  std::uint32_t status = 0;     // expect irq STATUS [TIMEOUT_MS]
  std::int64_t timeoutMs = 0;
  std::string peFiles[3];       // selftest x0=FILE x1=FILE x2=FILE; empty for none
  bool eepromGiven = false;     // selftest eeprom=WORD
  std::uint32_t eeprom = 0;
};

// The most a script may hold (run FILE): the bytes of one line, without its '\n', and the bytes
// of the whole script. Past either, nothing of it runs.
constexpr std::size_t kMaxScriptLine = std::size_t{1} << 20;
constexpr std::size_t kMaxScriptBytes = std::size_t{64} << 20;

// Parses one command from its words (the command's word first): a --help or -h among them asks
// for the usage of the command. False on a usage error, with the reason in error, naming the
// command and the argument: "mem read: COUNT 'x' is not a number". Numbers are decimal, or
// hexadecimal after 0x.
bool ParseCommand(const std::vector<std::string>& words, Command& command, std::string& error);

// The command's words after its first, read in order by its parse function. Each reader takes
// the next word and says what it expected on a usage error, "COMMAND: WHAT ...".
class Words {
 public:
  Words(const std::vector<std::string>& words, std::size_t first, const std::string& command,
        std::string& error)
      : words_(words), at_(first), command_(command), error_(error) {}

  bool More() const { return at_ < words_.size(); }
  const std::string& Peek() const { return words_[at_]; }

  bool Next(const char* what, std::string& word);
  // A whole number within [min, max].
  bool Integer(const char* what, std::int64_t min, std::int64_t max, std::int64_t& value);
  template <class T>
  bool Integer(const char* what, std::int64_t min, std::int64_t max, T& value) {
    std::int64_t v = 0;
    if (!Integer(what, min, max, v)) return false;
    value = static_cast<T>(v);
    return true;
  }
  // A finite number, as strtod reads it.
  bool Real(const char* what, double& value);
  // A 64-bit item: a number from -2^63 to 2^64 - 1, negative ones in two's complement.
  bool Item(std::uint64_t& item);
  bool Pe(Command& command);
  bool Fifo(Command& command);
  // A file name: a script's word may hold a NUL, which no file name can.
  bool File(std::string& file);
  // The file name after a flag such as -o; without the flag, the end of the words.
  bool FlagFile(const char* flag, std::string& file);
  // The second word of a command of two forms (mem read, mem write): sets command.form, and
  // names the command, in its report and in the reasons from here on, by both words.
  bool Form(const char* first, const char* second, Command& command);
  // The same for a command of more forms: command.form is the index of the word in forms.
  bool Form(const std::vector<const char*>& forms, Command& command);
  // No words left.
  bool End();
  bool Fail(const std::string& reason);

 private:
  const std::vector<std::string>& words_;
  std::size_t at_;
  std::string command_;
  std::string& error_;
};

// The name of FIFO 0 to 7 ("a0" ... "b3").
std::string FifoName(std::int32_t fifo);

// Parses a whole number the way the arguments are parsed, within [min, max].
bool ParseInteger(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value);

// Parses a PE name ("x0", "x1", "x2", any case) into its PE number 0 to 2.
bool ParsePeNumber(const std::string& text, int& pe);

// True for a command that runs a script (run FILE), which a script cannot hold.
bool RunsScript(const Command& command);

}  // namespace cli
