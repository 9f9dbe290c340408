#include "tools/vudor1/command.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tools/vudor1/report.h"

namespace cli {
namespace {

struct Usage {
  const char* topic;
  const char* synopsis;
  const char* description;
};

// One entry per command word; the description is what COMMAND --help adds to the synopsis.
const Usage kUsages[] = {
    {"info", "info",
     "The board as the library finds it: the driver's answer to the open request, the IF PROM's\n"
     "revision and whether it matches the library's release, the configuration EEPROM's word,\n"
     "the clock the library has programmed (0 MHz: none in this session), DONE of each PE, the\n"
     "empty and full flags of each FIFO, and each PE's handshake lines (enabled lines and the\n"
     "value read)."},
    {"program", "program PE FILE",
     "Configures PE from a bit file, or a hex file (a name ending in .hex), as the Java natives\n"
     "do: clocks stopped, GSR and GTS of all PEs on, the configuration, the board initialized,\n"
     "clocks stopped again, and PE left held in GSR (release it with 'reset PE off'). Fails when\n"
     "DONE is not asserted afterwards, and refuses a file that holds no bitstream without\n"
     "touching the PE."},
    {"verify", "verify PE FILE",
     "Reads PE back and compares it with the configuration FILE loads: past the readback's\n"
     "preamble and its three bits 0 1 1, the readback holds the configuration bits that follow\n"
     "the stream's 40-bit header, as many as the PE took. Fails when any bit differs."},
    {"readback", "readback PE -o FILE",
     "Writes PE's readback bytes to FILE, with the preamble cut off: the bytes the Java native\n"
     "nativeReadBackPE returns (240624 for X0, 421681 for X1 and X2)."},
    {"type", "type PE",
     "The values the Java native nativePEType hands its callbacks: the PE type (22 for X0, 33\n"
     "for X1 and X2), whether readback bytes are bit-mirrored, and the header bits. Fails when\n"
     "the readback holds no preamble."},
    {"mem",
     "mem read PE BANK OFFSET COUNT [-o FILE]\n"
     "mem write PE BANK OFFSET (WORD... | -i FILE)",
     "Reads or writes 32-bit words of one of PE's memory banks (X0: banks 0 and 1; X1, X2: 0 to\n"
     "3), from word OFFSET on (a bank holds 262144 words). 'read' prints COUNT words in hex, one\n"
     "a line, or writes them to FILE as raw little-endian words. 'write' takes the words from\n"
     "the command line or from FILE (raw little-endian words, at most a bank: 1048576 bytes;\n"
     "a longer file is refused before it is read)."},
    {"fifo",
     "fifo push FIFO ITEM...\n"
     "fifo pop FIFO [COUNT]",
     "FIFO is a0 to a3 or b0 to b3; an item is 64 bits. 'push' writes the items in order and\n"
     "refuses an item the FIFO has no room for (its full flag is set): the items before it are\n"
     "in. 'pop' reads COUNT items (1 when not given) and fails when the FIFO runs empty first."},
    {"clock", "clock MHZ",
     "Programs the PE clock synthesizer with the highest frequency of its table not above MHZ\n"
     "(0.5 to 100) and prints the frequency set. The clocks stay stopped: 'step' runs them."},
    {"step", "step CYCLES",
     "Delivers CYCLES PE clock cycles (0 to 4294967295) and waits until the board has delivered\n"
     "them."},
    {"reset", "reset PE on|off", "Asserts (on) or releases (off) PE's global set/reset (GSR)."},
    {"handshake", "handshake PE [MASK VALUE]",
     "Prints PE's handshake lines: which of the two the host drives (the mask) and the value\n"
     "read. With MASK and VALUE (each 0 to 3), drives the lines in MASK to VALUE first, and\n"
     "tri-states the others."},
    {"run", "run FILE",
     "Runs the commands of FILE, one a line ('#' starts a comment; \"double quotes\" keep a\n"
     "word with spaces together), in one session on one open board; '-' reads them from\n"
     "standard input. Every line is checked before the first runs; the script stops at the\n"
     "first command that fails. A line holds at most 1048576 bytes and a script at most\n"
     "67108864: past either, and for a NUL in a file name, nothing runs (a usage error)."},
};

std::string Indent(const std::string& text, const std::string& by) {
  std::string out = by;
  for (char c : text) {
    out += c;
    if (c == '\n') out += by;
  }
  return out;
}

class Words {
 public:
  Words(const std::vector<std::string>& words, std::size_t first, const std::string& command,
        std::string& error)
      : words_(words), at_(first), command_(command), error_(error) {}

