// Opening and closing the board from Java, and what all native methods share.
#include <new>

#include "native/tv1_native.h"

Vudor1Board* currentBoard = nullptr;

namespace tv1 {

bool PeMaskOf(jint pe, std::int32_t& peMask) {
  switch (pe) {
    case 0: peMask = kPeX0; return true;
    case 1: peMask = kPeX1; return true;
    case 2: peMask = kPeX2; return true;
    default:
      std::fprintf(stderr, "JNI: A PE numbered %d does not exist!\n", static_cast<int>(pe));
      return false;
  }
}

bool BoardIsOpen(const char* method) {
  if (currentBoard) return true;
  std::fprintf(stderr, "JNI: %s: no board is open; call nativeTV1_Open first.\n", method);
  return false;
}

}  // namespace tv1

extern "C" {

TV1_NATIVE(jint, nativeTV1_1Open)(JNIEnv*, jobject, jint, jdouble mhz) {
  tv1::FlushOnReturn flush;
  Vudor1Board* board = new (std::nothrow) Vudor1Board();
  if (!board) {
    std::fprintf(stderr, "JNI: nativeTV1_Open: out of memory for the board object.\n");
    return 0;
  }
  // An earlier board is left open, as it was.
  currentBoard = board;
  board->Initialize(mhz);
  board->StopClocks();
  board->SetGSR(kPeAll, true);
  return 0;
}

TV1_NATIVE(jint, nativeTV1_1Close)(JNIEnv*, jobject) {
  tv1::FlushOnReturn flush;
  if (currentBoard) {
    BoardCore* board = currentBoard;
    currentBoard = nullptr;
    delete board;
  }
  return 0;
}

}  // extern "C"
