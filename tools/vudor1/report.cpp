/*
 * Gathers the outcome of a command in a Report and prints it at Finish, as text lines or as one
 * JSON object, with the reason of a failure on standard error too. Results go through the stream
 * Results() returns: the separate one ReserveStandardOutput makes, or stdout when there is none.
 * That function has to run before results are written, or they go out through stdout. A failed
 * write is remembered for the whole process, so a later ResultsWritten still tells of it.
 */
#include "tools/vudor1/report.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
// Defined after the include of io.h, so that its own declarations are not rewritten.
#define dup _dup
#define dup2 _dup2
#define fdopen _fdopen
#define fileno _fileno
#define close _close
#else
#include <unistd.h>
#endif

namespace cli {
namespace {

// The length of the well-formed UTF-8 sequence text holds at i (RFC 3629: no overlong form,
// no surrogate, nothing above U+10FFFF); 0 when the byte there starts none.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // These bounds refuse what the lead byte alone lets through: ED A0 80 would be a surrogate,
    // and A0 is above the 9F allowed after ED.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so no byte past the end is read for a sequence cut short.
  if (i + n > text.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return n;
}

std::FILE* results = nullptr;
bool resultsLost = false;
int resultsErrno = 0;

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      // Only one byte is skipped, so a well-formed sequence right after a bad byte is still found.
      out += "\\ufffd";
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out.append(text, i, n);
        }
    }
    i += n;
  }
  return out + "\"";
}

std::string Quote(const std::string& word) {
  std::string out = "'";
  std::size_t i = 0;
  while (i < word.size()) {
    const std::size_t n = Utf8Length(word, i);
    // The limit counts bytes of word, not of the escaped output, and a sequence that would cross
    // it is left out whole.
    if (i + (n ? n : 1) > kQuotedBytes) break;
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (n == 0 || c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
      ++i;
    } else {
      out.append(word, i, n);
      i += n;
    }
  }
  if (i == word.size()) return out + "'";
  return out + "...' (" + std::to_string(word.size()) + " bytes)";
}

std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
  return text;
}

std::string Hex64(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
  return text;
}

std::string Number(double value) {
  char text[32];
  // Takes the fewest digits, from 6 up, that read back as the same double: 0.1 stops at 6, a third
  // needs 16. With 17 any finite double reads back.
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

void ReserveStandardOutput() {
  // The results get a descriptor of their own for the standard output given; descriptor 1,
  // where the C library, Verilator's runtime and anything else write, becomes standard error.
  const int own = dup(fileno(stdout));
  // On failure results stays null, and Results() falls back to stdout.
  if (own < 0) return;
  std::FILE* stream = fdopen(own, "w");
  // Descriptor 1 is redirected only after its copy has a stream; the other way round the original
  // output would be lost.
  if (!stream || dup2(fileno(stderr), fileno(stdout)) < 0) {
    if (stream) std::fclose(stream);
    else close(own);
    return;
  }
  results = stream;
  // Line by line, so that a model's text keeps its place among the library's messages.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

std::FILE* Results() { return results ? results : stdout; }

bool ResultsWritten(std::string& error) {
  std::FILE* out = Results();
  // ferror stays set after a failed fprintf, so an earlier loss shows even when this flush
  // succeeds.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    // Only the first failure's errno is kept, so later calls report the original cause.
    if (!resultsLost) resultsErrno = errno;
    resultsLost = true;
  }
  if (resultsLost) error = std::string("standard output could not be written: ") + std::strerror(resultsErrno);
  return !resultsLost;
}

Report::Report(bool json, const std::string& command, const Origin& origin)
    : json_(json), command_(command), origin_(origin) {}

void Report::Field(const std::string& key, const std::string& json) {
  // The comma can lead because Finish puts "command" first. The json argument must already be JSON
  // text, as JsonString returns.
  fields_ += "," + JsonString(key) + ":" + json;
}

void Report::Field(const std::string& key, std::int64_t value) {
  Field(key, std::to_string(value));
}

void Report::Flag(const std::string& key, bool value) { Field(key, value ? "true" : "false"); }

void Report::Text(const std::string& line) {
  if (!json_) lines_.push_back(line);
}

bool Report::Fail(const std::string& reason) {
  // The first reason stands; later ones are dropped. The false returned lets a caller fail and
  // return in one statement.
  if (reason_.empty()) reason_ = reason;
  return false;
}

void Report::FailAsGiven(const std::string& reason) {
  if (!reason_.empty()) return;
  reason_ = reason;
  // Makes Finish print the reason without the script's place and the command's name.
  named_ = false;
}

void Report::UsageError(const std::string& reason, const std::string& topic) {
  // Tested here as well as in FailAsGiven, so that the hint is not attached to an earlier failure.
  if (!reason_.empty()) return;
  FailAsGiven(reason);
  hint_ = "Try 'vudor1 " + (topic.empty() ? "" : topic + " ") + "--help'.\n";
}

void Report::Finish() {
  std::FILE* out = Results();
  if (json_) {
    std::string object = "{\"command\":" + JsonString(command_);
    if (!origin_.script.empty()) object += ",\"line\":" + std::to_string(origin_.line);
    object += fields_ + ",\"ok\":" + (Ok() ? "true" : "false");
    if (!Ok()) object += ",\"error\":" + JsonString(reason_);
    std::fprintf(out, "%s}\n", object.c_str());
  } else {
    for (const std::string& line : lines_) std::fprintf(out, "%s\n", line.c_str());
  }
  std::string unused;
  // Flushes the results before the reason goes to standard error, which keeps their order where
  // both reach one terminal. A failure here is kept in resultsLost.
  ResultsWritten(unused);
  if (!Ok()) {
    std::string where;
    if (named_) {
      if (!origin_.script.empty()) where = origin_.script + ":" + std::to_string(origin_.line) + ": ";
      where += command_ + ": ";
    }
    std::fprintf(stderr, "vudor1: %s%s\n%s", where.c_str(), reason_.c_str(), hint_.c_str());
  }
}

}  // namespace cli
