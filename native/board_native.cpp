// The native half of quenx.rumo.platforms.vudor1.BoardNative, the way of the Java Board class to
// the board: results and exceptions where TV1_Native has messages, the library's messages in
// Java, and the interrupt service with a Java listener.
//
// Every method holds the board lock (NativeCall) and acts only while the board it was given (the
// handle its open returned) is still the current one; otherwise it throws IllegalStateException.
// While a method that can fail runs, the messages it prints are also collected, so that its
// exception carries them; every method's go to Board's listener once the call has let go of the board (none of them
// reaches Java while an operation holds the board: a listener may call anything). Board has
// checked the arguments before any of these is called; the checks here only keep the library
// safe from a caller that did not. No C++ exception leaves them: a call without memory throws
// OutOfMemoryError.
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

#include <utility>
#include <vector>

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

// Where this thread's messages are collected as well while a method of Board that can fail
// runs: its own messages, at its depth of natives, not those of a native called inside it.
struct Collection {
  std::string* text = nullptr;
  int depth = 0;
};
VUDOR1_FAST_TLS thread_local Collection collected;

// While it lives, the messages this thread prints at the present depth of natives are collected
// into text.
class Collecting {
 public:
  explicit Collecting(std::string& text) : outer_(collected) {
    collected = Collection{&text, tv1::threadDepth};
  }
  ~Collecting() { collected = outer_; }
  Collecting(const Collecting&) = delete;
  Collecting& operator=(const Collecting&) = delete;

 private:
  const Collection outer_;
};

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

struct HeldMessage {
  MessageStream stream;
  std::string text;
};
// This thread's messages for Java, held while it is inside a native.
thread_local std::vector<HeldMessage> held;
// messagesHeld (native/tv1_native.h) is true when held may hold messages: a thread that never
// held one does not touch held (whose first use on a thread costs its construction).

// To Java when Board routes messages there, else to the C streams as without a route.
void Deliver(MessageStream stream, const char* text) {
  if (messagesToJava.load()) {
    ThreadEnv thread;
    if (thread.env && ToJava(thread.env, stream, text)) return;
  }
  PrintOnStream(stream, text);
}

// Where the messages of Board's calls and of the interrupt service it started go: collected for
// the exception of a failing call, then to Java, held back while the thread is inside a native.
void BoardSink(MessageStream stream, const char* text, void*) {
  if (collected.text && collected.depth == tv1::threadDepth) collected.text->append(text);
  if (messagesToJava.load() && tv1::InsideNative()) {
    tv1::messagesHeld = true;
    held.push_back(HeldMessage{stream, text});
  } else {
    Deliver(stream, text);
  }
}

MessageRoute BoardRoute() { return MessageRoute{true, BoardSink, nullptr}; }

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

// What every method but open holds: the board lock, its messages routed to Board's listener,
// and the board of the handle while it is current. Given a PE number, also its PeMask; a number other than 0, 1, 2 throws
// IllegalArgumentException and leaves board null.
class BoardCall {
 public:
  BoardCall(JNIEnv* env, jlong handle) : lock_(env), messages_to_(BoardRoute()) {
    if (IsCurrent(handle)) {
      board = currentBoard;
    } else {
      Throw(env, "java/lang/IllegalStateException", "the board is closed");
    }
  }
  BoardCall(JNIEnv* env, jlong handle, jint pe) : BoardCall(env, handle) {
    if (!board) return;
    if (pe >= 0 && pe < kPeCount) {
      mask = kPeFacts[pe].mask;
    } else {
      board = nullptr;
      Throw(env, "java/lang/IllegalArgumentException", "PE numbers are 0, 1 and 2");
    }
  }
  BoardCall(const BoardCall&) = delete;
  BoardCall& operator=(const BoardCall&) = delete;

 private:
  tv1::NativeCall lock_;  // taken first, given up last
  MessageScope messages_to_;

 public:
  Vudor1Board* board = nullptr;
  std::int32_t mask = 0;
};

// A BoardCall that also collects the call's messages, for the BoardException of its failure:
// what the methods that can fail hold.
class FallibleBoardCall : public BoardCall {
 public:
  template <typename... Pe>
  FallibleBoardCall(JNIEnv* env, jlong handle, Pe... pe)
      : BoardCall(env, handle, pe...), env_(env), collecting_(messages_) {}

  // The board's failure: BoardException with the messages of this call.
  void Fail(const char* summary) const { ThrowBoardException(env_, summary, messages_); }

 private:
  JNIEnv* env_;
  std::string messages_;
  Collecting collecting_;
};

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

