// The native half of quenx.rumo.platforms.vudor1.BoardNative, the way of the Java Board class to
// the board: results and exceptions where TV1_Native has messages, the library's messages in
// Java, and the interrupt service with a Java listener.
//
// Every method holds the board lock (NativeCall) and acts only while the board it was given (the
// handle its open returned) is still the current one; otherwise it throws IllegalStateException.
// While it runs, the messages it prints are also collected, so that a failure's exception
// carries them. Board has checked the arguments before any of these is called; the checks here
// only keep the library safe from a caller that did not.
#include <jni.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/messages.h"
#include "native/board_open.h"
#include "native/file_names.h"
#include "native/tv1_native.h"

#define BOARD_NATIVE(type, name) \
  JNIEXPORT type JNICALL Java_quenx_rumo_platforms_vudor1_BoardNative_##name

// The TV1_Native methods that do exactly what Board asks once its arguments are checked.
extern "C" {
TV1_NATIVE(jint, nativeTV1_1Close)(JNIEnv*, jobject);
TV1_NATIVE(jint, nativeTV1_1PeReset)(JNIEnv*, jobject, jint, jboolean);
TV1_NATIVE(jint, nativeTV1_1Set_1Hdsk)(JNIEnv*, jobject, jint, jint, jint);
TV1_NATIVE(jint, nativeTV1_1Get_1Hdsk_1Value)(JNIEnv*, jobject, jint);
TV1_NATIVE(jintArray, nativeTV1_1ReadMem_1intarray)(JNIEnv*, jobject, jint, jint, jint, jint);
TV1_NATIVE(jint, nativeTV1_1WriteMem)(JNIEnv*, jobject, jint, jint, jint, jint, jintArray);
TV1_NATIVE(jint, nativeReadBackPE)(JNIEnv*, jobject, jint, jbyteArray);
TV1_NATIVE(jint, nativePEType)(JNIEnv*, jobject, jint, jobject);
}

namespace {

// ---- the Java side: the VM, BoardNative and its two methods that the library calls ----

JavaVM* javaVm = nullptr;
jclass nativeClass = nullptr;       // global reference to BoardNative
jmethodID messageMethod = nullptr;  // static boolean message(boolean err, byte[] text)
jmethodID interruptMethod = nullptr;  // static void interrupt(int status)
std::atomic<bool> messagesToJava{false};

// Remembers the VM and BoardNative's methods; false, with an exception pending, when the class
// lacks them. Called under the board lock.
bool Bind(JNIEnv* env, jclass type) {
  if (nativeClass) return true;
  if (env->GetJavaVM(&javaVm) != JNI_OK) return false;
  messageMethod = env->GetStaticMethodID(type, "message", "(Z[B)Z");
  if (!messageMethod) return false;
  interruptMethod = env->GetStaticMethodID(type, "interrupt", "(I)V");
  if (!interruptMethod) return false;
  nativeClass = static_cast<jclass>(env->NewGlobalRef(type));
  return nativeClass != nullptr;
}

// The JNI environment of this thread while it lives. A thread of the library's own (the
// interrupt service thread) is attached to the VM as a daemon for that time and detached again,
// so that the VM never waits for it and no thread of the library stays known to the VM. env is
// null when the VM refuses.
class ThreadEnv {
 public:
  ThreadEnv() {
    if (!javaVm) return;
    const jint state = javaVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (state == JNI_OK) return;
    env = nullptr;
    if (state != JNI_EDETACHED) return;
    JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("vudor1-interrupts"), nullptr};
    attached_ =
        javaVm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) == JNI_OK;
    if (!attached_) env = nullptr;
  }
  ~ThreadEnv() {
    if (attached_) javaVm->DetachCurrentThread();
  }
  ThreadEnv(const ThreadEnv&) = delete;
  ThreadEnv& operator=(const ThreadEnv&) = delete;

  JNIEnv* env = nullptr;

 private:
  bool attached_ = false;
};

// ---- messages ----

// Where this thread's messages are collected as well, while a method of Board runs.
thread_local std::string* collected = nullptr;

void PrintOnStream(MessageStream stream, const char* text) {
  std::fputs(text, stream == MessageStream::kOut ? stdout : stderr);
}

// Hands text to BoardNative.message on this thread; false when Java did not take it. An
// exception pending on the thread (a callback's, on its way to the Java caller) is set aside
// meanwhile and thrown again.
bool ToJava(JNIEnv* env, MessageStream stream, const char* text) {
  jthrowable pending = env->ExceptionOccurred();
  if (pending) env->ExceptionClear();
  bool taken = false;
  const auto length = static_cast<jsize>(std::strlen(text));
  jbyteArray bytes = env->NewByteArray(length);
  if (bytes) {
    env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(text));
    if (!env->ExceptionCheck()) {
      taken = env->CallStaticBooleanMethod(nativeClass, messageMethod,
                                           stream == MessageStream::kErr ? JNI_TRUE : JNI_FALSE,
                                           bytes) == JNI_TRUE;
    }
    env->DeleteLocalRef(bytes);
  }
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    taken = false;
  }
  if (pending) {
    env->Throw(pending);
    env->DeleteLocalRef(pending);
  }
  return taken;
}

