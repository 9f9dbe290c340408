// Memory transfers: address checks, the refusals, the bus hand-over around PE-memory
// transfers, and where the words land in the windows.
#include <cstring>
#include <vector>

#include "datapaths/memory_chunks.h"
#include "tests/test_support.h"

namespace {

using testsupport::Accesses;
using testsupport::R;
using testsupport::Record;
using testsupport::Stdout;
using testsupport::W;
using testsupport::WritesTo;

TEST(CheckMemoryAddress, AcceptsTheBanksOfEachPeAndSaysWhyNot) {
  // The out text is the exact stdout expected, and it is empty for a valid address.
  struct Case {
    MemoryAddress address;
    bool valid;
    const char* out;
  };
  // PE 1 and PE 8 accept banks 0 and 1, PE 2 and PE 4 banks 0 to 3, and offsets count words from 0
  // to 0x3FFFF. The PE and bank are checked together and the offset separately, so {3, 9, -1} gets
  // both messages, with -1 shown as 0xffffffff. PE 7, a mask of three PEs, gets an extra line
  // before the usual refusal.
  const Case cases[] = {
      {{1, 2, 0}, false, "Invalid memory:  PE=1 MEM=2\n"},
      {{1, 1, 0}, true, ""},
      {{2, 3, 0x3FFFF}, true, ""},
      {{4, 4, 0}, false, "Invalid memory:  PE=4 MEM=4\n"},
      {{4, -1, 0}, false, "Invalid memory:  PE=4 MEM=-1\n"},
      {{8, 1, 0}, true, ""},
      {{8, 2, 0}, false, "Invalid memory:  PE=8 MEM=2\n"},
      {{7, 0, 0}, false, "Memory broadcasts not yet implemented because I'm lazy.\nInvalid memory:  PE=7 MEM=0\n"},
      {{0, 0, 0}, false, "Invalid memory:  PE=0 MEM=0\n"},
      {{3, 9, -1}, false, "Invalid memory:  PE=3 MEM=9\nInvalid memory offset: 0xffffffff\n"},
      {{2, 0, 0x40000}, false, "Invalid memory offset: 0x40000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.address.pe << " " << c.address.bank << " " << c.address.offset);
    // Starting from the opposite of the expected answer makes the case fail if the call never
    // assigns a result.
    bool valid = !c.valid;
    EXPECT_EQ(Stdout([&] { valid = CheckMemoryAddress(c.address); }), c.out);
    EXPECT_EQ(valid, c.valid);
  }
}

class MemoryTest : public testsupport::BoardTest {
 protected:
  // The outcome of one transfer, with its output and register accesses.
  struct Transfer {
    bool result = false;
    std::string out;
    Accesses accesses;
  };
  // The address is taken by value, so callers can pass a braced temporary and the board gets a
  // local object to work on.
  Transfer Run(void* buffer, MemoryAddress address, std::int32_t bytes, bool write) {
    Transfer t;
    t.out = Stdout([&] {
      t.accesses = Record([&] {
        t.result = write ? board->Write(buffer, address, bytes) : board->Read(buffer, address, bytes);
      });
    });
    return t;
  }

  // The alignment guarantees that a skew of 2 gives a misaligned pointer and a skew of 0 or 16 an
  // aligned one.
  alignas(4) std::uint8_t buffer[128] = {};
};

// The checks run in the order buffer, count, address, and stop at the first failure. A skew of 2
// with 6 bytes to a bad bank reports just the buffer, and 6 bytes to that bank from an aligned
// buffer just the count.
TEST_F(MemoryTest, MisalignedBuffersAndCountsAreRefusedFirstFailureOnly) {
  struct Case {
    std::size_t skew;
    std::int32_t bytes;
    MemoryAddress address;
    bool write;
    const char* out;
  };
  const char* const kBuffer =
      "%s: buffer is not a DWORD buffer (pointer is not aligned to word\n"
      "boundary).  VUDOR1 accesses must all be DWORD accesses.  So there.\n";
  const char* const kCount =
      "%s: byte count is not a multiple of '4'.  VUDOR1 accesses must all\n"
      "be DWORD-aligned accesses.  Silly boy.\n";
  const Case cases[] = {
      {2, 8, {2, 0, 0}, false, kBuffer},
      {2, 6, {1, 5, -1}, true, kBuffer},   // only the first failure is told
      {0, 6, {2, 0, 0}, true, kCount},
      {0, 6, {1, 5, 0}, false, kCount},
  };
  for (const Case& c : cases) {
    const char* name = c.write ? "Write" : "Read";
    SCOPED_TRACE(testing::Message() << name << " skew " << c.skew << " bytes " << c.bytes);
    char expected[256];
    // Both messages start with the name of the refused call, so one format string serves Read and
    // Write.
    std::snprintf(expected, sizeof expected, c.out, name);
    const Transfer t = Run(buffer + c.skew, c.address, c.bytes, c.write);
    EXPECT_FALSE(t.result);
    EXPECT_EQ(t.out, expected);
    // The refusal comes before the hand-over, so the PEs' clocks are not disturbed by a bad call.
    EXPECT_TRUE(t.accesses.empty());
  }
}

// The hand-over's xn_ctrl_reg words for a register holding 0x7, to the host and back.
Accesses HandOverFrom7(int settleReads) {
  // The clocks stop first: 0x7 becomes 0x4. The reads that follow let the stop settle and return
  // that 0x4.
  Accesses a = {R(20, 0x7), W(20, 0x4)};
  for (int i = 0; i < settleReads; ++i) a.push_back(R(20, 0x4));
  // Bit 3 is pulsed once (0xC, then 0x4) before GTS is raised for all three PEs with 0x380000.
  for (const sim::Access& x : {W(20, 0xC), W(20, 0x4), W(20, 0x380004)}) a.push_back(x);
  for (int i = 0; i < 34; ++i) a.push_back(R(1, 0));  // BusDelay(5000)
  // Bit 3 is pulsed again under GTS, GTS is dropped, a last pulse follows, and only then does 0x7
  // bring the clocks back to what they were before the transfer.
  for (const sim::Access& x : {W(20, 0x38000C), W(20, 0x380004), W(20, 0x4), W(20, 0xC), W(20, 0x4),
                               W(20, 0x7)}) {
    a.push_back(x);
  }
  // The second wait comes after the clocks are restored, so its reads return 0x7.
  for (int i = 0; i < settleReads; ++i) a.push_back(R(20, 0x7));
  return a;
}

TEST_F(MemoryTest, PeTransfersHandTheBusOverAndBack) {
  struct Case {
    double mhz;
    int settleReads;
  };
  // The number of settling reads goes inversely with the clock: 22 at 1 MHz, twice as many at 0.5
  // MHz, and none at 90 MHz, where 22 / 90 is less than one read.
  for (const Case& c : {Case{0.5, 44}, Case{1.0, 22}, Case{90.0, 0}}) {
    SCOPED_TRACE(c.mhz);
    // The clock is set outside the recording to keep the synthesizer's accesses out of the
    // comparison, and word 20 is poked afterwards so that the transfer starts from 0x7 whatever
    // SetClock left there.
    Stdout([&] { board->SetClock(ClockSpec{c.mhz, 0}); });
    sim::PokeRegister(20, 0x7);
    const Transfer t = Run(buffer, {2, 1, 0}, 8, false);
    EXPECT_TRUE(t.result);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.accesses, HandOverFrom7(c.settleReads));
    // The transfer took the memories itself, so it also gives them back before it returns.
    EXPECT_FALSE(BoardInternals(*board).hostHasMemory);
  }
}

TEST_F(MemoryTest, AnEmptyReadStillHandsOver) {
  sim::PokeRegister(20, 0x7);
  // Zero is a multiple of 4 and the address is valid, so the call passes every check and hands
  // over for no data. No clock has been set on this board, and the expected list has no settling
  // reads.
  const Transfer t = Run(buffer, {2, 0, 0}, 0, false);
  EXPECT_TRUE(t.result);
  EXPECT_EQ(t.accesses, HandOverFrom7(0));
}

TEST_F(MemoryTest, InterfaceMemoryTransfersTouchNoRegister) {
  std::memcpy(buffer, "0123456789abcdef", 16);
  EXPECT_TRUE(Run(buffer, {8, 1, 5}, 16, true).accesses.empty());
  // Reading into the second half of the buffer keeps the source intact, so the comparison below
  // proves a round trip through the interface memory.
  EXPECT_TRUE(Run(buffer + 16, {8, 1, 5}, 16, false).accesses.empty());
  EXPECT_EQ(std::memcmp(buffer + 16, "0123456789abcdef", 16), 0);
}

TEST_F(MemoryTest, HandOverHappensOnlyOnAChangeOfOwner) {
  // A new board has the memories with the PEs, so asking for that state again changes nothing and
  // touches no register.
  EXPECT_TRUE(Record([&] { board->SetHostMemoryAccess(false); }).empty());

  // The second request finds the host already holding the memories, so the five writes counted
  // below come from the first one alone.
  const Accesses toHost = Record([&] {
    board->SetHostMemoryAccess(true);
    board->SetHostMemoryAccess(true);
  });
  EXPECT_EQ(WritesTo(toHost, 20).size(), 5u);
  EXPECT_TRUE(BoardInternals(*board).hostHasMemory);

  // While the host holds the memories, transfers neither hand over nor return.
  EXPECT_TRUE(Run(buffer, {1, 0, 0}, 8, true).accesses.empty());
  // Five writes each way add up to the ten writes of word 20 in HandOverFrom7.
  EXPECT_EQ(WritesTo(Record([&] { board->SetHostMemoryAccess(false); }), 20).size(), 5u);
  EXPECT_FALSE(BoardInternals(*board).hostHasMemory);
}

TEST_F(MemoryTest, WordsLandAtTheirBankInTheWindows) {
  struct Case {
    std::int32_t pe, bank;
    std::uint8_t* base;
  };
  std::uint8_t* const pe = sim::PeMemory();
  // The bases are written out by hand instead of being read from the board's window table, so an
  // error in that table cannot hide itself.
  const Case cases[] = {
      {1, 0, pe + 0x100000}, {1, 1, pe + 0x200000}, {2, 0, pe + 0x300000}, {2, 3, pe + 0x600000},
      {4, 0, pe + 0x700000}, {4, 3, pe + 0xA00000}, {8, 0, sim::IfMemory()}, {8, 1, sim::IfMemory() + 0x100000},
  };
  // The values run from 0x21212121 to 0x21212128, and every byte written, complements included, is
  // nonzero; the byte count at the end depends on that.
  std::uint32_t value = 0x21212120;  // no zero byte, nor in its complement
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pe << " " << c.bank);
    const std::uint32_t words[2] = {++value, ~value};
    std::memcpy(buffer, words, sizeof words);
    EXPECT_TRUE(Run(buffer, {c.pe, c.bank, 0x123}, 8, true).result);
    // The offset counts words, so 0x123 lies 0x48C bytes into the bank.
    EXPECT_EQ(std::memcmp(c.base + 0x123 * 4, words, sizeof words), 0);

