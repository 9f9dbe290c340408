// Opening and closing the board from Java, the board lock, and what all native methods share.
#include <cstdlib>
#include <mutex>
#include <new>

#include "native/tv1_native.h"
#include "native/board_open.h"
#include "board/messages.h"

Vudor1Board* currentBoard = nullptr;

namespace {

// The board lock and who holds it. holderEnv and depth are only touched by the holder.
std::recursive_mutex boardLock;
JNIEnv* holderEnv = nullptr;  // the JNI environment of the holder's outermost native
int depth = 0;                // how many natives the holder is inside

// The library's process exit when a Java VM called it: the messages first, then the lock is
// given up wholly, so that shutdown hooks that call natives can run (the board that could not
// be opened was never made current: they see no board), and the VM ends through
// System.exit, which runs the shutdown hooks and writes Java's buffers. Should System.exit
// return (a security manager refused it), the C library's exit ends the process as before.
[[noreturn]] void ExitThroughJava(std::int32_t code) {
  FlushMessages();
  JNIEnv* env = holderEnv;
  const int held = depth;
  depth = 0;
  holderEnv = nullptr;
  for (int i = 0; i < held; ++i) boardLock.unlock();
  if (env) {
    env->ExceptionClear();
    jclass system = env->FindClass("java/lang/System");
    jmethodID exit = system ? env->GetStaticMethodID(system, "exit", "(I)V") : nullptr;
    if (exit) env->CallStaticVoidMethod(system, exit, static_cast<jint>(code));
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

NativeCall::NativeCall(JNIEnv* env) {
  boardLock.lock();
  outerEnv_ = holderEnv;
  if (depth++ == 0) holderEnv = env;
}

NativeCall::~NativeCall() {
  FlushMessages();
  holderEnv = outerEnv_;
  --depth;
  boardLock.unlock();
}

bool PeMaskOf(jint pe, std::int32_t& peMask) {
  switch (pe) {
    case 0: peMask = kPeX0; return true;
    case 1: peMask = kPeX1; return true;
    case 2: peMask = kPeX2; return true;
    default:
      PrintErr("JNI: A PE numbered %d does not exist!\n", static_cast<int>(pe));
      return false;
  }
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

bool BoardIsOpen(const char* method) {
  if (currentBoard) return true;
  PrintErr("JNI: %s: no board is open; call nativeTV1_Open first.\n", method);
  return false;
}

}  // namespace tv1

extern "C" {

TV1_NATIVE(jint, nativeTV1_1Open)(JNIEnv* env, jobject, jint, jdouble mhz) {
  tv1::NativeCall call(env);
  // A board already open is closed first, exactly as Close would close it: its device handle
  // must not stay open beside the new one.
  CloseCurrentBoard();
  tv1::OpenCurrentBoard(mhz);
  return 0;
}

TV1_NATIVE(jint, nativeTV1_1Close)(JNIEnv* env, jobject) {
  tv1::NativeCall call(env);
  CloseCurrentBoard();
  return 0;
}

}  // extern "C"
