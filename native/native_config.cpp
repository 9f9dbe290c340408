// Programming a PE from a file, reading its configuration back, and telling Java its type.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "native/file_names.h"
#include "board/messages.h"
#include "native/readback_bytes.h"
#include "native/tv1_native.h"

extern "C" {

TV1_NATIVE(jint, nativeTV1_1ProgramPe)(JNIEnv* env, jobject, jint pe, jstring path) {
  tv1::NativeCall call(env);
  if (!tv1::BoardIsOpen("nativeTV1_ProgramPe")) return 0;
  if (!path) {
    Print("JNI: nativeTV1_ProgramPe: the bitstream path is null; nothing done.\n");
    return 0;
  }
  Bitstream record{};
  std::string name;
  switch (tv1::FileName(env, path, name)) {
    case tv1::FileNameResult::kOk: break;
    case tv1::FileNameResult::kNotConverted:
      Print("JNI: nativeTV1_ProgramPe: cannot convert the bitstream path to a file name; "
                  "nothing done.\n");
      return 0;
    case tv1::FileNameResult::kNotEncodable:
      Print("JNI: nativeTV1_ProgramPe: the bitstream path has characters that the file system's "
                  "encoding cannot hold; nothing done.\n");
      return 0;
  }
  const auto bytes = static_cast<int>(name.size());
  if (bytes > kMaxBitstreamPath) {
    Print("JNI: nativeTV1_ProgramPe: the bitstream path takes %d bytes as a file name, "
                "more than the %d that fit; nothing done.\n", bytes, kMaxBitstreamPath);
    return 0;
  }
  std::memcpy(record.path, name.data(), name.size());
  if (std::memchr(record.path, 0, name.size())) {
    // It would name another file, the one before the NUL.
    Print("JNI: nativeTV1_ProgramPe: the bitstream path holds a NUL character; nothing done.\n");
    return 0;
  }
  BoardCore::LoadBitstream(record.path, record);

  if (!tv1::PeMaskOf(pe, record.peMask)) {
    delete[] record.data;
    return 0;
  }
  currentBoard->ProgramPe(record);
  delete[] record.data;
  return 0;
}

TV1_NATIVE(jint, nativeReadBackPE)(JNIEnv* env, jobject, jint pe, jbyteArray destination) {
  tv1::NativeCall call(env);
  std::int32_t mask;
  if (!tv1::BoardIsOpen("nativeReadBackPE") || !tv1::PeMaskOf(pe, mask)) return 1;
  if (!destination) {
    Print("JNI: nativeReadBackPE: the destination array is null; nothing read back.\n");
    return 1;
  }
  std::int32_t length = 0;
  std::uint8_t* data = currentBoard->CaptureReadback(mask, length);
  if (!data) return 1;

  int p = tv1::PreamblePosition(data, length);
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
    tv1::Realign(data + at, length - at, p, chunk, n);
    env->SetByteArrayRegion(destination, at, n, reinterpret_cast<const jbyte*>(chunk));
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
      Print("JNI: nativeReadBackPE: cannot reach the destination array.\n");
      delete[] data;
      return 1;
    }
    at += n;
  }
  delete[] data;
  return 0;
}

TV1_NATIVE(jint, nativePEType)(JNIEnv* env, jobject, jint pe, jobject target) {
  tv1::NativeCall call(env);
  std::int32_t mask;
  if (!tv1::BoardIsOpen("nativePEType") || !tv1::PeMaskOf(pe, mask)) return 1;
  if (!target) {
    Print("JNI: nativePEType: the target object is null; no callback made.\n");
    return 1;
  }
  std::int32_t length = 0;
  std::uint8_t* data = currentBoard->CaptureReadback(mask, length);
  if (!data) return 1;
  const int p = tv1::PreamblePosition(data, length);
  delete[] data;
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
  callbacks[0].argument.i = mask == kPeX0 ? 22 : 33;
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
    env->CallVoidMethodA(target, callbacks[i].id, &callbacks[i].argument);
    if (env->ExceptionCheck()) return 1;
  }
  return result;
}

}  // extern "C"
