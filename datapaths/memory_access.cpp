// Reading and writing the memory banks word by word, with the bus hand-over that gives the PE
// memories to the host around every PE-memory transfer.
#include <cstdio>

#include "datapaths/datapaths.h"

#include "board/messages.h"
#include "datapaths/memory_chunks.h"

// Four words go per round, their window accesses one after the other, so that the processor
// need not wait for each host access before the next window access (about twice as fast as one
// word per round).
void CopyFromWindow(const DeviceWord* w, std::uint32_t* host, std::int32_t words) {
  std::int32_t i = 0;
  // For 10 words the rounds start at 0 and 4, and the loop after them moves words 8 and 9; a count
  // of 0 or less moves nothing.
  for (; i + 4 <= words; i += 4) {
    const std::uint32_t a = bus::ReadMemory(w + i), b = bus::ReadMemory(w + i + 1),
                        c = bus::ReadMemory(w + i + 2), d = bus::ReadMemory(w + i + 3);
    host[i] = a;
    host[i + 1] = b;
    host[i + 2] = c;
    host[i + 3] = d;
  }
  for (; i < words; ++i) host[i] = bus::ReadMemory(w + i);
}

// Mirror of CopyFromWindow: the four host words are loaded first, so the window writes follow one
// another directly, in ascending order.
void CopyToWindow(DeviceWord* w, const std::uint32_t* host, std::int32_t words) {
  std::int32_t i = 0;
  for (; i + 4 <= words; i += 4) {
    const std::uint32_t a = host[i], b = host[i + 1], c = host[i + 2], d = host[i + 3];
    bus::WriteMemory(w + i, a);
    bus::WriteMemory(w + i + 1, b);
    bus::WriteMemory(w + i + 2, c);
    bus::WriteMemory(w + i + 3, d);
  }
  for (; i < words; ++i) bus::WriteMemory(w + i, host[i]);
}

// Tests bank and offset independently, so that one call can report both.
bool CheckMemoryAddress(const MemoryAddress& address) {
  bool valid = true;
  if (address.pe == kPeAll) Print("Memory broadcasts not yet implemented because I'm lazy.\n");
  if (address.bank < 0 || address.bank >= BanksOf(address.pe)) {
    Print("Invalid memory:  PE=%d MEM=%d\n", address.pe, address.bank);
    valid = false;
  }
  if (address.offset < 0 || address.offset > kBankWords - 1) {
    Print("Invalid memory offset: 0x%x\n", static_cast<unsigned>(address.offset));
    valid = false;
  }
  return valid;
}

bool CheckMemorySpan(const char* name, const MemoryAddress& address, std::int32_t words) {
  if (!CheckMemoryAddress(address)) return false;
  // The address check has put offset within the bank, so the subtraction cannot overflow, as
  // offset + words could. With 4 words left, 4 pass and 5 are refused; negative counts pass, and
  // the copy loops then move nothing.
  if (words > kBankWords - address.offset) {
    Print("%s: %d words from offset 0x%x pass the end of the bank (0x%x words); "
                "nothing transferred.\n", name, words, static_cast<unsigned>(address.offset),
                static_cast<unsigned>(kBankWords));
    return false;
  }
  return true;
}

bool Vudor1Board::Read(void* buffer, MemoryAddress& address, std::int32_t byteCount) {
  return TransferMemory(buffer, address, byteCount, false);
}

bool Vudor1Board::Write(const void* buffer, MemoryAddress& address, std::int32_t byteCount) {
  // The cast is sound because TransferMemory only reads from the buffer when isWrite is true.
  return TransferMemory(const_cast<void*>(buffer), address, byteCount, true);
}

bool Vudor1Board::TransferMemory(void* buffer, MemoryAddress& address, std::int32_t byteCount,
                                 bool isWrite) {
  const char* name = isWrite ? "Write" : "Read";
  if (reinterpret_cast<std::uintptr_t>(buffer) & 3) {
    Print("%s: buffer is not a DWORD buffer (pointer is not aligned to word\n", name);
    Print("boundary).  VUDOR1 accesses must all be DWORD accesses.  So there.\n");
    return false;
  }
  if (byteCount & 3) {
    Print("%s: byte count is not a multiple of '4'.  VUDOR1 accesses must all\n", name);
    Print("be DWORD-aligned accesses.  Silly boy.\n");
    return false;
  }
  const std::int32_t words = byteCount >> 2;
  if (!CheckMemorySpan(name, address, words)) return false;

  DeviceWord* w = WindowOf(address);
  // Lives until the return, so the hold spans the whole copy; made after the checks, so a refusal
  // leaves the clocks alone.
  HostMemoryHold hold(*this, address.pe);
  auto* host = static_cast<std::uint32_t*>(buffer);
  if (isWrite) {
    CopyToWindow(w, host, words);
  } else {
    CopyFromWindow(w, host, words);
  }
  return true;
}

void Vudor1Board::SetHostMemoryAccess(bool toHost) {
  // A repeated hand-over must stop here: it would save the tristated word as ctrlBefore, and the
  // hand-back would then restore that instead of the original clock settings.
  if (toHost == hostHasMemory) return;
  hostHasMemory = toHost;
  XnCtrlReg& r = xn_ctrl_reg;
  if (toHost) {
    // Kept for the hand-back, which then makes as many reads even if currentFrequency changes
    // meanwhile. A frequency of 4 gives 5 reads, one above 22 none, and 0 skips the division.
    memoryWaitReads = currentFrequency > 0.0 ? static_cast<std::int32_t>(22.0 / currentFrequency) : 0;
    ctrlBefore = r.Load();
    ctrlStopped = ctrlBefore & ~(r.clk2_run.mask | r.clk1_run.mask | r.clk4_run.mask);
    ctrlStoppedClk4 = ctrlStopped | r.clk4_run.mask;
    ctrlTristated = ctrlStopped | GtsMask(kPeAll);
    ctrlTristatedClk4 = ctrlTristated | r.clk4_run.mask;
    r.Store(ctrlStopped);
    for (std::int32_t i = 0; i < memoryWaitReads; ++i) r.Load();
    // One pulse of clk4_run while the other clocks stay stopped, before GTS comes on.
    r.Store(ctrlStoppedClk4);
    r.Store(ctrlStopped);
    r.Store(ctrlTristated);
    BusDelay(5000);
    r.Store(ctrlTristatedClk4);
  } else {
    // Retraces the hand-over backwards: clk4_run off, GTS back as it was, a clk4_run pulse, then
    // the word saved at the start. Changes made to xn_ctrl_reg in between are overwritten.
    r.Store(ctrlTristated);
    r.Store(ctrlStopped);
    r.Store(ctrlStoppedClk4);
    r.Store(ctrlStopped);
    r.Store(ctrlBefore);
    for (std::int32_t i = 0; i < memoryWaitReads; ++i) r.Load();
  }
}

std::uint32_t Vudor1Board::ReadWord(MemoryAddress address) {
  std::uint32_t word = 0;
  // A result of 0 can therefore mean a refusal or a stored 0.
  if (!Read(&word, address, 4)) return 0;
  return word;
}

bool Vudor1Board::WriteWord(MemoryAddress address, std::uint32_t value) {
  return Write(&value, address, 4);
}