// Runs a Board native's body; an exception from it (no memory for a message or a name) throws
// OutOfMemoryError in Java instead of crossing the boundary.
template <typename Result, typename Body>
Result Guarded(JNIEnv* env, Result refused, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    Throw(env, "java/lang/OutOfMemoryError", "the board library has no memory for this call");
    return refused;
  }
}

// How many items an array form moves between the Java array and the board at a time.
constexpr jint kItemBatch = 64;

// How long starting the interrupt service waits for the service thread's start line.
constexpr unsigned kServiceStartWaitMs = 1000;

// The frame of the array forms: body(board), under one BoardCall, when the FIFO exists and
// items[from] to items[from + count - 1] do; otherwise 0.
template <typename Body>
jint OnItems(JNIEnv* env, jlong handle, jint fifo, jlongArray items, jint from, jint count,
             Body body) {
  return Guarded(env, jint{0}, [&]() -> jint {
    BoardCall call(env, handle);
    if (!call.board || fifo < 0 || fifo > 7 || !items || from < 0 || count < 0 ||
        env->GetArrayLength(items) - from < count) {
      return 0;
    }
    return body(*call.board);
  });
}

}  // namespace

namespace tv1 {

void DeliverEachHeldMessage() {
  messagesHeld = false;
  while (!held.empty()) {
    std::vector<HeldMessage> batch;
    batch.swap(held);  // a listener's own calls may hold more meanwhile
    for (const HeldMessage& m : batch) Deliver(m.stream, m.text.c_str());
  }
}

}  // namespace tv1

