// The native half of quenx.rumo.platforms.vudor1.jni.TV1_Native: the one open board and the
// conventions every native method follows.
#pragma once

#include <jni.h>

#include <cstdint>
#include <cstdio>

#include "board/messages.h"
#include "board/pe_table.h"
#include "board/vudor1_board.h"
#include "native/board_lock.h"

#define TV1_NATIVE(type, name) \
  JNIEXPORT type JNICALL Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_##name

// The board between the native Open and Close; null when none is open.
extern Vudor1Board* currentBoard;

namespace tv1 {

// Say on standard error that the method needs an open board, and that no PE has the number pe.
void RefuseWithoutBoard(const char* method);
void RefusePe(jint pe);

// The PeMask of a Java-side PE number (0, 1, 2); prints the refusal and gives false for others.
inline bool PeMaskOf(jint pe, std::int32_t& peMask) {
  if (pe < 0 || pe >= kPeCount) {
    RefusePe(pe);
    return false;
  }
  peMask = kPeFacts[pe].mask;
  return true;
}

// True when a board is open; otherwise says on standard error that the method needs one.
inline bool BoardIsOpen(const char* method) {
  if (currentBoard) return true;
  RefuseWithoutBoard(method);
  return false;
}

// The process-wide address of the memory transfers.
extern MemoryAddress transferAddress;
// Zeroes both IF memory banks.
void ClearInterfaceMemories();

// The board lock, and the JNI environment of its holder's outermost native (touched by the
// holder only).
extern BoardLock boardLock;
extern JNIEnv* holderEnv;
// How many natives this thread is inside.
inline VUDOR1_FAST_TLS thread_local int threadDepth = 0;
// True when this thread may hold messages for Board's listener (native/board_native.cpp).
inline VUDOR1_FAST_TLS thread_local bool messagesHeld = false;
// Hands them to Java; DeliverHeldMessages calls it when there may be some.
void DeliverEachHeldMessage();

// Hands Java the messages of this thread that Board's listener is to get, held back while an
// operation held the board. Called when the thread's outermost native has let go of the board,
// and before each PE-type callback, where the library invites Java in.
inline void DeliverHeldMessages() {
  if (messagesHeld) DeliverEachHeldMessage();
}

// Every native method holds one of these for its whole call. A thread's outermost native takes
// the process-wide board lock, so that the natives of all threads take the board one at a time;
// a native called inside another on the same thread (from a PE-type callback) finds it held and
// takes nothing more. A native that waits on the board (a step, a flag poll, a readback) holds
// the lock while it waits. On return it flushes the C streams when a message went to them since
// the last flush, so they keep their place among what the Java program prints; the outermost
// call then releases the lock and hands Java the messages held back for its listener. Inline, as
// the cheapest natives spend as much on this as on their register access.
class NativeCall {
 public:
  explicit NativeCall(JNIEnv* env) {
    if (threadDepth == 0) {
      boardLock.lock();  // counted only once taken: a lock that throws leaves the depth as it was
      holderEnv = env;
    }
    ++threadDepth;
  }
  ~NativeCall() {
    FlushWrittenMessages();
    if (--threadDepth == 0) {
      holderEnv = nullptr;
      boardLock.unlock();
      DeliverHeldMessages();
    }
  }
  NativeCall(const NativeCall&) = delete;
  NativeCall& operator=(const NativeCall&) = delete;
};

// What a TV1_Native method holds: the board lock, and its messages on the C streams byte for
// byte, whatever else the program routes elsewhere.
class Tv1Call {
 public:
  explicit Tv1Call(JNIEnv* env) : call_(env), messages_(MessageScope::Streams()) {}

 private:
  NativeCall call_;
  MessageScope messages_;
};

// True while this thread is inside a native of the library.
inline bool InsideNative() { return threadDepth > 0; }

// Runs body, a native's work; an exception from it (no memory for a buffer or a string) ends the
// native with the refusal result instead of crossing into the JVM, after "JNI: <method>: out of
// memory; nothing more done." on standard error.
template <typename Result, typename Body>
Result Guarded(const char* method, Result refused, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    try {
      MessageScope streams(MessageScope::Streams());
      PrintErr("JNI: %s: out of memory; nothing more done.\n", method);
    } catch (...) {
    }
    return refused;
  }
}

// The bodies of the TV1_Native methods that Board's natives share, without the lock and the
// message route that the exported methods add.
jint Close();
jint PeReset(jint pe, jboolean level);
jint SetHandshake(jint pe, jint mask, jint value);
jintArray ReadMem(JNIEnv* env, jint pe, jint bank, jint offset, jint count);
// ReadMem's words into into[from] to into[from + count - 1]; false (nothing read) when ReadMem
// would refuse or the array does not hold them.
bool ReadMemInto(JNIEnv* env, jint pe, jint bank, jint offset, jint count, jintArray into,
                 jint from);
jint WriteMem(JNIEnv* env, jint pe, jint bank, jint offset, jint count, jintArray data);
jint ReadBackPE(JNIEnv* env, jint pe, jbyteArray destination);
jint PEType(JNIEnv* env, jint pe, jobject target);

}  // namespace tv1
