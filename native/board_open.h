// Bringing up the board that the natives share, for both ways of opening it from Java.
#pragma once

#include <cstdint>

#include "board/vudor1_board.h"

namespace tv1 {

// Builds a Vudor1Board, brings it to the state the native Open leaves (Initialize(mhz),
// StopClocks, all three PEs held in GSR) and makes it currentBoard, which must be null. Null,
// after "JNI: nativeTV1_Open: out of memory for the board object." on standard error, when there
// is no memory for it. A board that cannot be opened ends in processExit (board/vudor1_board.h);
// whatever that throws passes through, with the device closed and nothing of the board left.
// The caller holds the board lock (NativeCall).
Vudor1Board* OpenCurrentBoard(double mhz);

// How many boards OpenCurrentBoard has made current: while a board is current, the number of
// that one, which no later board shares (its address may be a closed one's).
extern std::int64_t boardsOpened;

}  // namespace tv1