extern "C" {

BOARD_NATIVE(void, routeMessages)(JNIEnv* env, jclass type, jboolean toJava) {
  tv1::NativeCall call(env);
  if (!Bind(env, type)) return;
  messagesToJava = toJava == JNI_TRUE;
}

BOARD_NATIVE(jlong, open)(JNIEnv* env, jclass, jdouble mhz) {
  return Guarded(env, jlong{0}, [&]() -> jlong {
    tv1::NativeCall call(env);
    MessageScope route(BoardRoute());
    if (currentBoard) {
      ThrowBoardException(env, "a board is open already in this process", "");
      return 0;
    }
    std::string messages;
    Vudor1Board* board = nullptr;
    bool refused = false;
    {
      Collecting collecting(messages);
      OpenWithoutExit guard;
      try {
        board = tv1::OpenCurrentBoard(mhz);
      } catch (const OpenRefused&) {
        refused = true;
      }
    }
    if (board) return tv1::boardsOpened;
    ThrowBoardException(
        env, refused ? "the board cannot be opened" : "no memory for the board object", messages);
    return 0;
  });
}

BOARD_NATIVE(void, close)(JNIEnv* env, jclass, jlong handle) {
  tv1::NativeCall call(env);
  MessageScope route(BoardRoute());
  if (IsCurrent(handle)) tv1::Close();
}

BOARD_NATIVE(jboolean, isOpen)(JNIEnv* env, jclass, jlong handle) {
  tv1::NativeCall call(env);
  return IsCurrent(handle) ? JNI_TRUE : JNI_FALSE;
}

BOARD_NATIVE(void, program)(JNIEnv* env, jclass, jlong handle, jint pe, jstring path) {
  Guarded(env, 0, [&] {
    FallibleBoardCall call(env, handle, pe);
    if (!call.board) return 0;
    Bitstream record{};
    record.peMask = call.mask;
    std::string name;
    const tv1::FileNameResult converted = path ? tv1::FileName(env, path, name)
                                               : tv1::FileNameResult::kNotConverted;
    if (converted != tv1::FileNameResult::kOk) {
      Throw(env, "java/lang/IllegalArgumentException",
            converted == tv1::FileNameResult::kNotEncodable
                ? "the path holds an unpaired surrogate, which no file name can hold"
                : "the path cannot be made a file name");
      return 0;
    }
    if (name.size() > static_cast<std::size_t>(kMaxBitstreamPath) ||
        name.find('\0') != std::string::npos) {
      Throw(env, "java/lang/IllegalArgumentException",
            "the path takes more than 255 bytes as a file name, or holds a NUL character");
      return 0;
    }
    std::memcpy(record.path, name.data(), name.size());
    BoardCore::LoadBitstream(record.path, record);
    if (!record.data || record.length <= 0) {
      // Nothing reached the board: the PE keeps what it holds.
      delete[] record.data;
      call.Fail("the file holds no bitstream; the PE was not touched");
      return 0;
    }
    // The Java side's programming sequence (Vudor1Board::ProgramPe), then one more read of
    // conf_done: the PE must still report DONE once its lines are released.
    const bool configured = call.board->ProgramPe(record);
    delete[] record.data;
    if (!configured || !call.board->IsConfigured(record.peMask)) {
      call.Fail("the PE did not take the configuration: DONE is not asserted");
    }
    return 0;
  });
}

BOARD_NATIVE(void, unconfigure)(JNIEnv* env, jclass, jlong handle, jint pe) {
  Guarded(env, 0, [&] {
    FallibleBoardCall call(env, handle, pe);
    if (!call.board) return 0;
    Bitstream record{};
    record.peMask = call.mask;
    const bool unconfigured = call.board->ProgramPe(record);
    // Configure leaves en_config on after an un-configure; nothing follows that needs it.
    call.board->Disable(kFeatureConfig);
    if (!unconfigured || call.board->IsConfigured(record.peMask)) {
      call.Fail("the PE still holds its configuration: DONE is asserted");
    }
    return 0;
  });
}

BOARD_NATIVE(jboolean, isConfigured)(JNIEnv* env, jclass, jlong handle, jint pe) {
  return Guarded(env, jboolean{JNI_FALSE}, [&]() -> jboolean {
    BoardCall call(env, handle, pe);
    if (!call.board) return JNI_FALSE;
    return call.board->IsConfigured(call.mask) ? JNI_TRUE : JNI_FALSE;
  });
}

BOARD_NATIVE(jdouble, clockMHz)(JNIEnv* env, jclass, jlong handle) {
  return Guarded(env, 0.0, [&] {
    BoardCall call(env, handle);
    return call.board ? call.board->currentFrequency : 0.0;
  });
}

BOARD_NATIVE(void, setClock)(JNIEnv* env, jclass, jlong handle, jdouble mhz) {
  Guarded(env, 0, [&] {
    BoardCall call(env, handle);
    if (!call.board) return 0;
    if (!(mhz >= 0.5 && mhz <= 100.0)) {
      Throw(env, "java/lang/IllegalArgumentException", "the synthesizer takes 0.5 to 100 MHz");
      return 0;
    }
    call.board->SetClock(ClockSpec{mhz, 0});
    return 0;
  });
}

BOARD_NATIVE(void, step)(JNIEnv* env, jclass, jlong handle, jint cycles) {
  Guarded(env, 0, [&] {
    FallibleBoardCall call(env, handle);
    if (call.board && !call.board->Step(cycles)) call.Fail("the step did not end");
    return 0;
  });
}

BOARD_NATIVE(void, reset)(JNIEnv* env, jclass, jlong handle, jint pe, jboolean hold) {
  Guarded(env, 0, [&] {
    BoardCall call(env, handle, pe);
    if (call.board) tv1::PeReset(pe, hold);
    return 0;
  });
}

BOARD_NATIVE(jintArray, readMemory)(JNIEnv* env, jclass, jlong handle, jint pe, jint bank,
                                    jint offset, jint count) {
  return Guarded(env, jintArray{nullptr}, [&]() -> jintArray {
    FallibleBoardCall call(env, handle, pe);
    if (!call.board) return nullptr;
    jintArray words = tv1::ReadMem(env, pe, bank, offset, count);
    if (!words) call.Fail("no room in the JVM for the words");
    return words;
  });
}

BOARD_NATIVE(void, writeMemory)(JNIEnv* env, jclass, jlong handle, jint pe, jint bank,
                                jint offset, jintArray words) {
  Guarded(env, 0, [&] {
    BoardCall call(env, handle, pe);
    if (call.board && words) {
      tv1::WriteMem(env, pe, bank, offset, env->GetArrayLength(words), words);
    }
    return 0;
  });
}

BOARD_NATIVE(jboolean, offer)(JNIEnv* env, jclass, jlong handle, jint fifo, jlong item) {
  return Guarded(env, jboolean{JNI_FALSE}, [&]() -> jboolean {
    BoardCall call(env, handle);
    if (!call.board || fifo < 0 || fifo > 7) return JNI_FALSE;
    // The full flag and the write under one hold of the lock: no other item gets in between.
    return call.board->OfferItem(fifo, static_cast<std::uint64_t>(item)) ? JNI_TRUE : JNI_FALSE;
  });
}

BOARD_NATIVE(jboolean, poll)(JNIEnv* env, jclass, jlong handle, jint fifo, jlongArray item) {
  return Guarded(env, jboolean{JNI_FALSE}, [&]() -> jboolean {
    BoardCall call(env, handle);
    if (!call.board || fifo < 0 || fifo > 7 || !item || env->GetArrayLength(item) < 1) {
      return JNI_FALSE;
    }
    std::uint64_t bits;
    if (!call.board->PollItem(fifo, bits)) return JNI_FALSE;
    const auto value = static_cast<jlong>(bits);
    env->SetLongArrayRegion(item, 0, 1, &value);
    return JNI_TRUE;
  });
}

BOARD_NATIVE(void, readMemoryInto)(JNIEnv* env, jclass, jlong handle, jint pe, jint bank,
                                    jint offset, jintArray into, jint from, jint count) {
  Guarded(env, 0, [&] {
    BoardCall call(env, handle, pe);
    if (call.board) tv1::ReadMemInto(env, pe, bank, offset, count, into, from);
    return 0;
  });
}

BOARD_NATIVE(jint, offerItems)(JNIEnv* env, jclass, jlong handle, jint fifo, jlongArray items,
                               jint from, jint count) {
  return OnItems(env, handle, fifo, items, from, count, [&](Vudor1Board& board) -> jint {
    // Each item as offer moves it: the full flag, then its two writes; the first full FIFO ends
    // the call.
    jlong batch[kItemBatch];
    jint done = 0;
    while (done < count) {
      const jint n = count - done < kItemBatch ? count - done : kItemBatch;
      env->GetLongArrayRegion(items, from + done, n, batch);
      for (jint i = 0; i < n; ++i) {
        if (!board.OfferItem(fifo, static_cast<std::uint64_t>(batch[i]))) return done;
        ++done;
      }
    }
    return done;
  });
}

BOARD_NATIVE(jint, pollItems)(JNIEnv* env, jclass, jlong handle, jint fifo, jlongArray items,
                              jint from, jint count) {
  return OnItems(env, handle, fifo, items, from, count, [&](Vudor1Board& board) -> jint {
    // Each item as poll moves it: the empty flag, then its two reads; the first empty FIFO ends
    // the call. The items reach the array a batch at a time.
    jlong batch[kItemBatch];
    jint done = 0;
    jint held = 0;
    std::uint64_t item;
    while (done + held < count && board.PollItem(fifo, item)) {
      batch[held] = static_cast<jlong>(item);
      if (++held == kItemBatch) {
        env->SetLongArrayRegion(items, from + done, held, batch);
        done += held;
        held = 0;
      }
    }
    if (held > 0) env->SetLongArrayRegion(items, from + done, held, batch);
    return done + held;
  });
}

BOARD_NATIVE(void, setHandshake)(JNIEnv* env, jclass, jlong handle, jint pe, jint mask,
                                 jint value) {
  Guarded(env, 0, [&] {
    BoardCall call(env, handle, pe);
    if (call.board) tv1::SetHandshake(pe, mask, value);
    return 0;
  });
}

BOARD_NATIVE(jint, handshake)(JNIEnv* env, jclass, jlong handle, jint pe) {
  return Guarded(env, jint{0}, [&]() -> jint {
    BoardCall call(env, handle, pe);
    // The call has checked the board and the PE: straight to the read.
    return call.board ? static_cast<jint>(call.board->GetHandshakeValue(call.mask)) : 0;
  });
}

BOARD_NATIVE(void, readBack)(JNIEnv* env, jclass, jlong handle, jint pe, jbyteArray bytes) {
  Guarded(env, 0, [&] {
    FallibleBoardCall call(env, handle, pe);
    if (call.board && bytes && tv1::ReadBackPE(env, pe, bytes)) call.Fail("the readback failed");
    return 0;
  });
}

BOARD_NATIVE(void, peType)(JNIEnv* env, jclass, jlong handle, jint pe, jobject target) {
  Guarded(env, 0, [&] {
    FallibleBoardCall call(env, handle, pe);
    if (call.board && target && tv1::PEType(env, pe, target)) {
      call.Fail("no PE type: the readback failed or has no preamble");
    }
    return 0;
  });
}

BOARD_NATIVE(void, startInterrupts)(JNIEnv* env, jclass type, jlong handle) {
  Guarded(env, 0, [&] {
    FallibleBoardCall call(env, handle);
    if (!call.board || !Bind(env, type)) return 0;
    if (!call.board->StartInterruptThread(OnInterrupt)) {
      call.Fail("the interrupt service could not be started");
      return 0;
    }
    // Its start line reaches the listener (on the service thread) before this call returns,
    // not amid a later call's messages. Bounded: a listener that calls a native on that line
    // waits for the board this call holds.
    call.board->AwaitInterruptThreadStart(kServiceStartWaitMs);
    return 0;
  });
}

}  // extern "C"