  bool More() const { return at_ < words_.size(); }
  const std::string& Peek() const { return words_[at_]; }

  bool Next(const char* what, std::string& word) {
    if (!More()) return Fail(std::string(what) + " is missing");
    word = words_[at_++];
    return true;
  }

  bool Integer(const char* what, std::int64_t min, std::int64_t max, std::int64_t& value) {
    std::string word;
    if (!Next(what, word)) return false;
    if (ParseInteger(word, min, max, value)) return true;
    return Fail(std::string(what) + " " + Quote(word) + " is not a number from " + std::to_string(min) +
                " to " + std::to_string(max));
  }

  template <class T>
  bool Integer(const char* what, std::int64_t min, std::int64_t max, T& value) {
    std::int64_t v = 0;
    if (!Integer(what, min, max, v)) return false;
    value = static_cast<T>(v);
    return true;
  }

  bool Pe(Command& command) {
    std::string word;
    if (!Next("PE", word)) return false;
    int number = 0;
    if (!ParsePeNumber(word, number)) return Fail("PE " + Quote(word) + " is not x0, x1 or x2");
    command.pe = 1 << number;
    command.peName = "x" + std::to_string(number);
    return true;
  }

  bool Fifo(Command& command) {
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

  // A file name: a script's word may hold a NUL, which no file name can.
  bool File(std::string& file) {
    if (!Next("FILE", file)) return false;
    if (file.find('\0') == std::string::npos) return true;
    return Fail("FILE " + Quote(file) + " holds a NUL character");
  }

  // The file name after a flag such as -o.
  bool FlagFile(const char* flag, std::string& file) {
    if (!More()) return Fail(std::string(flag) + " FILE is missing");
    if (words_[at_] != flag) return End();
    ++at_;
    return File(file);
  }

  bool End() {
    if (!More()) return true;
    return Fail("unexpected argument " + Quote(words_[at_]));
  }

  bool Fail(const std::string& reason) {
    error_ = command_ + ": " + reason;
    return false;
  }

 private:
  const std::vector<std::string>& words_;
  std::size_t at_;
  std::string command_;
  std::string& error_;
};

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
    if (magnitude > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) {
      return false;
    }
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return true;
}

// A 64-bit item: a number from -2^63 to 2^64 - 1, negative ones in two's complement.
bool ParseItem(const std::string& text, std::uint64_t& item) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!ParseMagnitude(text, negative, magnitude)) return false;
  if (negative && magnitude > (std::uint64_t{1} << 63)) return false;
  item = negative ? ~magnitude + 1 : magnitude;
  return true;
}

// The second word of a command of two forms (mem read, mem write): true when it is the first
// form, false for the second; a usage error for anything else.
bool FirstForm(const std::vector<std::string>& words, const char* first, const char* second,
               bool& isFirst, std::string& error) {
  const std::string forms = std::string(first) + " or " + second;
  if (words.size() < 2) {
    error = words[0] + ": " + forms + " is missing";
    return false;
  }
  isFirst = words[1] == first;
  if (isFirst || words[1] == second) return true;
  error = words[0] + ": " + Quote(words[1]) + " is not " + forms;
  return false;
}

