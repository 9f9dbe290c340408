// Moving 64-bit items through the FIFO paths: each item is two accesses of the FIFO's data
// port, always the word at 33 + 4n before the word at 32 + 4n.
#include <cstdio>
#include <cstring>

#include "datapaths/datapaths.h"

#include "board/messages.h"
#include "clocks/flag_poll.h"

namespace {

// Gate of both directions, passed before the ports are indexed. The count is tested first, so a
// request wrong in both prints only the count's message. Zero and negative multiples of 8 pass: -8
// & 7 is 0.
bool CheckRequest(const char* name, std::int32_t byteCount, std::int32_t fifo) {
  if ((byteCount & 7) != 0) {
    Print("%s:  Invalid byte-count: '%d'.  VUDOR1 FIFO paths are \n", name, byteCount);
    Print("64-bits, therefore your byte-count must be a multiple of '8'.\n");
    return false;
  }
  if (fifo < 0 || fifo > 7) {
    Print("%s: invalid FIFO specifier '%d'.\n", name, fifo);
    return false;
  }
  return true;
}

// Polls one flag of fifo_status until it reads clear; false when it stayed set too long.
bool WaitWhileSet(FifoStatusReg& status, const FifoStatusReg::FlagTable& flag, std::int32_t fifo,
                  const char* name, const char* what) {
  // The limit starts anew with each call, so it applies per item: a long transfer may last far
  // longer than 10 seconds as long as the flag clears in time for each item.
  if (PollWhileSet([&] { return status.Fetch(flag, fifo); }, kFifoWaitSeconds) >= 0) return true;
  Print("%s: FIFO %d stayed %s for %.0f seconds; giving up.\n", name, fifo, what,
              kFifoWaitSeconds);
  return false;
}

// ports: the data ports of FIFOs 0 to 7.
bool EnqueueItems(FifoDataReg* ports, FifoStatusReg& status, const void* buffer,
                  std::int32_t byteCount, std::int32_t fifo, bool wait) {
  if (!CheckRequest("Enqueue", byteCount, fifo)) return false;
  const std::int32_t items = byteCount >> 3;
  // Nothing to move counts as success, without a poll: a count of 0 gives 0 items, -8 gives -1.
  if (items <= 0) return true;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  FifoDataReg& port = ports[fifo];
  for (std::int32_t i = 0; i < items; ++i) {
    if (wait && !WaitWhileSet(status, status.full, fifo, "Enqueue", "full")) {
      // The i items before this one have already gone to the port, and the caller learns only
      // false, not their number.
      return false;
    }
    std::uint32_t item[2];
    // Copied through a local pair, so the caller's buffer need not be aligned to words.
    std::memcpy(item, bytes + 8 * static_cast<std::size_t>(i), sizeof item);
    port.WriteItem(item[0], item[1]);
  }
  return true;
}

bool DequeueItems(FifoDataReg* ports, FifoStatusReg& status, void* buffer, std::int32_t byteCount,
                  std::int32_t fifo, bool wait) {
  if (!CheckRequest("Dequeue", byteCount, fifo)) return false;
  const std::int32_t items = byteCount >> 3;
  if (items <= 0) return true;
  auto* bytes = static_cast<unsigned char*>(buffer);
  FifoDataReg& port = ports[fifo];
  for (std::int32_t i = 0; i < items; ++i) {
    if (wait && !WaitWhileSet(status, status.empty, fifo, "Dequeue", "empty")) {
      return false;
    }
    std::uint32_t item[2];
    // Two statements keep the reads in order, and the item reaches the buffer only when both words
    // are in.
    item[0] = port.ReadFirst();
    item[1] = port.ReadSecond();
    std::memcpy(bytes + 8 * static_cast<std::size_t>(i), item, sizeof item);
  }
  return true;
}

}  // namespace

bool Vudor1Board::Enqueue(const void* buffer, std::int32_t byteCount, std::int32_t fifo) {
  return EnqueueItems(fifoData, fifo_status, buffer, byteCount, fifo, true);
}

// The full flag is not looked at, so the caller has to know that the FIFO has room for all the
// items.
bool Vudor1Board::EnqueueNoWait(const void* buffer, std::int32_t byteCount, std::int32_t fifo) {
  return EnqueueItems(fifoData, fifo_status, buffer, byteCount, fifo, false);
}

bool Vudor1Board::Dequeue(void* buffer, std::int32_t byteCount, std::int32_t fifo) {
  return DequeueItems(fifoData, fifo_status, buffer, byteCount, fifo, true);
}

bool Vudor1Board::DequeueNoWait(void* buffer, std::int32_t byteCount, std::int32_t fifo) {
  return DequeueItems(fifoData, fifo_status, buffer, byteCount, fifo, false);
}
