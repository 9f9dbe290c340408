// vudor1-bitgen: writes a bitstream file for a PE of the simulated Vudor1 board.
//
//   vudor1-bitgen --part x0|x1|x2 --out FILE [--format bit|hex] [--header] [--seed N]
//                 [--bits N] [--length-count N] [--bad-header sync|preamble]
//
// x1 and x2 are the same part (one stream serves both); the parts and their sizes come from the
// PE table (board/pe_table.h). --bits, --length-count and --bad-header make malformed streams for
// tests. --help explains every option.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/pe_table.h"
#include "tools/bitgen/bitstream_maker.h"

namespace {

constexpr char kSynopsis[] =
    "usage: vudor1-bitgen --part x0|x1|x2 --out FILE [--format bit|hex] [--header] [--seed N]\n"
    "                     [--bits N] [--length-count N] [--bad-header sync|preamble]\n"
    "       vudor1-bitgen --help\n";

// The help is in two pieces so that Help can put the --part paragraph, with its sizes from the
// table, between them. The leading newline sets it off from the synopsis, which main prints first.
constexpr char kHelpIntro[] =
    "\n"
    "Writes a configuration bitstream for a PE of the simulated Vudor1 board: eight 1 bits, the\n"
    "preamble 0010, a 24-bit length count and four 1 bits, then random configuration bits. Without\n"
    "the options for malformed streams the stream is well formed and of the part's exact size, so\n"
    "the simulated PE reports DONE once it has received it.\n"
    "\n";

constexpr char kHelpOptions[] =
    "  --out FILE          the file to write\n"
    "  --format bit|hex    bit: the stream as bytes (the default); hex: the stream as lowercase\n"
    "                      hexadecimal pairs, without separators\n"
    "  --header            bit files only: a bit-file header, holding no 0xFF byte, before the stream\n"
    "  --seed N            the seed of the configuration bits, 0 to 4294967295 (default 1); the same\n"
    "                      seed makes the same stream\n"
    "\n"
    "Malformed streams, to see how a PE refuses them (its DONE stays low):\n"
    "  --bits N            a stream of N bits instead of the part's size: a multiple of 8 from 40\n"
    "                      (the header alone) to 16777208; its length count is N unless\n"
    "                      --length-count says otherwise\n"
    "  --length-count N    the length count written in the header instead of the stream's length,\n"
    "                      1 to 16777215\n"
    "  --bad-header sync|preamble\n"
    "                      a stream of the same length with one header bit wrong: sync makes the\n"
    "                      eight leading bits 11111110, preamble makes the preamble 0011. The\n"
    "                      library takes data whose first twelve bits differ from 11111111 0010\n"
    "                      for one byte per configuration bit, and its file readers skip all\n"
    "                      before the first 0xFF byte: such a stream reaches a PE unchanged only\n"
    "                      when handed over in that form (BoardCore::ExpandBits)\n"
    "\n"
    "  --help              this text\n"
    "\n"
    "Numbers are decimal, or hexadecimal after 0x. Exit status: 0 when the file was written, 1 when\n"
    "it could not be written, 2 for a bad argument.\n";

// The --help text, with --part's parts from the PE table.
std::string Help() {
  // The enum values are the PE numbers, so they index the table directly.
  const PeFacts& x0 = kPeFacts[static_cast<int>(bitgen::Part::kX0)];
  const PeFacts& x1 = kPeFacts[static_cast<int>(bitgen::Part::kX1)];
  return std::string(kHelpIntro) + "  --part x0|x1|x2     the PE: x0 (" + x0.part + ", " +
         std::to_string(x0.configurationBits) + " bits) or x1 and x2 (" + x1.part + ",\n" +
         "                      " + std::to_string(x1.configurationBits) +
         " bits; the same stream serves both)\n" + kHelpOptions;
}

constexpr std::uint32_t kMaxLengthCount = 0xFFFFFF;          // the header's 24 bits
// 0xFFFFFF with its low three bits cleared is 16777208. The help text spells out this limit and
// 16777215 as literals, so a change here needs one there too.
constexpr std::uint32_t kMaxBits = kMaxLengthCount & ~7u;    // whole bytes a length count can state
// The lower limit for --bits: the five bytes that MakeStream overwrites with the header, so a
// stream asked for here holds all of it.
constexpr std::uint32_t kHeaderBits = 40;

// Reports a bad argument with the synopsis; the exit status for it.
int Refuse(const std::string& message) {
  // Goes to stderr, while the text for --help goes to stdout.
  std::fprintf(stderr, "vudor1-bitgen: %s\n%s", message.c_str(), kSynopsis);
  return 2;
}

// A number in decimal or after 0x in hexadecimal, with no sign, space or trailing text.
bool Number(const std::string& text, std::uint32_t& value) {
  // A bare "0x" is too short to count as hexadecimal; it is then read as decimal and refused for
  // its x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // strtoull would itself skip leading spaces, accept a sign and stop quietly at trailing text.
  // Checking every character first rules these out, which is why no end pointer is needed below.
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                            std::string::npos) {
    return false;
  }
  // strtoull sets errno on overflow but does not clear it on success, so a value left from an
  // earlier call would look like a range error.
  errno = 0;
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno == ERANGE || v > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// A number from low to high (and a multiple of step), or the message that refuses it.
std::string Ranged(const std::string& option, const std::string& text, std::uint32_t low,
                   std::uint32_t high, std::uint32_t step, std::uint32_t& value) {
  // An empty result means accepted. Number stores whatever it could parse before the range is
  // checked, so value may have changed even when a message comes back; main stops at the first
  // message and never uses it. For example, --bits 100 parses, but 100 % 8 is 4, and the message
  // asks for a multiple of 8 from 40 to 16777208.
  if (Number(text, value) && value >= low && value <= high && value % step == 0) return "";
  const std::string multiple = step > 1 ? "a multiple of " + std::to_string(step) + " " : "";
  return "invalid " + option + " '" + text + "': " + multiple + "from " + std::to_string(low) + " to " +
         std::to_string(high) + " expected";
}

}  // namespace