// The library's sink once Board is in use: collected for the exception of a failing Board call,
// then to Java when Board routes messages there, else to the C streams as without a sink.
void Sink(MessageStream stream, const char* text, void*) {
  if (collected) collected->append(text);
  if (messagesToJava.load()) {
    ThreadEnv thread;
    if (thread.env && ToJava(thread.env, stream, text)) return;
  }
  PrintOnStream(stream, text);
}

// ---- exceptions ----

void Throw(JNIEnv* env, const char* type, const char* text) {
  if (env->ExceptionCheck()) return;
  jclass c = env->FindClass(type);
  if (c) {
    env->ThrowNew(c, text);
    env->DeleteLocalRef(c);
  }
}

// BoardException(String summary, byte[] messages): the messages as the library printed them;
// Java decodes them as it decodes every message.
void ThrowBoardException(JNIEnv* env, const char* summary, const std::string& messages) {
  if (env->ExceptionCheck()) return;
  jclass c = env->FindClass("quenx/rumo/platforms/vudor1/BoardException");
  if (!c) return;
  jmethodID make = env->GetMethodID(c, "<init>", "(Ljava/lang/String;[B)V");
  jstring text = make ? env->NewStringUTF(summary) : nullptr;
  const auto length = static_cast<jsize>(messages.size());
  jbyteArray bytes = text ? env->NewByteArray(length) : nullptr;
  if (bytes) {
    env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(messages.data()));
    auto* e = env->ExceptionCheck() ? nullptr
                                    : static_cast<jthrowable>(env->NewObject(c, make, text, bytes));
    if (e) {
      env->Throw(e);
      env->DeleteLocalRef(e);
    }
  }
  if (bytes) env->DeleteLocalRef(bytes);
  if (text) env->DeleteLocalRef(text);
  env->DeleteLocalRef(c);
}

// The handle of the current board, which Board keeps: its number among the boards opened.
bool IsCurrent(jlong handle) { return currentBoard && tv1::boardsOpened == handle; }

// What every method but open holds: the board lock, the collection of this call's messages,
// and the board of the handle while it is current. Given a PE number, also its PeMask; a number
// other than 0, 1, 2 throws IllegalArgumentException and leaves board null.
class BoardCall {
 public:
  BoardCall(JNIEnv* env, jlong handle) : lock_(env), env_(env), outer_(collected) {
    collected = &messages_;
    if (IsCurrent(handle)) {
      board = currentBoard;
    } else {
      Throw(env, "java/lang/IllegalStateException", "the board is closed");
    }
  }
  BoardCall(JNIEnv* env, jlong handle, jint pe) : BoardCall(env, handle) {
    if (!board) return;
    if (pe >= 0 && pe <= 2) {
      mask = std::int32_t{1} << pe;
    } else {
      board = nullptr;
      Throw(env, "java/lang/IllegalArgumentException", "PE numbers are 0, 1 and 2");
    }
  }
  ~BoardCall() { collected = outer_; }
  BoardCall(const BoardCall&) = delete;
  BoardCall& operator=(const BoardCall&) = delete;

  // The board's failure: BoardException with the messages of this call.
  void Fail(const char* summary) const { ThrowBoardException(env_, summary, messages_); }

 private:
  tv1::NativeCall lock_;  // taken first, given up last
  JNIEnv* env_;
  std::string* outer_;
  std::string messages_;

 public:
  Vudor1Board* board = nullptr;
  std::int32_t mask = 0;
};

// ---- configuration ----

// The board's lines around a configuration, as the native ProgramPe sets them: clocks stopped,
// all PEs held in GSR and GTS; Configure; then Initialize(0.0) (GSR, GTS and the handshake
// lines released, FIFOs emptied), clocks stopped, the PE alone held in GSR. Configure's result.
bool DoneOf(Vudor1Board& board, std::int32_t mask) {
  PeBitsReg& done = board.conf_done;
  return done.Fetch(mask == kPeX0 ? done.x0 : mask == kPeX1 ? done.x1 : done.x2);
}

// ---- opening ----

struct OpenRefused {};

[[noreturn]] void RefuseOpen(std::int32_t) { throw OpenRefused{}; }