    std::uint32_t back[2] = {};
    EXPECT_TRUE(Run(back, {c.pe, c.bank, 0x123}, 8, false).result);
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
  }
  // Nothing landed anywhere else: the only nonzero bytes are the ones written.
  std::size_t nonzero = 0;
  for (std::uint32_t i = 0; i < sim::kPeMemoryBytes; ++i) nonzero += pe[i] != 0;
  for (std::uint32_t i = 0; i < sim::kIfMemoryBytes; ++i) nonzero += sim::IfMemory()[i] != 0;
  // Eight cases write two words of 4 bytes each, 64 bytes in all. A stray copy in another bank
  // would raise the count.
  EXPECT_EQ(nonzero, 8u * 8u);

  // This is the highest word of the last PE bank, at byte 0xAFFFFC of the window.
  const MemoryAddress last{4, 3, 0x3FFFF};
  Stdout([&] { EXPECT_TRUE(board->WriteWord(last, 0xDEADBEEF)); });
  std::uint32_t word = 0;
  std::memcpy(&word, pe + 0xA00000 + 0x3FFFF * 4, 4);
  EXPECT_EQ(word, 0xDEADBEEFu);
  EXPECT_EQ(board->ReadWord(last), 0xDEADBEEFu);
}

TEST_F(MemoryTest, ATransferPastTheEndOfItsBankIsRefused) {
  // The marker sits in the last word of PE 2 bank 0, the one word of the refused transfer that
  // would still have fitted. It must survive, because a transfer is refused whole and not cut
  // short.
  std::memset(sim::PeMemory() + 0x300000 + 0x3FFFF * 4, 0x5A, 4);
  std::memset(buffer, 0x77, sizeof buffer);
  const Transfer t = Run(buffer, {2, 0, 0x3FFFF}, 8, true);
  EXPECT_FALSE(t.result);
  EXPECT_EQ(t.out, "Write: 2 words from offset 0x3ffff pass the end of the bank (0x40000 words); "
                   "nothing transferred.\n");
  EXPECT_TRUE(t.accesses.empty());
  EXPECT_EQ(sim::PeMemory()[0x300000 + 0x3FFFF * 4], 0x5A);
  // The second word would have landed here, at the start of bank 1, because the banks lie back to
  // back.
  EXPECT_EQ(sim::PeMemory()[0x400000], 0x00);  // the next bank's first word

  // 0x3FFF0 + 17 is 0x40001, one word too many, while the 16 words tried last end exactly at
  // 0x40000.
  const Transfer r = Run(buffer, {8, 1, 0x3FFF0}, 17 * 4, false);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.out, "Read: 17 words from offset 0x3fff0 pass the end of the bank (0x40000 words); "
                   "nothing transferred.\n");
  // The 0x77 filling is still there, so a refused read leaves the caller's buffer as it was.
  EXPECT_EQ(buffer[0], 0x77);

  EXPECT_TRUE(Run(buffer, {8, 1, 0x3FFF0}, 16 * 4, false).result);  // exactly to the end
}

