// Opening and closing the board from Java, the board lock, and what all native methods share.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "native/tv1_native.h"
#include "native/board_open.h"
#include "board/messages.h"
#include "platform/platform.h"

Vudor1Board* currentBoard = nullptr;

namespace {


// How long Java's own exit may take (its shutdown hooks, its buffers) before the library ends the
// process itself. Hooks that close files and flush logs take milliseconds; five seconds leave
// room for a loaded machine, and bound what a hook that waits for this thread costs.
constexpr platform::Dword kExitGraceMs = 5000;

// The watchdog of ExitThroughJava: should the exit not have ended the process after the grace
// (a hook that waits for a lock the exiting thread holds, another thread's exit in progress),
// the C library's immediate exit ends it, with no hook and no flush that could block.
platform::Dword EndAfterGrace(void* code) {
  platform::Sleep(kExitGraceMs);
  std::_Exit(static_cast<int>(reinterpret_cast<std::intptr_t>(code)));
}

// Runtime.getRuntime(), or null (with no exception left pending).
jobject JavaRuntime(JNIEnv* env, jclass& runtimeType) {
  runtimeType = env->FindClass("java/lang/Runtime");
  jmethodID get = runtimeType ? env->GetStaticMethodID(runtimeType, "getRuntime",
                                                       "()Ljava/lang/Runtime;")
                              : nullptr;
  jobject runtime = get ? env->CallStaticObjectMethod(runtimeType, get) : nullptr;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  return runtime;
}

// True when the VM is running its shutdown: it takes no more shutdown hooks then. A probe hook
// that it takes is removed again at once.
bool ShuttingDown(JNIEnv* env) {
  jclass runtimeType = nullptr;
  jobject runtime = JavaRuntime(env, runtimeType);
  jclass threadType = runtime ? env->FindClass("java/lang/Thread") : nullptr;
  jclass refusal = threadType ? env->FindClass("java/lang/IllegalStateException") : nullptr;
  jmethodID add = refusal ? env->GetMethodID(runtimeType, "addShutdownHook", "(Ljava/lang/Thread;)V")
                          : nullptr;
  jmethodID remove =
      add ? env->GetMethodID(runtimeType, "removeShutdownHook", "(Ljava/lang/Thread;)Z") : nullptr;
  jmethodID makeThread = remove ? env->GetMethodID(threadType, "<init>", "()V") : nullptr;
  jobject probe = makeThread ? env->NewObject(threadType, makeThread) : nullptr;
  if (!probe) {
    env->ExceptionClear();
    return false;
  }
  env->CallVoidMethod(runtime, add, probe);
  jthrowable thrown = env->ExceptionOccurred();
  if (!thrown) {
    env->CallBooleanMethod(runtime, remove, probe);
    if (env->ExceptionCheck()) env->ExceptionClear();
    return false;
  }
  env->ExceptionClear();
  return env->IsInstanceOf(thrown, refusal) == JNI_TRUE;
}

// Ends the VM through Runtime.exit (hooks run) or Runtime.halt (none) with code; returns only
// when Java refused.
void EndJava(JNIEnv* env, const char* how, std::int32_t code) {
  jclass runtimeType = nullptr;
  jobject runtime = JavaRuntime(env, runtimeType);
  jmethodID end = runtime ? env->GetMethodID(runtimeType, how, "(I)V") : nullptr;
  if (end) env->CallVoidMethod(runtime, end, static_cast<jint>(code));
  if (env->ExceptionCheck()) env->ExceptionClear();
}

// The library's process exit when a Java VM called it, bounded in time whatever Java is doing.
// The messages first; then the lock is given up wholly, so that shutdown hooks that call natives
// can run (the board that could not be opened was never made current: they see no board). A VM
// already shutting down is halted at once: its hooks are running, and an exit would wait for
// them, possibly for this very thread. Otherwise the VM ends through System.exit's path, which
// runs the hooks and writes Java's buffers, watched by EndAfterGrace. Should the exit return (a
// security manager refused it), the C library's exit ends the process.
[[noreturn]] void ExitThroughJava(std::int32_t code) {
  FlushMessages();
  using tv1::threadDepth;
  const bool held = threadDepth > 0;  // the JNI environment is this thread's only then
  JNIEnv* env = held ? tv1::holderEnv : nullptr;
  threadDepth = 0;
  if (held) {
    tv1::holderEnv = nullptr;
    tv1::boardLock.unlock();
  }
  platform::Handle watchdog = platform::CreateThread(
      nullptr, 0, EndAfterGrace, reinterpret_cast<void*>(static_cast<std::intptr_t>(code)), 0,
      nullptr);
  if (watchdog) platform::CloseHandle(watchdog);
  if (env) {
    env->ExceptionClear();
    EndJava(env, ShuttingDown(env) ? "halt" : "exit", code);
  }
  std::exit(code);
}

[[maybe_unused]] const bool exitThroughJavaInstalled = (processExit = ExitThroughJava, true);

// Destroys the current board as the native Close does; its messages are printed.
void CloseCurrentBoard() {
  if (!currentBoard) return;
  BoardCore* board = currentBoard;
  currentBoard = nullptr;
  delete board;
}

}  // namespace

namespace tv1 {

BoardLock boardLock;
JNIEnv* holderEnv = nullptr;

void BoardLock::Wait() {
  std::unique_lock<std::mutex> hold(waiting_);
  while (state_.exchange(2, std::memory_order_acquire) != 0) woken_.wait(hold);
}

void BoardLock::Wake() {
  std::lock_guard<std::mutex> hold(waiting_);
  woken_.notify_one();
}

jint Close() {
  CloseCurrentBoard();
  return 0;
}

void RefusePe(jint pe) {
  PrintErr("JNI: A PE numbered %d does not exist!\n", static_cast<int>(pe));
}

std::int64_t boardsOpened = 0;

Vudor1Board* OpenCurrentBoard(double mhz) {
  Vudor1Board* board = new (std::nothrow) Vudor1Board();
  if (!board) {
    PrintErr("JNI: nativeTV1_Open: out of memory for the board object.\n");
    return nullptr;
  }
  board->Initialize(mhz);
  board->StopClocks();
  board->SetGSR(kPeAll, true);
  // Other threads see the board only once it is set up.
  currentBoard = board;
  ++boardsOpened;
  return board;
}

void RefuseWithoutBoard(const char* method) {
  PrintErr("JNI: %s: no board is open; call nativeTV1_Open first.\n", method);
}

}  // namespace tv1

extern "C" {

TV1_NATIVE(jint, nativeTV1_1Open)(JNIEnv* env, jobject, jint, jdouble mhz) {
  tv1::Tv1Call call(env);
  // A board already open is closed first, exactly as Close would close it: its device handle
  // must not stay open beside the new one.
  CloseCurrentBoard();
  tv1::OpenCurrentBoard(mhz);
  return 0;
}

TV1_NATIVE(jint, nativeTV1_1Close)(JNIEnv* env, jobject) {
  tv1::Tv1Call call(env);
  return tv1::Close();
}

}  // extern "C"
