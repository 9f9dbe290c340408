// Programming a PE from a file, reading its configuration back, and telling Java its type.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "native/file_names.h"
#include "board/messages.h"
#include "native/readback_capture.h"
#include "native/tv1_native.h"

namespace {

// The path as a file name in record.path, with the reason before the reader's message when it
// can be none: a NUL in it (it would name the file before the NUL), more bytes than the record
// holds, or text no file name can hold. Such a path takes the route of a file that cannot be
// read: LoadBitstream's messages and no data.
void LoadBitstreamFrom(JNIEnv* env, jstring path, Bitstream& record) {
  std::string name;
  const char* reason = nullptr;
  switch (tv1::FileName(env, path, name)) {
    case tv1::FileNameResult::kOk: break;
    case tv1::FileNameResult::kNotConverted: reason = "cannot be converted to a file name"; break;
    case tv1::FileNameResult::kNotEncodable:
      reason = "holds an unpaired surrogate, which no file name can hold";
      break;
  }
  if (!reason && name.size() > static_cast<std::size_t>(kMaxBitstreamPath)) {
    Print("JNI: nativeTV1_ProgramPe: the bitstream path takes %d bytes as a file name, more "
          "than the %d that fit; the file cannot be read.\n",
          static_cast<int>(name.size()), kMaxBitstreamPath);
    BoardCore::LoadNoBitstream(name.c_str(), record);
    return;
  }
  if (!reason && name.find('\0') != std::string::npos) reason = "holds a NUL character";
  if (reason) {
    Print("JNI: nativeTV1_ProgramPe: the bitstream path %s; the file cannot be read.\n", reason);
    BoardCore::LoadNoBitstream(name.c_str(), record);
    return;
  }
  std::memcpy(record.path, name.data(), name.size());
  BoardCore::LoadBitstream(record.path, record);
}

}  // namespace

extern "C" {

TV1_NATIVE(jint, nativeTV1_1ProgramPe)(JNIEnv* env, jobject, jint pe, jstring path) {
  return tv1::Guarded("nativeTV1_ProgramPe", jint{0}, [&] {
    tv1::Tv1Call call(env);
    if (!tv1::BoardIsOpen("nativeTV1_ProgramPe")) return 0;
    if (!path) {
      Print("JNI: nativeTV1_ProgramPe: the bitstream path is null; nothing done.\n");
      return 0;
    }
    Bitstream record{};
    LoadBitstreamFrom(env, path, record);
    if (!tv1::PeMaskOf(pe, record.peMask)) {
      delete[] record.data;
      return 0;
    }
    currentBoard->ProgramPe(record);
    delete[] record.data;
    return 0;
  });
}

}  // extern "C"

namespace tv1 {

jint ReadBackPE(JNIEnv* env, jint pe, jbyteArray destination) {
  std::int32_t mask;
  if (!BoardIsOpen("nativeReadBackPE") || !PeMaskOf(pe, mask)) return 1;
  if (!destination) {
    Print("JNI: nativeReadBackPE: the destination array is null; nothing read back.\n");
    return 1;
  }
  const CapturedReadback readback(*currentBoard, mask);
  if (!readback.Captured()) return 1;
  const std::uint8_t* data = readback.Data();
  const std::int32_t length = readback.Length();

  int p = readback.Preamble();
  if (p < 0) {
    p = 6;
    Print("JNI: <WARNING> preamble length was set to 6\n");
  }
  if (p != 6) Print("JNI: <WARNING> preable length was not 6, it was %d.\n", p);

  // Only the bytes the readback fills are written, a chunk at a time: the rest of the array is
  // not touched, so stores that other threads make there stay.
  const jsize count = env->GetArrayLength(destination);
  const std::int32_t filled = std::min<std::int32_t>(count, length);
  std::int8_t chunk[16384];
  for (std::int32_t at = 0; at < filled;) {
    const std::int32_t n = std::min<std::int32_t>(filled - at, sizeof chunk);
    Realign(data + at, length - at, p, chunk, n);
    env->SetByteArrayRegion(destination, at, n, reinterpret_cast<const jbyte*>(chunk));
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
      Print("JNI: nativeReadBackPE: cannot reach the destination array.\n");
      return 1;
    }
    at += n;
  }
  return 0;
}

jint PEType(JNIEnv* env, jint pe, jobject target) {
  std::int32_t mask;
  if (!BoardIsOpen("nativePEType") || !PeMaskOf(pe, mask)) return 1;
  if (!target) {
    Print("JNI: nativePEType: the target object is null; no callback made.\n");
    return 1;
  }
  int p;
  {  // the bytes go before the callbacks
    const CapturedReadback readback(*currentBoard, mask);
    if (!readback.Captured()) return 1;
    p = readback.Preamble();
  }
  jint result = 0;
  if (p < 0) {
    Print("JNI: bad preable length of readback data\n");
    result = 1;
  }

  jclass type = env->GetObjectClass(target);
  struct Callback {
    const char* name;
    const char* signature;
    jvalue argument;
    jmethodID id;
  } callbacks[] = {{"setPEType", "(I)V", {}, nullptr},
                   {"setByteMirrored", "(Z)V", {}, nullptr},
                   {"setHeaderBits", "(I)V", {}, nullptr}};
  callbacks[0].argument.i = kPeFacts[pe].type;
  callbacks[1].argument.z = JNI_TRUE;
  callbacks[2].argument.i = 0;
  bool missing = false;
  for (Callback& c : callbacks) {
    c.id = env->GetMethodID(type, c.name, c.signature);
    if (!c.id) {
      env->ExceptionClear();
      Print("JNI: nativePEType: the target's class has no method %s%s; no callback made.\n",
                  c.name, c.signature);
      missing = true;
    }
  }
  env->DeleteLocalRef(type);
  if (missing) return 1;

  // setByteMirrored, setPEType, setHeaderBits. Each sees the messages printed before it on the
  // streams. One that throws ends the callbacks, and its exception stays pending, so that it
  // reaches the Java caller; nothing after it touches the JVM or the board.
  for (int i : {1, 0, 2}) {
    FlushMessages();
    DeliverHeldMessages();
    env->CallVoidMethodA(target, callbacks[i].id, &callbacks[i].argument);
    if (env->ExceptionCheck()) return 1;
  }
  return result;
}

}  // namespace tv1

extern "C" {

TV1_NATIVE(jint, nativeReadBackPE)(JNIEnv* env, jobject, jint pe, jbyteArray destination) {
  return tv1::Guarded("nativeReadBackPE", jint{1}, [&] {
    tv1::Tv1Call call(env);
    return tv1::ReadBackPE(env, pe, destination);
  });
}

TV1_NATIVE(jint, nativePEType)(JNIEnv* env, jobject, jint pe, jobject target) {
  return tv1::Guarded("nativePEType", jint{1}, [&] {
    tv1::Tv1Call call(env);
    return tv1::PEType(env, pe, target);
  });
}

}  // extern "C"