// Moving a transfer a chunk at a time makes the board see what one Read or Write of all its
// words does: one hand-over around all chunks, the same words in the same places.
TEST_F(MemoryTest, ChunkedTransfersSeeWhatOneTransferSees) {
  // Three full chunks and a remainder of 5 words cover both the full and the short chunk, giving
  // four callbacks.
  const std::int32_t words = 3 * kChunkWords + 5;
  std::vector<std::uint32_t> data(words);
  // The multiplier is odd, so the products modulo 2 to the 32 are all different and a chunk stored
  // in the wrong place cannot go unnoticed.
  for (std::int32_t i = 0; i < words; ++i) data[i] = 0x9E3779B9u * static_cast<std::uint32_t>(i + 1);
  const MemoryAddress at{2, 1, 0x123};
  // Each recording starts from 0x7, because the lists contain the words read back and could not be
  // compared otherwise.
  sim::PokeRegister(20, 0x7);
  const Accesses one = Record([&] { board->Write(data.data(), const_cast<MemoryAddress&>(at), words * 4); });

  std::vector<std::int32_t> firsts;
  sim::PokeRegister(20, 0x7);
  const Accesses chunked = Record([&] {
    // The callback fills the chunk buffer with n words beginning at word first of the whole
    // transfer; the helper then sends them to the board.
    EXPECT_TRUE(WriteInChunks(*board, at, words, [&](std::uint32_t* chunk, std::int32_t first, std::int32_t n) {
      firsts.push_back(first);
      std::memcpy(chunk, data.data() + first, n * 4u);
    }));
  });
  // A hand-over for every chunk would make this list four times as long as the single Write's.
  EXPECT_EQ(chunked, one);
  EXPECT_EQ(firsts, (std::vector<std::int32_t>{0, kChunkWords, 2 * kChunkWords, 3 * kChunkWords}));

  std::vector<std::uint32_t> back(words, 0);
  sim::PokeRegister(20, 0x7);
  const Accesses read = Record([&] {
    EXPECT_TRUE(ReadInChunks(*board, at, words, [&](const std::uint32_t* chunk, std::int32_t first, std::int32_t n) {
      std::memcpy(back.data() + first, chunk, n * 4u);
    }));
  });
  // The hand-over does not depend on the direction of the transfer, so the list recorded for Write
  // also serves for reading.
  EXPECT_EQ(read, one);
  EXPECT_EQ(back, data);

  // Refused as Read refuses: its message, no access, no chunk.
  bool called = false;
  // Four words are left from this offset, 0x3FFFC, so a request for five is one too many.
  const MemoryAddress nearEnd{2, 1, kBankWords - 4};
  std::string out;
  const Accesses refused = Record([&] {
    out = Stdout([&] {
      EXPECT_FALSE(ReadInChunks(*board, nearEnd, 5, [&](const std::uint32_t*, std::int32_t, std::int32_t) { called = true; }));
    });
  });
  EXPECT_EQ(out, "Read: 5 words from offset 0x3fffc pass the end of the bank (0x40000 words); "
                 "nothing transferred.\n");
  EXPECT_TRUE(refused.empty());
  // The size is checked for the whole transfer before the first chunk, so the callback never sees
  // part of a refused one.
  EXPECT_FALSE(called);
}

TEST_F(MemoryTest, ReadWordOfARefusedAddressIsZero) {
  // Starting from 1 shows that the zero comes from ReadWord. A caller cannot tell it from a stored
  // zero by the value; only the printed message differs.
  std::uint32_t word = 1;
  EXPECT_EQ(Stdout([&] { word = board->ReadWord({1, 2, 0}); }), "Invalid memory:  PE=1 MEM=2\n");
  EXPECT_EQ(word, 0u);
}

}  // namespace
