// Moving data between Java arrays and the board: memory words as ints, FIFO items as longs.
#include <cstring>
#include <vector>

#include "datapaths/memory_chunks.h"
#include "board/messages.h"
#include "native/tv1_native.h"

namespace tv1 {

MemoryAddress transferAddress{0, 0, 0};

void ClearInterfaceMemories() {
  if (!BoardIsOpen("ClearInterfaceMemories")) return;
  std::vector<std::uint32_t> zeros(kBankWords, 0);
  transferAddress = {kPeIf, 0, 0};
  currentBoard->Write(zeros.data(), transferAddress, kBankWords * 4);
  transferAddress.bank = 1;
  currentBoard->Write(zeros.data(), transferAddress, kBankWords * 4);
}

}  // namespace tv1

namespace {

constexpr std::int32_t kOffsetMask = kBankWords - 1;

// A word count that a transfer at this offset can take: 0 to the words left in the bank.
bool CountFits(const char* method, jint offset, jint count) {
  const std::int32_t left = kBankWords - (offset & kOffsetMask);
  if (count >= 0 && count <= left) return true;
  Print("JNI: %s: a count of %d words does not fit the bank from offset %d "
              "(%d words left); nothing transferred.\n", method, static_cast<int>(count),
              static_cast<int>(offset & kOffsetMask), left);
  return false;
}

bool CheckFifoCount(jint count, const char* verb) {
  if (count == 1) return true;
  Print("JNI: the fifo is one deep, can't %s %d, please change your requested size\n", verb,
              static_cast<int>(count));
  return false;
}

#if defined(VUDOR1_BACKEND_SIM)
// The compiler's own loop, which it vectorizes, rather than the call of memcpy it would make of
// the loop.
#if defined(__clang__)
#define VUDOR1_OWN_LOOP __attribute__((no_builtin("memcpy")))
#elif defined(__GNUC__)
#define VUDOR1_OWN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define VUDOR1_OWN_LOOP
#endif

// Copies n window words into a Java array. Not with glibc's memcpy: on the AMD EPYC the
// benchmarks ran on, it moved a bank into a pre-touched Java heap in 360 us whole and in 65 us
// in pieces of 4 KiB, where this loop takes 35 us, System.arraycopy's time.
VUDOR1_OWN_LOOP void CopyWords(std::uint32_t* __restrict to, const std::uint32_t* __restrict from,
                               std::int32_t n) {
  for (std::int32_t k = 0; k < n; ++k) to[k] = from[k];
}
#endif

}  // namespace

namespace tv1 {

// Reads the checked span into array from position from on: each chunk straight from the window
// into the pinned array. On the simulated board the memory windows are plain memory, which one
// copy reads; on the card each word stays one aligned 32-bit read, in order (CopyFromWindow). A
// JVM that cannot pin the array gets the chunk through a buffer. A refused address leaves the
// array as it was.
static void WindowToArray(JNIEnv* env, const MemoryAddress& address, jint count, jintArray array,
                   jint from) {
  InChunks(*currentBoard, "Read", address, count,
           [&](DeviceWord* window, std::uint32_t* chunk, std::int32_t first, std::int32_t n) {
             void* pinned = env->GetPrimitiveArrayCritical(array, nullptr);
             if (!pinned) {
               env->ExceptionClear();
               CopyFromWindow(window, chunk, n);
               env->SetIntArrayRegion(array, from + first, n, reinterpret_cast<const jint*>(chunk));
               return;
             }
             std::uint32_t* to = static_cast<std::uint32_t*>(pinned) + from + first;
#if defined(VUDOR1_BACKEND_SIM)
             CopyWords(to, const_cast<const std::uint32_t*>(window), n);
#else
             CopyFromWindow(window, to, n);
#endif
             env->ReleasePrimitiveArrayCritical(array, pinned, 0);
           });
}

// Sets the address of a read or write of count words; false, after the method's message, when
// no board is open or the PE or the count is refused.
static bool TransferAddress(const char* method, jint pe, jint bank, jint offset, jint count) {
  MemoryAddress& address = tv1::transferAddress;
  if (!tv1::BoardIsOpen(method)) return false;
  address.bank = bank;
  address.offset = offset & kOffsetMask;
  if (!tv1::PeMaskOf(pe, address.pe)) return false;
  return CountFits(method, offset, count);
}

jintArray ReadMem(JNIEnv* env, jint pe, jint bank, jint offset, jint count) {
  if (!TransferAddress("nativeTV1_ReadMem_intarray", pe, bank, offset, count)) {
    return env->NewIntArray(0);
  }
  jintArray result = env->NewIntArray(count);
  if (!result) {
    env->ExceptionClear();
    Print("JNI: nativeTV1_ReadMem_intarray: the JVM has no room for %d ints.\n",
                static_cast<int>(count));
    return nullptr;
  }
  WindowToArray(env, tv1::transferAddress, count, result, 0);
  return result;
}

bool ReadMemInto(JNIEnv* env, jint pe, jint bank, jint offset, jint count, jintArray into,
                 jint from) {
  if (!TransferAddress("nativeTV1_ReadMem_intarray", pe, bank, offset, count)) return false;
  if (!into || from < 0 || env->GetArrayLength(into) - from < count) return false;
  WindowToArray(env, tv1::transferAddress, count, into, from);
  return true;
}

jint WriteMem(JNIEnv* env, jint pe, jint bank, jint offset, jint count, jintArray data) {
  if (!TransferAddress("nativeTV1_WriteMem", pe, bank, offset, count)) return 0;
  if (!data || env->GetArrayLength(data) < count) {
    Print("JNI: nativeTV1_WriteMem: the data array holds fewer than %d ints; nothing "
                "written.\n", static_cast<int>(count));
    return 0;
  }
  // Only the count words are read from the array, a chunk at a time, straight into the window
  // as WindowToArray reads it; nothing is written back.
  InChunks(*currentBoard, "Write", tv1::transferAddress, count,
           [&](DeviceWord* window, std::uint32_t* chunk, std::int32_t first, std::int32_t n) {
             void* pinned = env->GetPrimitiveArrayCritical(data, nullptr);
             if (!pinned) {
               env->ExceptionClear();
               env->GetIntArrayRegion(data, first, n, reinterpret_cast<jint*>(chunk));
               CopyToWindow(window, chunk, n);
               return;
             }
             const std::uint32_t* words = static_cast<const std::uint32_t*>(pinned) + first;
#if defined(VUDOR1_BACKEND_SIM)
             std::memcpy(const_cast<std::uint32_t*>(window), words, 4 * static_cast<std::size_t>(n));
#else
             CopyToWindow(window, words, n);
#endif
             env->ReleasePrimitiveArrayCritical(data, pinned, JNI_ABORT);
           });
  return 0;
}

}  // namespace tv1

