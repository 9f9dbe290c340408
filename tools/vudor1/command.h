// The commands of vudor1 as parsed from their words, and their usage texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class Verb {
  kHelp, kInfo, kProgram, kVerify, kReadback, kType, kMemRead, kMemWrite, kFifoPush, kFifoPop,
  kClock, kStep, kReset, kHandshake, kRun
};

struct Command {
  Verb verb = Verb::kHelp;
  std::string name;           // as it is reported: "info", "mem read", ...
  std::string topic;          // the command word when it names a command (kHelp: the one asked about)
  std::int32_t pe = 0;        // PeMask of the PE named
  std::string peName;         // "x0", "x1", "x2"
  std::int32_t bank = 0;
  std::int32_t offset = 0;    // in words
  std::int32_t count = 0;     // words to read, items to pop
  std::string file;           // FILE, -o FILE, -i FILE
  std::vector<std::uint32_t> words;
  std::int32_t fifo = 0;      // 0 to 7: A0 to A3, B0 to B3
  std::vector<std::uint64_t> items;
  double mhz = 0.0;
  std::uint32_t cycles = 0;
  bool level = false;         // reset: on
  bool setHandshake = false;  // handshake with MASK and VALUE
  std::uint32_t mask = 0, value = 0;
};

// The most a script may hold (run FILE): the bytes of one line, without its '\n', and the bytes
// of the whole script. Past either, nothing of it runs.
constexpr std::size_t kMaxScriptLine = std::size_t{1} << 20;
constexpr std::size_t kMaxScriptBytes = std::size_t{64} << 20;

// Parses one command from its words (the command's name first). False on a usage error, with
// the reason in error, naming the command and the argument: "mem read: COUNT 'x' is not a
// number". Numbers are decimal, or hexadecimal after 0x.
bool ParseCommand(const std::vector<std::string>& words, Command& command, std::string& error);

// The name of FIFO 0 to 7 ("a0" ... "b3").
std::string FifoName(std::int32_t fifo);

// Usage of every command and option; of one command (its first word) when topic is not empty.
std::string HelpText(const std::string& topic);

// Parses a whole number the way the arguments are parsed, within [min, max].
bool ParseInteger(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value);

// Parses a PE name ("x0", "x1", "x2", any case) into its PE number 0 to 2.
bool ParsePeNumber(const std::string& text, int& pe);

}  // namespace cli
