// GSR, GTS, the handshake lines, FIFO flags and tags, and PE names.
#include <cmath>

#include "tests/test_support.h"

namespace {

using namespace testsupport;

// Drives the board's control calls against a simulated card and compares the exact list of
// register reads and writes, the printed text and the return value. Several tests first poke a
// register with a known word and then make the call inside Record, so a stray access or a
// disturbed neighbouring field fails the comparison. Refused arguments must leave the list empty,
// except that SetHandshake reads its enable word before it looks at the PE mask.
constexpr int kXnCtrl = 20;
// Two bits per PE: X0 in bits 0-1, X1 in bits 2-3, X2 in bits 4-5. Registers 17, 18 and 19 hold
// the matching values.
constexpr int kHdskEn = 16;
// One hex digit per FIFO, with FIFO 0 lowest; the digit is 1 while the FIFO is empty and 2 while
// it is full.
constexpr int kFifoStatus = 31;

using ControlLinesTest = BoardTest;

TEST_F(ControlLinesTest, GsrAndGtsRefuseMasksOutsideSeven) {
  struct Case {
    bool gts;
    std::int32_t mask;
    const char* message;
  };
  // The low 16 bits of 0x10000 are all 0, so a mask cut to 16 bits would pass as the valid mask 0.
  const Case cases[] = {
      {false, 8, "GSR: invalid PE specifier '8'.\n"},
      {false, -1, "GSR: invalid PE specifier '-1'.\n"},
      {true, 15, "GTS: invalid PE specifier '15'.\n"},
      {true, 0x10000, "GTS: invalid PE specifier '65536'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Starts as true, the opposite of the expected answer, so the check cannot pass on the initial
    // value.
    bool result = true;
    Accesses got;
    const std::string out = Stdout([&] {
      got = Record([&] { result = c.gts ? board->SetGTS(c.mask, true) : board->SetGSR(c.mask, true); });
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(out, c.message);
    EXPECT_EQ(got, Accesses{});
  }
}

// One read and one write of xn_ctrl_reg; fields outside the mask keep what was read.
TEST_F(ControlLinesTest, GsrAndGtsAreOneReadModifyWrite) {
  struct Case {
    const char* what;
    bool gts;
    std::int32_t mask;
    bool level;
    std::uint32_t before, written;
  };
  // GSR sits in bits 16-18 and GTS in bits 19-21, X0 lowest in each. For GTS 5 on, bits 19 and 21
  // are set: 0x00020003 becomes 0x002A0003, and X1's GSR in bit 17 is kept. Mask 0 selects
  // nothing, yet the word is still written back.
  const Case cases[] = {
      {"GSR 7 on", false, 7, true, 0x0000000F, 0x0007000F},
      {"GSR X1 off", false, 2, false, 0x003F000B, 0x003D000B},
      {"GSR 0 rewrites", false, 0, true, 0x00A5000B, 0x00A5000B},
      {"GTS 5 on, X1 stays off", true, 5, true, 0x00020003, 0x002A0003},
      {"GTS 5 on, X1 stays on", true, 5, true, 0x00100003, 0x00380003},
      {"GTS 7 off", true, 7, false, 0x003F000F, 0x0007000F},
      {"GTS X0 off keeps GSR", true, 1, false, 0x000F0004, 0x00070004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::PokeRegister(kXnCtrl, c.before);
    bool result = false;
    const Accesses got = Record([&] {
      result = c.gts ? board->SetGTS(c.mask, c.level) : board->SetGSR(c.mask, c.level);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(got, (Accesses{R(kXnCtrl, c.before), W(kXnCtrl, c.written)}));
  }
}

TEST_F(ControlLinesTest, PulseResetAssertsThenReleases) {
  // Bit 19, X0's GTS, is set beforehand to show that the pulse changes GSR alone.
  sim::PokeRegister(kXnCtrl, 0x00080003);
  bool result = false;
  // Two full read-modify-write passes: the second read must see the 0x000F0003 that the first pass
  // wrote, and clearing bits 16-18 then restores the starting word.
  EXPECT_EQ(Record([&] { result = board->PulseReset(7); }),
            (Accesses{R(kXnCtrl, 0x00080003), W(kXnCtrl, 0x000F0003), R(kXnCtrl, 0x000F0003),
                      W(kXnCtrl, 0x00080003)}));
  EXPECT_TRUE(result);
}

TEST_F(ControlLinesTest, ResetDrivesGsrToTheLevel) {
  sim::PokeRegister(kXnCtrl, 0x4);
  // Level 2 counts as on because it is not zero: bits 16 and 17 are both set for mask 3, and the
  // number 2 itself is not stored.
  EXPECT_EQ(Record([&] { EXPECT_TRUE(board->Reset(3, 2)); }),
            (Accesses{R(kXnCtrl, 0x4), W(kXnCtrl, 0x00030004)}));
  // Carries on from the word the first call left. Level 0 clears bit 16 only, so X1's bit 17 stays
  // set.
  EXPECT_EQ(Record([&] { EXPECT_TRUE(board->Reset(1, 0)); }),
            (Accesses{R(kXnCtrl, 0x00030004), W(kXnCtrl, 0x00020004)}));
}

TEST_F(ControlLinesTest, ResetAndPulseResetReportAnInvalidMaskButSucceed) {
  bool reset = false, pulse = false;
  Accesses got;
  EXPECT_EQ(Stdout([&] { got = Record([&] { reset = board->Reset(9, 1); }); }),
            "GSR: invalid PE specifier '9'.\n");
  // The return value does not tell a caller that the mask was refused; only the printed line does.
  EXPECT_TRUE(reset);
  EXPECT_EQ(got, Accesses{});
  // The refusal is printed twice because the asserting and the releasing step each have the mask
  // checked, and the first refusal does not stop the second.
  EXPECT_EQ(Stdout([&] { got = Record([&] { pulse = board->PulseReset(8); }); }),
            "GSR: invalid PE specifier '8'.\nGSR: invalid PE specifier '8'.\n");
  EXPECT_TRUE(pulse);
  EXPECT_EQ(got, Accesses{});
}

TEST_F(ControlLinesTest, SetHandshakeRefusals) {
  struct Case {
    std::int32_t pe;
    std::uint32_t mask, value;
    const char* message;
    Accesses accesses;
  };
  sim::PokeRegister(kHdskEn, 0x15);
  // Mask and value may each be 0 to 3 and are checked in that order before the PE: with mask 4 and
  // value 5 only the mask is reported.
  const Case cases[] = {
      {7, 4, 0, "SetHandshake:  Invalid handshake mask value '4'\n", {}},
      {7, 0, 5, "SetHandshake:  Invalid handshake value '5'\n", {}},
      {7, 4, 5, "SetHandshake:  Invalid handshake mask value '4'\n", {}},
      // The PE mask is checked after hdsk_en is loaded: one read, no write.
      {9, 0, 0, "SetHandshake: invalid PE specifier '9'.\n", {R(kHdskEn, 0x15)}},
      {-1, 3, 3, "SetHandshake: invalid PE specifier '-1'.\n", {R(kHdskEn, 0x15)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Accesses got;
    EXPECT_EQ(Stdout([&] { got = Record([&] { board->SetHandshake(c.pe, c.mask, c.value); }); }),
              c.message);
    EXPECT_EQ(got, c.accesses);
  }
}

// The value registers of the selected PEs first, X0 first, then one write of hdsk_en.
TEST_F(ControlLinesTest, SetHandshakeWritesValuesThenTheEnableWord) {
  struct Case {
    const char* what;
    std::int32_t pe;
    std::uint32_t mask, value;
    std::uint32_t enableBefore;
    Accesses accesses;
  };
  // The mask replaces both enable bits of each selected PE instead of being ORed in. For X2 and X0
  // with mask 1, 0x3F (11 11 11) becomes 0x1D (01 11 01). A mask of 0 still writes the value
  // registers.
  const Case cases[] = {
      {"X1 only", 2, 3, 1, 0x39, {R(kHdskEn, 0x39), W(18, 1), W(kHdskEn, 0x3D)}},
      {"all three", 7, 2, 3, 0x00,
       {R(kHdskEn, 0), W(17, 3), W(18, 3), W(19, 3), W(kHdskEn, 0x2A)}},
      {"X2 and X0", 5, 1, 2, 0x3F, {R(kHdskEn, 0x3F), W(17, 2), W(19, 2), W(kHdskEn, 0x1D)}},
      {"none: rewrites the word", 0, 3, 3, 0x15, {R(kHdskEn, 0x15), W(kHdskEn, 0x15)}},
      {"tri-state all", 7, 0, 0, 0x3F, {R(kHdskEn, 0x3F), W(17, 0), W(18, 0), W(19, 0), W(kHdskEn, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::PokeRegister(kHdskEn, c.enableBefore);
    std::string out;
    const Accesses got = Record([&] { out = Stdout([&] { board->SetHandshake(c.pe, c.mask, c.value); }); });
    EXPECT_EQ(got, c.accesses);
    EXPECT_EQ(out, "");
  }
}

TEST_F(ControlLinesTest, GetHandshakeReadsOneRegisterOfOnePe) {
  // A different mask for each PE makes a mixed-up field visible: 1, 2 shifted left by 2 and 3
  // shifted left by 4 combine to 0x39.
  board->SetHandshake(1, 1, 0);
  board->SetHandshake(2, 2, 2);
  board->SetHandshake(4, 3, 3);
  std::uint32_t got = 9;
  EXPECT_EQ(Record([&] { got = board->GetHandshakeMask(2); }), (Accesses{R(kHdskEn, 0x39)}));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(board->GetHandshakeMask(1), 1u);
  EXPECT_EQ(board->GetHandshakeMask(4), 3u);
  EXPECT_EQ(Record([&] { got = board->GetHandshakeValue(4); }), (Accesses{R(19, 3)}));
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(board->GetHandshakeValue(2), 2u);

  // Combined masks such as 3 are refused as well, since a getter returns the two bits of a single
  // PE.
  for (std::int32_t pe : {0, 3, 5, 7, 8, -1}) {
    SCOPED_TRACE(pe);
    const std::string message = "GetHandshake:  Invalid PE specifier '" + std::to_string(pe) + "'\n";
    Accesses accesses;
    // 9 does not fit in two bits, so it cannot be mistaken for a real answer, and the 0 checked
    // below must come from the call.
    std::uint32_t mask = 9, value = 9;
    EXPECT_EQ(Stdout([&] { accesses = Record([&] { mask = board->GetHandshakeMask(pe); }); }), message);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(accesses, Accesses{});
    EXPECT_EQ(Stdout([&] { accesses = Record([&] { value = board->GetHandshakeValue(pe); }); }), message);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(accesses, Accesses{});
  }
}

// An enabled line reads what the host drives, a tri-stated one what the PE drives.
TEST_F(ControlLinesTest, HandshakeLinesReadHostOrPeByEnable) {
  struct Case {
    const char* what;
    std::uint32_t enable, host, pe, read;
  };
  // Each line is chosen on its own: read = (host & enable) | (pe & ~enable). With enable 1, host 0
  // and PE 3, the low line gives 0 and the high line gives 1, so 2 is read.
  const Case cases[] = {
      {"tri-stated: the PE's value", 0, 0, 2, 2},
      {"both enabled: the host's value", 3, 1, 2, 1},
      {"low line enabled", 1, 0, 3, 2},
      {"high line enabled", 2, 2, 1, 3},
  };
  for (int peNumber = 0; peNumber < 3; ++peNumber) {
    // The simulator counts PEs from 0 while the board takes a one-bit mask, so PE number 2 becomes
    // mask 4 for X2.
    const std::int32_t pe = 1 << peNumber;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(PeName(pe)) + ": " + c.what);
      // Tri-states the lines of all three PEs, so that nothing enabled by the previous case or PE
      // carries over.
      board->SetHandshake(kPeAll, 0, 0);
      sim::SetPeHandshake(peNumber, c.pe);
      board->SetHandshake(pe, c.enable, c.host);
      EXPECT_EQ(board->GetHandshakeValue(pe), c.read);
      EXPECT_EQ(board->GetHandshakeMask(pe), c.enable);
    }
    sim::SetPeHandshake(peNumber, 0);
  }
}

TEST_F(ControlLinesTest, FifoFlagsAreOneReadEachWithTheFifosOwnBits) {
  bool empty = false, full = true;
  // Both flags sit in the same word, yet each call reads it afresh, so two reads are expected.
  EXPECT_EQ(Record([&] {
              empty = board->IsFifoEmpty(5);
              full = board->IsFifoFull(5);
            }),
            (Accesses{R(kFifoStatus, 0x11111111), R(kFifoStatus, 0x11111111)}));
  EXPECT_TRUE(empty);
  EXPECT_FALSE(full);

  // Fill one FIFO at a time through its data port: only its own flags change.
  board->Enable(kFeatureFifo);
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    // FIFO n has its data words at 33 + 4n and 32 + 4n, so FIFO 7 uses 61 and 60. The two writes
    // together make one item.
    board->WriteRegisterWord(33 + 4 * n, 0x1000 + n);
    board->WriteRegisterWord(32 + 4 * n, 0x2000 + n);
    for (int m = 0; m < 8; ++m) {
      SCOPED_TRACE(m);
      EXPECT_EQ(board->IsFifoFull(m), m == n);
      EXPECT_EQ(board->IsFifoEmpty(m), m != n);
    }
    // Takes the item out again; otherwise FIFOs filled in earlier rounds would still report full
    // and break the m == n comparison.
    board->ReadRegisterWord(33 + 4 * n);
    board->ReadRegisterWord(32 + 4 * n);
    EXPECT_TRUE(board->IsFifoEmpty(n));
  }
}

TEST_F(ControlLinesTest, FifoFlagsRefuseNumbersOutsideZeroToSeven) {
  const struct {
    const char* name;
    bool (BoardCore::*flag)(std::int32_t);
  } operations[] = {{"IsFifoEmpty", &BoardCore::IsFifoEmpty}, {"IsFifoFull", &BoardCore::IsFifoFull}};
  for (const auto& op : operations) {
    for (std::int32_t n : {8, -1, 100}) {
      SCOPED_TRACE(std::string(op.name) + " " + std::to_string(n));
      bool flag = true;
      Accesses got;
      // The ->* operator needs a plain pointer on its left, hence get().
      EXPECT_EQ(Stdout([&] { got = Record([&] { flag = (board.get()->*op.flag)(n); }); }),
                std::string(op.name) + ": invalid FIFO specifier '" + std::to_string(n) + "'.\n");
      EXPECT_FALSE(flag);
      EXPECT_EQ(got, Accesses{});
    }
  }
}

TEST_F(ControlLinesTest, FifoTagsRefuseNumbersOutsideZeroToSeven) {
  for (std::int32_t n : {8, -1, 100}) {
    SCOPED_TRACE(n);
    const std::string message = "ReadFifoTag: invalid FIFO specifier '" + std::to_string(n) + "'.\n";
    std::uint32_t tag = 9;
    Accesses got;
    EXPECT_EQ(Stdout([&] { got = Record([&] { tag = board->ReadFifoTag(n); }); }), message);
    EXPECT_EQ(tag, 0u);
    EXPECT_EQ(got, Accesses{});
    // The write names ReadFifoTag too.
    EXPECT_EQ(Stdout([&] { got = Record([&] { board->WriteFifoTag(n, 5); }); }), message);
    EXPECT_EQ(got, Accesses{});
  }
}

TEST_F(ControlLinesTest, FifoTagsKeepFourBitsInTheirOwnWord) {
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    const int word = 34 + 4 * n;
    // Only the low four bits reach the card: for n = 3 the call gets 0x13 and writes 3.
    EXPECT_EQ(Record([&] { board->WriteFifoTag(n, 0x10 + n); }), (Accesses{W(word, n)}));
    EXPECT_EQ(Record([&] { EXPECT_EQ(board->ReadFifoTag(n), static_cast<std::uint32_t>(n)); }),
              (Accesses{R(word, n)}));
  }
  // FIFO 2's tag word is 34 + 8 = 42. 0x1F loses bit 4 and becomes 0xF, and the neighbouring tag
  // of FIFO 3 must stay 3.
  EXPECT_EQ(Record([&] { board->WriteFifoTag(2, 0x1F); }), (Accesses{W(42, 0xF)}));
  EXPECT_EQ(board->ReadFifoTag(2), 0xFu);
  EXPECT_EQ(board->ReadFifoTag(3), 3u);
}

TEST(PeName, NamesEveryMask) {
  // Mask 8 stands for IF only on its own; together with a PE bit, as in 9, it is invalid. Combined
  // names list the highest PE first.
  const struct {
    std::int32_t mask;
    const char* name;
  } names[] = {
      {1, "X0"},         {2, "X1"},         {3, "X1 / X0"},      {4, "X2"},
      {5, "X2 / X0"},    {6, "X2 / X1"},    {7, "X2 / X1 / X0"}, {8, "IF"},
      {0, "INVALID_PE"}, {9, "INVALID_PE"}, {-1, "INVALID_PE"},  {16, "INVALID_PE"},
  };
  for (const auto& n : names) EXPECT_STREQ(PeName(n.mask), n.name) << n.mask;
}

}  // namespace
