/*
 * Formats each message and hands it to the calling thread's scoped route, else to the process's
 * sink, else to the C streams. Both print functions meet in Emit, which makes that choice anew per
 * message. Stream writes are counted so that FlushWrittenMessages can tell whether a flush is due.
 */
#include "board/messages.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <vector>

namespace {

MessageSink sink = nullptr;
void* sinkContext = nullptr;

void Emit(MessageStream stream, const char* format, std::va_list args) {
  const MessageRoute route = CurrentMessageRoute();
  // A scoped route with a null sink still wins, so the message goes to the C streams despite an
  // installed sink.
  MessageSink to = route.scoped ? route.sink : sink;
  void* context = route.scoped ? route.context : sinkContext;
  if (!to) {
    std::vfprintf(stream == MessageStream::kOut ? stdout : stderr, format, args);
    streamWrites.fetch_add(1, std::memory_order_release);
    return;
  }
  char small[512];
  std::va_list again;
  // The first vsnprintf uses up args; a second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  std::vector<char> large;
  // n leaves out the terminator: 511 characters fit, 512 take a 513-byte vector.
  if (static_cast<std::size_t>(n) >= sizeof small) {
    try {
      large.resize(static_cast<std::size_t>(n) + 1);
      std::vsnprintf(large.data(), large.size(), format, again);
    } catch (const std::bad_alloc&) {
      large.clear();  // no room: the message's first part, as far as it was formatted
    }
  }
  to(stream, large.empty() ? small : large.data(), context);
  va_end(again);
}

}  // namespace

void SetMessageSink(MessageSink newSink, void* context) {
  FlushMessages();
  sink = newSink;
  sinkContext = context;
}

MessageRoute CurrentMessageRoute() { return threadRoute ? *threadRoute : MessageRoute{}; }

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
  // Taken before flushing, so a message counted meanwhile leaves the counts unequal and gets a
  // later flush.
  flushedWrites.store(streamWrites.load(std::memory_order_acquire), std::memory_order_relaxed);
  std::fflush(stdout);
  std::fflush(stderr);
}

void PrintOnStream(MessageStream stream, const char* text) {
  std::fputs(text, stream == MessageStream::kOut ? stdout : stderr);
  streamWrites.fetch_add(1, std::memory_order_release);
}
