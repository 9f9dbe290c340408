// The one way the library prints: every message goes through here. By default to the C
// library's standard output or standard error, byte for byte as formatted; a program may
// install a sink instead (the Java Board class routes them into Java).
#pragma once

#include <cstdarg>

enum class MessageStream { kOut, kErr };

// Receives each message, whole, on the thread that printed it. context is what was installed
// with it.
using MessageSink = void (*)(MessageStream stream, const char* text, void* context);

// Installs a sink; null returns to the C streams. Not for a moment when another thread prints.
void SetMessageSink(MessageSink sink, void* context);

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
