// The native half of quenx.rumo.platforms.vudor1.jni.TV1_Native: the one open board and the
// conventions every native method follows.
#pragma once

#include <jni.h>

#include <cstdint>
#include <cstdio>

#include "board/vudor1_board.h"

#define TV1_NATIVE(type, name) \
  JNIEXPORT type JNICALL Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_##name

// The board between the native Open and Close; null when none is open.
extern Vudor1Board* currentBoard;

namespace tv1 {

// The PeMask of a Java-side PE number (0, 1, 2); prints the refusal and gives false for others.
bool PeMaskOf(jint pe, std::int32_t& peMask);

// True when a board is open; otherwise says on standard error that the method needs one.
bool BoardIsOpen(const char* method);

// The process-wide address of the memory transfers.
extern MemoryAddress transferAddress;
// Zeroes both IF memory banks.
void ClearInterfaceMemories();

// Flushes the board's messages when a native method returns, so they keep their place among
// what the Java program prints.
struct FlushOnReturn {
  FlushOnReturn() = default;
  FlushOnReturn(const FlushOnReturn&) = delete;
  FlushOnReturn& operator=(const FlushOnReturn&) = delete;
  ~FlushOnReturn() {
    std::fflush(stdout);
    std::fflush(stderr);
  }
};

}  // namespace tv1