// While it lives, a board that cannot be opened ends the open, not the process: Fatal closes
// the device, then processExit throws, and the half-built board unwinds.
class OpenWithoutExit {
 public:
  OpenWithoutExit() : saved_(processExit) { processExit = RefuseOpen; }
  ~OpenWithoutExit() { processExit = saved_; }
  OpenWithoutExit(const OpenWithoutExit&) = delete;
  OpenWithoutExit& operator=(const OpenWithoutExit&) = delete;

 private:
  ProcessExit saved_;
};

// ---- interrupts ----

void OnInterrupt(std::int32_t status) {
  ThreadEnv thread;
  JNIEnv* env = thread.env;
  if (!env) return;
  env->CallStaticVoidMethod(nativeClass, interruptMethod, static_cast<jint>(status));
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
}

}  // namespace

extern "C" {

BOARD_NATIVE(void, routeMessages)(JNIEnv* env, jclass type, jboolean toJava) {
  tv1::NativeCall call(env);
  if (!nativeClass) {
    if (!Bind(env, type)) return;
    // Installed once and for good, before Board can have started an interrupt service thread:
    // no thread prints while the sink changes.
    SetMessageSink(Sink, nullptr);
  }
  messagesToJava = toJava == JNI_TRUE;
}

BOARD_NATIVE(jlong, open)(JNIEnv* env, jclass, jdouble mhz) {
  tv1::NativeCall call(env);
  if (currentBoard) {
    ThrowBoardException(env, "a board is open already in this process", "");
    return 0;
  }
  std::string messages;
  std::string* outer = collected;
  collected = &messages;
  Vudor1Board* board = nullptr;
  bool refused = false;
  {
    OpenWithoutExit guard;
    try {
      board = tv1::OpenCurrentBoard(mhz);
    } catch (const OpenRefused&) {
      refused = true;
    }
  }
  collected = outer;
  if (board) return tv1::boardsOpened;
  ThrowBoardException(
      env, refused ? "the board cannot be opened" : "no memory for the board object", messages);
  return 0;
}

BOARD_NATIVE(void, close)(JNIEnv* env, jclass type, jlong handle) {
  tv1::NativeCall call(env);
  if (IsCurrent(handle)) {
    Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_nativeTV1_1Close(env, type);
  }
}

BOARD_NATIVE(void, program)(JNIEnv* env, jclass, jlong handle, jint pe, jstring path) {
  BoardCall call(env, handle, pe);
  if (!call.board) return;
  Bitstream record{};
  record.peMask = call.mask;
  std::string name;
  const tv1::FileNameResult converted = path ? tv1::FileName(env, path, name)
                                             : tv1::FileNameResult::kNotConverted;
  if (converted != tv1::FileNameResult::kOk) {
    Throw(env, "java/lang/IllegalArgumentException",
          converted == tv1::FileNameResult::kNotEncodable
              ? "the path has characters that the file system's encoding cannot hold"
              : "the path cannot be made a file name");
    return;
  }
  if (name.size() > static_cast<std::size_t>(kMaxBitstreamPath) ||
      name.find('\0') != std::string::npos) {
    Throw(env, "java/lang/IllegalArgumentException",
          "the path takes more than 255 bytes as a file name, or holds a NUL character");
    return;
  }
  std::memcpy(record.path, name.data(), name.size());
  BoardCore::LoadBitstream(record.path, record);
  if (!record.data || record.length <= 0) {
    // Nothing reached the board: the PE keeps what it holds.
    delete[] record.data;
    call.Fail("the file holds no bitstream; the PE was not touched");
    return;
  }
  const bool configured = call.board->ProgramPe(record);
  delete[] record.data;
  if (!configured || !DoneOf(*call.board, record.peMask)) {
    call.Fail("the PE did not take the configuration: DONE is not asserted");
  }
}

BOARD_NATIVE(void, unconfigure)(JNIEnv* env, jclass, jlong handle, jint pe) {
  BoardCall call(env, handle, pe);
  if (!call.board) return;
  Bitstream record{};
  record.peMask = call.mask;
  const bool unconfigured = call.board->ProgramPe(record);
  // Configure leaves en_config on after an un-configure; nothing follows that needs it.
  call.board->Disable(kFeatureConfig);
  if (!unconfigured || DoneOf(*call.board, record.peMask)) {
    call.Fail("the PE still holds its configuration: DONE is asserted");
  }
}

BOARD_NATIVE(jboolean, isConfigured)(JNIEnv* env, jclass, jlong handle, jint pe) {
  BoardCall call(env, handle, pe);
  if (!call.board) return JNI_FALSE;
  return DoneOf(*call.board, call.mask) ? JNI_TRUE : JNI_FALSE;
}

BOARD_NATIVE(jdouble, clockMHz)(JNIEnv* env, jclass, jlong handle) {
  BoardCall call(env, handle);
  return call.board ? call.board->currentFrequency : 0.0;
}

BOARD_NATIVE(void, setClock)(JNIEnv* env, jclass, jlong handle, jdouble mhz) {
  BoardCall call(env, handle);
  if (!call.board) return;
  if (!(mhz >= 0.5 && mhz <= 100.0)) {
    Throw(env, "java/lang/IllegalArgumentException", "the synthesizer takes 0.5 to 100 MHz");
    return;
  }
  call.board->SetClock(ClockSpec{mhz, 0});
}

BOARD_NATIVE(void, step)(JNIEnv* env, jclass, jlong handle, jint cycles) {
  BoardCall call(env, handle);
  if (call.board && !call.board->Step(cycles)) call.Fail("the step did not end");
}

BOARD_NATIVE(void, reset)(JNIEnv* env, jclass type, jlong handle, jint pe, jboolean hold) {
  BoardCall call(env, handle, pe);
  if (!call.board) return;
  Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_nativeTV1_1PeReset(env, type, pe, hold);
}

BOARD_NATIVE(jintArray, readMemory)(JNIEnv* env, jclass type, jlong handle, jint pe, jint bank,
                                    jint offset, jint count) {
  BoardCall call(env, handle, pe);
  if (!call.board) return nullptr;
  jintArray words = Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_nativeTV1_1ReadMem_1intarray(
      env, type, pe, bank, offset, count);
  if (!words) call.Fail("no room in the JVM for the words");
  return words;
}

BOARD_NATIVE(void, writeMemory)(JNIEnv* env, jclass type, jlong handle, jint pe, jint bank,
                                jint offset, jintArray words) {
  BoardCall call(env, handle, pe);
  if (!call.board || !words) return;
  Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_nativeTV1_1WriteMem(
      env, type, pe, bank, offset, env->GetArrayLength(words), words);
}

BOARD_NATIVE(jboolean, offer)(JNIEnv* env, jclass, jlong handle, jint fifo, jlong item) {
  BoardCall call(env, handle);
  if (!call.board || fifo < 0 || fifo > 7) return JNI_FALSE;
  // The full flag and the write under one hold of the lock: no other item gets in between.
  if (call.board->IsFifoFull(fifo)) return JNI_FALSE;
  const auto bits = static_cast<std::uint64_t>(item);
  const std::uint32_t words[2] = {static_cast<std::uint32_t>(bits >> 32),
                                  static_cast<std::uint32_t>(bits)};
  call.board->EnqueueNoWait(words, 8, fifo);
  return JNI_TRUE;
}

BOARD_NATIVE(jboolean, poll)(JNIEnv* env, jclass, jlong handle, jint fifo, jlongArray item) {
  BoardCall call(env, handle);
  if (!call.board || fifo < 0 || fifo > 7 || !item || env->GetArrayLength(item) < 1) {
    return JNI_FALSE;
  }
  if (call.board->IsFifoEmpty(fifo)) return JNI_FALSE;
  std::uint32_t words[2] = {0, 0};
  call.board->DequeueNoWait(words, 8, fifo);
  const auto value = static_cast<jlong>((static_cast<std::uint64_t>(words[0]) << 32) | words[1]);
  env->SetLongArrayRegion(item, 0, 1, &value);
  return JNI_TRUE;
}

BOARD_NATIVE(void, setHandshake)(JNIEnv* env, jclass type, jlong handle, jint pe, jint mask,
                                 jint value) {
  BoardCall call(env, handle, pe);
  if (!call.board) return;
  Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_nativeTV1_1Set_1Hdsk(env, type, pe, mask, value);
}

BOARD_NATIVE(jint, handshake)(JNIEnv* env, jclass type, jlong handle, jint pe) {
  BoardCall call(env, handle, pe);
  if (!call.board) return 0;
  return Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_nativeTV1_1Get_1Hdsk_1Value(env, type,
                                                                                     pe);
}

BOARD_NATIVE(void, readBack)(JNIEnv* env, jclass type, jlong handle, jint pe, jbyteArray bytes) {
  BoardCall call(env, handle, pe);
  if (!call.board || !bytes) return;
  if (Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_nativeReadBackPE(env, type, pe, bytes)) {
    call.Fail("the readback failed");
  }
}

BOARD_NATIVE(void, peType)(JNIEnv* env, jclass type, jlong handle, jint pe, jobject target) {
  BoardCall call(env, handle, pe);
  if (!call.board || !target) return;
  if (Java_quenx_rumo_platforms_vudor1_jni_TV1_1Native_nativePEType(env, type, pe, target)) {
    call.Fail("no PE type: the readback failed or has no preamble");
  }
}

BOARD_NATIVE(void, startInterrupts)(JNIEnv* env, jclass type, jlong handle) {
  BoardCall call(env, handle);
  if (!call.board || !Bind(env, type)) return;
  if (!call.board->StartInterruptThread(OnInterrupt)) {
    call.Fail("the interrupt service could not be started");
  }
}

}  // extern "C"
