// The one way the library prints: every message goes through here. By default to the C
// library's standard output or standard error, byte for byte as formatted; a program may
// install a sink instead (the command-line tool), and a piece of the library may route one
// thread's messages elsewhere for a while (the Java Board class's calls, to its listener).
#pragma once

#include <atomic>
#include <cstdarg>

enum class MessageStream { kOut, kErr };

// For the library's thread-local variables that every native touches: in an ELF shared object
// loaded at run time the default model looks each up through __tls_get_addr on every access;
// the initial-exec model takes them from the thread's static TLS block, as a program's own.
#if defined(__ELF__) && defined(__GNUC__)
#define VUDOR1_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#define VUDOR1_FAST_TLS
#endif

// Receives each message, whole, on the thread that printed it. context is what was installed
// with it.
using MessageSink = void (*)(MessageStream stream, const char* text, void* context);

// Installs the process's sink; null returns to the C streams. Not for a moment when another
// thread prints.
void SetMessageSink(MessageSink sink, void* context);

// Where one thread's messages go: to sink (the C streams when sink is null) when scoped, else to
// the process's sink.
struct MessageRoute {
  bool scoped = false;
  MessageSink sink = nullptr;
  void* context = nullptr;
};

// This thread's route now.
MessageRoute CurrentMessageRoute();

// The route of this thread's innermost MessageScope; null outside them. Set by MessageScope alone.
// Defined here with its constant initial value, so that no access goes through a call that would
// otherwise check for an initialization done elsewhere.
inline VUDOR1_FAST_TLS thread_local const MessageRoute* threadRoute = nullptr;

// While it lives, this thread's messages take route; then the route before it again. A thread the
// library starts takes over its starter's route (interrupt service threads). Inline, since every
// native makes one: through a call, the route a caller had just built field by field was read
// back whole, a load the processor cannot take from its pending stores, and waited for them.
class MessageScope {
 public:
  explicit MessageScope(const MessageRoute& route) : route_(route), outer_(threadRoute) {
    threadRoute = &route_;
  }
  // The C streams, whatever sink is installed.
  static MessageRoute Streams() { return MessageRoute{true, nullptr, nullptr}; }
  ~MessageScope() { threadRoute = outer_; }
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;

 private:
  const MessageRoute route_;
  const MessageRoute* const outer_;
};

// Formats as printf does and prints to standard output / standard error (or the sink).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Print(const char* format, ...);
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void PrintErr(const char* format, ...);

// Writes out what the C streams hold; nothing to do for a sink.
void FlushMessages();

// Writes text to standard output / standard error as it is, counted as a message for
// FlushWrittenMessages (for a sink that passes a message on to the C streams).
void PrintOnStream(MessageStream stream, const char* text);

// How many messages went to the C streams, and how many of them a flush had seen when it began.
inline std::atomic<unsigned long> streamWrites{0};
inline std::atomic<unsigned long> flushedWrites{0};

// Flushes the C streams only when a message went to them (from any thread) since the last flush
// of either function: what FlushMessages does, without the two calls when nothing was printed.
// Inline, since every native ends with it.
inline void FlushWrittenMessages() {
  if (streamWrites.load(std::memory_order_acquire) !=
      flushedWrites.load(std::memory_order_relaxed)) {
    FlushMessages();
  }
}
