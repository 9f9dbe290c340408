// The data paths: the eight FIFO paths and the memory banks. The operations are members of
// Vudor1Board (board/vudor1_board.h); their contracts are here, beside their code. Where a memory
// transfer goes and its checks are datapaths/memory_address.h; transfers a chunk at a time for
// callers with storage of their own, datapaths/memory_chunks.h.
//
// Every register access is one 32-bit access of the register window, every memory access one
// 32-bit access of a memory window. Messages go to standard output. Nothing here takes a lock.
//
// FIFO paths (datapaths/fifo_paths.cpp). FIFO n is 0 to 3 for A0 to A3, 4 to 7 for B0 to B3;
// an item is 64 bits, two words of the FIFO's data port, the word at 33 + 4n always first.
// Refused before any access, with false: a byteCount not a multiple of 8 ("Enqueue:  Invalid
// byte-count: '%d'.  VUDOR1 FIFO paths are " and its second line), a FIFO outside 0 to 7
// ("Enqueue: invalid FIFO specifier '%d'."; Dequeue's alike, for both forms).
// - Vudor1Board::Enqueue(buffer, byteCount, fifo): per item, polls fifo_status (one read each)
//   until the FIFO's full flag reads clear, then writes the word at 33 + 4n, then the word at
//   32 + 4n. Blocks: gives up when the flag stays set for kFifoWaitSeconds ("Enqueue: FIFO %d
//   stayed full for 10 seconds; giving up."), false; the items before it have moved.
// - Vudor1Board::Dequeue(buffer, byteCount, fifo): the same with the empty flag ("Dequeue: FIFO
//   %d stayed empty ..."), reading the two words in that order.
// - Vudor1Board::EnqueueNoWait, Vudor1Board::DequeueNoWait: the same without the flag polls:
//   two accesses per item, never blocking.
//
// Memory (datapaths/memory_access.cpp). None of it blocks.
// - Vudor1Board::Read, Vudor1Board::Write: TransferMemory of byteCount bytes.
// - Vudor1Board::TransferMemory(buffer, address, byteCount, isWrite): for PE memory the
//   hand-over (SetHostMemoryAccess, unless the host holds the memories already), one window
//   access per word in ascending order, the hand-back. Refuses before any access, with false: a
//   buffer not aligned to 4 bytes or a count not a multiple of 4 ("Read: buffer is not a DWORD
//   buffer ...", "Read: byte count is not a multiple of '4'. ..."; "Write: ..." for writes), and
//   whatever CheckMemorySpan refuses.
// - Vudor1Board::SetHostMemoryAccess(toHost): nothing when the host already has (or has not) the
//   PE memories. To the host: one read and five writes of xn_ctrl_reg (clocks stopped, then GTS
//   of all PEs on), 22 / currentFrequency settle reads of it (none unprogrammed), BusDelay(5000)
//   before the last write. Back: five writes of xn_ctrl_reg ending with the word read, and the
//   settle reads. The values it keeps between the two are the board's. Prints nothing.
// - Vudor1Board::ReadWord, Vudor1Board::WriteWord: Read or Write of the one word; ReadWord gives
//   0 when Read refuses.
// - Vudor1Board::HostHasMemory, Vudor1Board::WindowOf: what the hand-over last did, and where an
//   address lies in the windows; no access.
#pragma once

#include "board/vudor1_board.h"
#include "datapaths/memory_address.h"

// A waiting FIFO transfer gives up when a flag stays set this long.
constexpr double kFifoWaitSeconds = 10.0;
