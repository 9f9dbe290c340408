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

// Every native method holds one of these for its whole call. It takes the process-wide board
// lock, so that the natives of all threads take the board one at a time; the lock is
// re-entrant, so that a PE-type callback may call natives on the same thread. A native that
// waits on the board (a step, a flag poll, a readback) holds the lock while it waits. On
// return it flushes the board's messages, so they keep their place among what the Java program
// prints, then releases the lock.
class NativeCall {
 public:
  explicit NativeCall(JNIEnv* env);
  ~NativeCall();
  NativeCall(const NativeCall&) = delete;
  NativeCall& operator=(const NativeCall&) = delete;

 private:
  JNIEnv* outerEnv_;
};

}  // namespace tv1