extern "C" {

TV1_NATIVE(jintArray, nativeTV1_1ReadMem_1intarray)(JNIEnv* env, jobject, jint pe, jint bank,
                                                    jint offset, jint count) {
  return tv1::Guarded("nativeTV1_ReadMem_intarray", jintArray{nullptr}, [&] {
    tv1::Tv1Call call(env);
    return tv1::ReadMem(env, pe, bank, offset, count);
  });
}

TV1_NATIVE(jint, nativeTV1_1WriteMem)(JNIEnv* env, jobject, jint pe, jint bank, jint offset,
                                      jint count, jintArray data) {
  return tv1::Guarded("nativeTV1_WriteMem", jint{0}, [&] {
    tv1::Tv1Call call(env);
    return tv1::WriteMem(env, pe, bank, offset, count, data);
  });
}

TV1_NATIVE(jint, nativeTV1_1LoadFifo)(JNIEnv* env, jobject, jint fifo, jint count, jlongArray data) {
  tv1::Tv1Call call(env);
  if (!tv1::BoardIsOpen("nativeTV1_LoadFifo")) return 0;
  if (!CheckFifoCount(count, "write")) return 0;
  if (!data || env->GetArrayLength(data) < count) {
    Print("JNI: nativeTV1_LoadFifo: the data array holds no long to write; nothing "
                "written.\n");
    return 0;
  }
  // The one item is all that is read of the array; nothing is written back.
  jlong item = 0;
  env->GetLongArrayRegion(data, 0, 1, &item);
  std::uint32_t buffer[2];
  buffer[0] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(item) >> 32);
  buffer[1] = static_cast<std::uint32_t>(item);
  currentBoard->EnqueueNoWait(buffer, 8 * count, fifo);
  return 0;
}

TV1_NATIVE(jlongArray, nativeTV1_1DumpFifo)(JNIEnv* env, jobject, jint fifo, jint count) {
  tv1::Tv1Call call(env);
  if (!tv1::BoardIsOpen("nativeTV1_DumpFifo")) return nullptr;
  if (!CheckFifoCount(count, "read")) return nullptr;
  if (fifo < 0 || fifo > 7) {
    // What the dequeue itself says of such a number, with no register read; null, as for an
    // empty FIFO: an item made up here would report a failure as success.
    Print("Dequeue: invalid FIFO specifier '%d'.\n", static_cast<int>(fifo));
    return nullptr;
  }
  if (currentBoard->IsFifoEmpty(fifo)) return nullptr;
  std::uint32_t buffer[2] = {0, 0};
  jlongArray result = env->NewLongArray(count);
  if (!result) {
    env->ExceptionClear();
    return nullptr;
  }
  currentBoard->DequeueNoWait(buffer, 8 * count, fifo);
  const auto item = static_cast<jlong>((static_cast<std::uint64_t>(buffer[0]) << 32) | buffer[1]);
  env->SetLongArrayRegion(result, 0, 1, &item);
  return result;
}

}  // extern "C"
