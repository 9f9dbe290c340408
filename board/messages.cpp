#include "board/messages.h"

#include <cstdio>
#include <vector>

namespace {

MessageSink sink = nullptr;
void* sinkContext = nullptr;

void Emit(MessageStream stream, const char* format, std::va_list args) {
  if (!sink) {
    std::vfprintf(stream == MessageStream::kOut ? stdout : stderr, format, args);
    return;
  }
  char small[512];
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    sink(stream, small, sinkContext);
  } else {
    std::vector<char> large(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    sink(stream, large.data(), sinkContext);
  }
  va_end(again);
}

}  // namespace

void SetMessageSink(MessageSink newSink, void* context) {
  FlushMessages();
  sink = newSink;
  sinkContext = context;
}

void Print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Emit(MessageStream::kOut, format, args);
  va_end(args);
}

void PrintErr(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Emit(MessageStream::kErr, format, args);
  va_end(args);
}

void FlushMessages() {
  std::fflush(stdout);
  std::fflush(stderr);
}
