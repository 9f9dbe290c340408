// Moving data between Java arrays and the board: memory words as ints, FIFO items as longs.
#include <new>
#include <vector>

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

constexpr std::int32_t kOffsetMask = 0x3FFFF;
constexpr std::int32_t kReadChunkWords = 4096;  // 16 KiB

// A word count that a transfer at this offset can take: 0 to the words left in the bank.
bool CountFits(const char* method, jint offset, jint count) {
  const std::int32_t left = kBankWords - (offset & kOffsetMask);
  if (count >= 0 && count <= left) return true;
  std::printf("JNI: %s: a count of %d words does not fit the bank from offset %d "
              "(%d words left); nothing transferred.\n", method, static_cast<int>(count),
              static_cast<int>(offset & kOffsetMask), left);
  return false;
}

bool CheckFifoCount(jint count, const char* verb) {
  if (count == 1) return true;
  std::printf("JNI: the fifo is one deep, can't %s %d, please change your requested size\n", verb,
              static_cast<int>(count));
  return false;
}

}  // namespace

extern "C" {

TV1_NATIVE(jintArray, nativeTV1_1ReadMem_1intarray)(JNIEnv* env, jobject, jint pe, jint bank, jint offset,
                                        jint count) {
  tv1::FlushOnReturn flush;
  MemoryAddress& address = tv1::transferAddress;
  if (!tv1::BoardIsOpen("nativeTV1_ReadMem_intarray")) return env->NewIntArray(0);
  address.bank = bank;
  address.offset = offset & kOffsetMask;
  if (!tv1::PeMaskOf(pe, address.pe)) return env->NewIntArray(0);
  if (!CountFits("nativeTV1_ReadMem_intarray", offset, count)) return env->NewIntArray(0);

  jintArray result = env->NewIntArray(count);
  if (!result) {
    env->ExceptionClear();
    std::printf("JNI: nativeTV1_ReadMem_intarray: the JVM has no room for %d ints.\n",
                static_cast<int>(count));
    return nullptr;
  }
  // The words pass through a small buffer a chunk at a time: nothing of a bank's size is
  // allocated, and each chunk is still in the cache when it is copied into the array. The
  // board sees what one Read of all the words would make it see: a refused address is refused
  // before anything is touched (the array keeps its zeros), and the PE memories are handed to
  // the host once around all the chunks.
  if (!CheckMemoryAddress(address)) return result;
  std::uint32_t chunk[kReadChunkWords];
  const bool handOver = count > kReadChunkWords && !currentBoard->hostHasMemory;
  if (handOver) currentBoard->SetHostMemoryAccess(true);
  std::int32_t done = 0;
  do {  // once at least: a Read of no words still hands the PE memories over and back
    const std::int32_t n = count - done < kReadChunkWords ? count - done : kReadChunkWords;
    currentBoard->Read(chunk, address, n * 4);
    env->SetIntArrayRegion(result, done, n, reinterpret_cast<const jint*>(chunk));
    done += n;
    address.offset += n;
  } while (done < count);
  address.offset = offset & kOffsetMask;
  if (handOver) currentBoard->SetHostMemoryAccess(false);
  return result;
}

TV1_NATIVE(jint, nativeTV1_1WriteMem)(JNIEnv* env, jobject, jint pe, jint bank, jint offset, jint count,
                               jintArray data) {
  tv1::FlushOnReturn flush;
  MemoryAddress& address = tv1::transferAddress;
  if (!tv1::BoardIsOpen("nativeTV1_WriteMem")) return 0;
  address.bank = bank;
  address.offset = offset & kOffsetMask;
  if (!tv1::PeMaskOf(pe, address.pe)) return 0;
  if (!CountFits("nativeTV1_WriteMem", offset, count)) return 0;
  if (!data || env->GetArrayLength(data) < count) {
    std::printf("JNI: nativeTV1_WriteMem: the data array holds fewer than %d ints; nothing "
                "written.\n", static_cast<int>(count));
    return 0;
  }
  auto* buffer = new (std::nothrow) std::uint32_t[static_cast<std::size_t>(count) + 1];
  if (!buffer) {
    std::printf("JNI: nativeTV1_WriteMem: out of memory for %d words.\n", static_cast<int>(count));
    return 0;
  }
  env->GetIntArrayRegion(data, 0, count, reinterpret_cast<jint*>(buffer));
  currentBoard->Write(buffer, address, count * 4);
  delete[] buffer;
  return 0;
}

TV1_NATIVE(jint, nativeTV1_1LoadFifo)(JNIEnv* env, jobject, jint fifo, jint count, jlongArray data) {
  tv1::FlushOnReturn flush;
  if (!tv1::BoardIsOpen("nativeTV1_LoadFifo")) return 0;
  if (!CheckFifoCount(count, "write")) return 0;
  if (!data || env->GetArrayLength(data) < count) {
    std::printf("JNI: nativeTV1_LoadFifo: the data array holds no long to write; nothing "
                "written.\n");
    return 0;
  }
  jlong* elements = env->GetLongArrayElements(data, nullptr);
  if (!elements) {
    env->ExceptionClear();
    std::printf("JNI: nativeTV1_LoadFifo: cannot reach the data array.\n");
    return 0;
  }
  std::uint32_t buffer[2];
  const auto item = static_cast<std::uint64_t>(elements[0]);
  buffer[0] = static_cast<std::uint32_t>(item >> 32);
  buffer[1] = static_cast<std::uint32_t>(item);
  currentBoard->EnqueueNoWait(buffer, 8 * count, fifo);
  env->ReleaseLongArrayElements(data, elements, 0);
  return 0;
}

TV1_NATIVE(jlongArray, nativeTV1_1DumpFifo)(JNIEnv* env, jobject, jint fifo, jint count) {
  tv1::FlushOnReturn flush;
  if (!tv1::BoardIsOpen("nativeTV1_DumpFifo")) return nullptr;
  if (!CheckFifoCount(count, "read")) return nullptr;
  if (fifo < 0 || fifo > 7) {
    std::printf("JNI: nativeTV1_DumpFifo: invalid FIFO specifier '%d'; FIFOs are 0 to 7.\n",
                static_cast<int>(fifo));
    return nullptr;
  }
  if (currentBoard->IsFifoEmpty(fifo)) return nullptr;
  std::uint32_t buffer[2] = {0, 0};
  jlongArray result = env->NewLongArray(count);
  if (!result) {
    env->ExceptionClear();
    return nullptr;
  }
  jlong* elements = env->GetLongArrayElements(result, nullptr);
  if (!elements) {
    env->ExceptionClear();
    return nullptr;
  }
  currentBoard->DequeueNoWait(buffer, 8 * count, fifo);
  elements[0] = static_cast<jlong>((static_cast<std::uint64_t>(buffer[0]) << 32) | buffer[1]);
  env->ReleaseLongArrayElements(result, elements, 0);
  return result;
}

}  // extern "C"