int main(int argc, char** argv) {
  bitgen::StreamOptions options;
  std::string format = "bit", out;
  bool header = false, havePart = false, haveOut = false;
  // Arguments are handled from left to right: a repeated option overrides the earlier one, and
  // --help takes effect only if nothing before it was refused.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kSynopsis, stdout);
      std::fputs(Help().c_str(), stdout);
      return 0;
    }
    if (arg == "--header") {
      header = true;
      continue;
    }
    // Names are checked before the value is looked for, so a misspelt last argument is reported as
    // unknown, not as lacking a value. The chain below relies on this list, as its last two
    // branches take whatever is left to be --bad-header; a new option with a value needs an entry
    // here and a branch of its own there.
    if (arg != "--part" && arg != "--out" && arg != "--format" && arg != "--seed" && arg != "--bits" &&
        arg != "--length-count" && arg != "--bad-header") {
      return Refuse("unknown option '" + arg + "'");
    }
    if (i + 1 == argc) return Refuse(arg + " needs a value");
    // The next argument is taken as the value whatever it looks like, so "--out --header" names a
    // file "--header".
    const std::string value = argv[++i];
    std::string refusal;
    if (arg == "--part") {
      havePart = true;
      if (value == "x0") {
        options.part = bitgen::Part::kX0;
      } else if (value == "x1" || value == "x2") {
        options.part = bitgen::Part::kX1;
      } else {
        refusal = "invalid --part '" + value + "': x0, x1 or x2 expected";
      }
    } else if (arg == "--out") {
      haveOut = true;
      out = value;
      if (out.empty()) refusal = "--out needs a file name";
    } else if (arg == "--format") {
      format = value;
      if (value != "bit" && value != "hex") refusal = "invalid --format '" + value + "': bit or hex expected";
    } else if (arg == "--seed") {
      // Seed 0 is accepted and gives the same stream as 0x9E3779B9, the constant MakeStream puts
      // in its place.
      refusal = Ranged(arg, value, 0, 0xFFFFFFFFu, 1, options.seed);
    } else if (arg == "--bits") {
      // The lower limit also keeps out 0, which in StreamOptions means the part's own size.
      refusal = Ranged(arg, value, kHeaderBits, kMaxBits, 8, options.bits);
    } else if (arg == "--length-count") {
      // 0 is refused because MakeStream would take it as unset and write the stream's length
      // instead.
      refusal = Ranged(arg, value, 1, kMaxLengthCount, 1, options.lengthCount);
    } else if (value == "sync" || value == "preamble") {  // --bad-header
      options.badHeader = value == "sync" ? bitgen::BadHeader::kSync : bitgen::BadHeader::kPreamble;
    } else {
      refusal = "invalid --bad-header '" + value + "': sync or preamble expected";
    }
    if (!refusal.empty()) return Refuse(refusal);
  }
  // These checks wait for the end of the loop because options may come in any order: --header may
  // stand before the --format that rules it out.
  if (!havePart) return Refuse("--part is required");
  if (!haveOut) return Refuse("--out is required");
  if (header && format != "bit") {
    return Refuse("--header applies to bit files only, not to --format " + format);
  }

  // The file is opened only after every argument has been accepted, since "wb" empties an existing
  // file; a refused command line leaves it as it was.
  const auto stream = bitgen::MakeStream(options);
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) {
    std::perror(out.c_str());
    return 1;
  }
  bool ok;
  if (format == "hex") {
    const std::string text = bitgen::HexFile(stream);
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  } else {
    const auto bytes = bitgen::BitFile(stream, header);
    ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  // fclose writes out what is still buffered, so a full disk may show only here. It stands first
  // in the expression so that the file is closed even after a short write, when ok is already
  // false.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