bool ParseMem(const std::vector<std::string>& words, Command& c, std::string& error) {
  bool read = false;
  if (!FirstForm(words, "read", "write", read, error)) return false;
  c.verb = read ? Verb::kMemRead : Verb::kMemWrite;
  c.name = read ? "mem read" : "mem write";
  Words w(words, 2, c.name, error);
  if (!w.Pe(c) || !w.Integer("BANK", INT32_MIN, INT32_MAX, c.bank) ||
      !w.Integer("OFFSET", INT32_MIN, INT32_MAX, c.offset)) {
    return false;
  }
  if (read) {
    if (!w.Integer("COUNT", 0, INT32_MAX, c.count)) return false;
    if (w.More() && !w.FlagFile("-o", c.file)) return false;
    return w.End();
  }
  if (w.More() && w.Peek() == "-i") return w.FlagFile("-i", c.file) && w.End();
  if (!w.More()) return w.Fail("WORD... or -i FILE is missing");
  while (w.More()) {
    std::uint32_t word = 0;
    if (!w.Integer("WORD", INT32_MIN, UINT32_MAX, word)) return false;
    c.words.push_back(word);
  }
  return true;
}

bool ParseFifo(const std::vector<std::string>& words, Command& c, std::string& error) {
  bool push = false;
  if (!FirstForm(words, "push", "pop", push, error)) return false;
  c.verb = push ? Verb::kFifoPush : Verb::kFifoPop;
  c.name = push ? "fifo push" : "fifo pop";
  Words w(words, 2, c.name, error);
  if (!w.Fifo(c)) return false;
  if (!push) {
    c.count = 1;
    if (w.More() && !w.Integer("COUNT", 0, INT32_MAX, c.count)) return false;
    return w.End();
  }
  if (!w.More()) return w.Fail("ITEM is missing");
  while (w.More()) {
    std::string word;
    w.Next("ITEM", word);
    std::uint64_t item = 0;
    if (!ParseItem(word, item)) {
      return w.Fail("ITEM " + Quote(word) + " is not a number from -2^63 to 2^64 - 1");
    }
    c.items.push_back(item);
  }
  return true;
}

}  // namespace

bool ParseInteger(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!ParseMagnitude(text, negative, magnitude)) return false;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return false;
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
  const std::string& verb = words[0];
  for (const std::string& word : words) {
    if (word == "--help" || word == "-h") {
      c.verb = Verb::kHelp;
      c.name = "help";
      for (const Usage& u : kUsages) {
        if (verb == u.topic) {
          c.topic = verb;
          return true;
        }
      }
      error = Quote(verb) + " is not a command";
      return false;
    }
  }
  c.name = verb;
  for (const Usage& u : kUsages) {
    if (verb == u.topic) c.topic = verb;
  }
  Words w(words, 1, verb, error);
  if (verb == "info") {
    c.verb = Verb::kInfo;
    return w.End();
  }
  if (verb == "program" || verb == "verify") {
    c.verb = verb == "program" ? Verb::kProgram : Verb::kVerify;
    return w.Pe(c) && w.File(c.file) && w.End();
  }
  if (verb == "readback") {
    c.verb = Verb::kReadback;
    return w.Pe(c) && w.FlagFile("-o", c.file) && w.End();
  }
  if (verb == "type") {
    c.verb = Verb::kType;
    return w.Pe(c) && w.End();
  }
  if (verb == "mem") return ParseMem(words, c, error);
  if (verb == "fifo") return ParseFifo(words, c, error);
  if (verb == "clock") {
    c.verb = Verb::kClock;
    std::string word;
    if (!w.Next("MHZ", word)) return false;
    char* end = nullptr;
    c.mhz = std::strtod(word.c_str(), &end);
    if (word.empty() || *end || !std::isfinite(c.mhz)) return w.Fail("MHZ " + Quote(word) + " is not a number");
    return w.End();
  }
  if (verb == "step") {
    c.verb = Verb::kStep;
    return w.Integer("CYCLES", 0, UINT32_MAX, c.cycles) && w.End();
  }
  if (verb == "reset") {
    c.verb = Verb::kReset;
    std::string word;
    if (!w.Pe(c) || !w.Next("on|off", word)) return false;
    if (word != "on" && word != "off") return w.Fail(Quote(word) + " is not on or off");
    c.level = word == "on";
    return w.End();
  }
  if (verb == "handshake") {
    c.verb = Verb::kHandshake;
    if (!w.Pe(c)) return false;
    if (!w.More()) return true;
    c.setHandshake = true;
    return w.Integer("MASK", 0, UINT32_MAX, c.mask) && w.Integer("VALUE", 0, UINT32_MAX, c.value) &&
           w.End();
  }
  if (verb == "run") {
    c.verb = Verb::kRun;
    return w.File(c.file) && w.End();
  }
  error = Quote(verb) + " is not a command";
  return false;
}

