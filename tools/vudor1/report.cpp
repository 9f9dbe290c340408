#include "tools/vudor1/report.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace cli {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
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
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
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
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

Report::Report(bool json, const std::string& command, const Origin& origin)
    : json_(json), command_(command), origin_(origin) {}

void Report::Field(const std::string& key, const std::string& json) {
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
  if (reason_.empty()) reason_ = reason;
  return false;
}

void Report::Finish() {
  if (json_) {
    std::string object = "{\"command\":" + JsonString(command_);
    if (!origin_.script.empty()) object += ",\"line\":" + std::to_string(origin_.line);
    object += fields_ + ",\"ok\":" + (Ok() ? "true" : "false");
    if (!Ok()) object += ",\"error\":" + JsonString(reason_);
    std::printf("%s}\n", object.c_str());
  } else {
    for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  if (!Ok()) {
    std::string where;
    if (!origin_.script.empty()) where = origin_.script + ":" + std::to_string(origin_.line) + ": ";
    std::fprintf(stderr, "vudor1: %s%s: %s\n", where.c_str(), command_.c_str(), reason_.c_str());
  }
}

}  // namespace cli