std::string HelpText(const std::string& topic) {
  for (const Usage& u : kUsages) {
    if (topic == u.topic) {
      return "Usage:\n" + Indent(u.synopsis, "  vudor1 [OPTIONS] ") + "\n\n" + u.description + "\n";
    }
  }
#if defined(VUDOR1_BACKEND_SIM)
  const char* sim = "the simulated board: the one this build drives";
#else
  const char* sim = "the simulated board: not in this build, which drives the card";
#endif
  return std::string(
             "Usage: vudor1 [--sim] [--json] [--quiet] [--trace FILE.vcd] [--model PE=PATH[:ARGS]]\n"
             "              COMMAND [ARGS]\n"
             "\n"
             "Drives the Vudor1 board through the javatv1 library: opens the board, does COMMAND and\n"
             "closes the board; 'run FILE' does many commands on one open board. PE is x0, x1 or x2;\n"
             "numbers are decimal, or hexadecimal after 0x.\n"
             "\n"
             "Commands:\n"
             "  info                          driver answer, IF PROM revision and release check,\n"
             "                                EEPROM word, clock, DONE of each PE, FIFO flags,\n"
             "                                handshake lines\n"
             "  program PE FILE               configure a PE from a bit or hex file\n"
             "  verify PE FILE                read the PE back and compare with what FILE loads\n"
             "  readback PE -o FILE           the readback bytes, preamble cut off\n"
             "  type PE                       the PE type callbacks' values\n"
             "  mem read PE BANK OFFSET COUNT [-o FILE]\n"
             "                                words in hex, or raw little-endian with -o\n"
             "  mem write PE BANK OFFSET (WORD... | -i FILE)\n"
             "  fifo push FIFO ITEM...        FIFO a0..b3; refuses an item the FIFO has no room for\n"
             "  fifo pop FIFO [COUNT]\n"
             "  clock MHZ | step CYCLES | reset PE on|off | handshake PE [MASK VALUE]\n"
             "  run FILE                      one command a line (# comments), in one open\n"
             "                                session; - is standard input\n") +
         "\n"
         "Options:\n"
         "  --sim                    " + sim + "\n"
         "  --json                   each command's result as one JSON object a line; every\n"
         "                           line of standard output is one, failures and help too\n"
         "  --quiet                  drop the library's messages\n"
         "  --trace FILE.vcd         write the simulated board's lines as a VCD waveform\n"
         "  --model PE=PATH[:ARGS]   put the PE model PATH (a shared object) in PE's socket, with\n"
         "                           ARGS; once for each PE\n"
         "  --help                   this text; COMMAND --help tells of one command\n"
         "\n"
         "Results go to standard output, the library's messages and a PE model's own text to\n"
         "standard error. Exit status: 0 when every command did what it says, 1 when one failed,\n"
         "2 for a usage error.\n";
}

}  // namespace cli
