// The board's life cycle: the bring-up, the destructor, the enable features, Initialize, the
// memory-window table, ids and direct register-word access.
#include <cmath>
#include <limits>

#include "clocks/clock_table.h"
#include "tests/test_support.h"

namespace {

using namespace testsupport;

// These constants are indices of 32-bit register words, as taken by the sim's PokeRegister and
// PeekRegister and by the R and W entries of an expected access list. Words 1, 17 to 19 and 22
// appear below as bare numbers.
constexpr int kEnable = 0;
constexpr int kConfDone = 6;
constexpr int kHdskEn = 16;
constexpr int kXnCtrl = 20;

constexpr const char* kBanner = "################  VUDOR-1 Release 1.9.10  ################\n";

class LifeCycleTest : public BoardTest {
 protected:
  // Builds a new board on a card reset to power-up after prepare() has set it up; returns the
  // register accesses of the construction.
  Accesses BuildRecorded(const std::function<void()>& prepare, std::string* out = nullptr,
                         std::string* err = nullptr) {
    // The old board goes before the card is reset, and prepare() runs after the reset, since a
    // reset would wipe the words it pokes.
    DropBoard();
    sim::Reset();
    prepare();
    Accesses got;
    std::string o, e;
    // Record is innermost, so only the constructor's own register accesses are collected, while
    // the two captures around it keep the board's stdout and stderr apart.
    o = Stdout([&] { e = Stderr([&] { got = Record([&] { board = std::make_unique<Vudor1Board>(); }); }); });
    if (out) *out = o;
    if (err) *err = e;
    return got;
  }
};

// From StopClocks to SetHandshake(7, 0, 0), with the words the card holds before: enable_status
// 0x01000A83 (bits0_1, bit7, bit9, bit11, bit24), xn_ctrl_reg 0x0009000F (clocks running, GSR and
// GTS of X0 set), hdsk_en 0x2A.
Accesses BringUpAccesses(bool x0Done) {
  // ResetFifos leaves 0x01000AC3, and Enable(0x2046) ORs in 0x438: 0xAC3 | 0x438 = 0xEFB. Feature
  // numbers are not bit positions: 0x2 sets bit 3, 0x4 bit 4, 0x2000 bit 5 and 0x40 bit 10.
  const std::uint32_t enabled = 0x01000EFB;  // after Enable(0x2046): bit3, bit4, bit5, bit10 on
  // StopClocks clears bits 0, 1 and 3 (mask 0xB) and keeps the rest, so 0x0009000F becomes
  // 0x00090004 with GSR and GTS of X0 still set. The first ResetFifos write equals the word read
  // because en_fifo (0x40) was already off; the write is made all the same.
  Accesses a = {
      R(kXnCtrl, 0x0009000F), W(kXnCtrl, 0x00090004),    // StopClocks
      R(kEnable, 0x01000A83), W(kEnable, 0x01000A83),    // ResetFifos: en_fifo off
      R(kEnable, 0x01000A83), W(kEnable, 0x01000AC3),    //             en_fifo on
      R(2, 0x46EF0A87),       R(3, 0x01090A1F),          // the interface revision
      R(kEnable, 0x01000AC3), W(kEnable, enabled),       // Enable(0x2046)
      R(kConfDone, x0Done ? 1u : 0u),                    // DONE of X0
  };
  // With DONE, Enable(0x8) rewrites a word that already has en_fifo on. Without it, Disable(0x8)
  // takes 0x40 away, giving 0x01000EBB.
  const std::uint32_t fifo = x0Done ? enabled : (enabled & ~0x40u);
  // The mask 0x184 covers bit 7, en_readback and en_config. Only bit 7 is set at this point, so
  // the word ends as 0x01000E7B with DONE and 0x01000E3B without. In the handshake part, words 17
  // to 19 are cleared before hdsk_en is written.
  const Accesses tail = {
      R(kEnable, enabled), W(kEnable, fifo),                     // Enable / Disable(0x8)
      R(kEnable, fifo),    W(kEnable, fifo & ~0x184u),           // Disable(0x1011)
      R(kHdskEn, 0x2A),    W(17, 0), W(18, 0), W(19, 0), W(kHdskEn, 0),  // SetHandshake(7, 0, 0)
  };
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

TEST_F(LifeCycleTest, BringUpMakesExactlyItsAccessesAndDecidesEnFifoOnX0Done) {
  for (bool x0Done : {false, true}) {
    SCOPED_TRACE(x0Done ? "X0 reports DONE" : "X0 does not report DONE");
    // The poked words are the starting values BringUpAccesses assumes; changing one here means
    // recomputing the list there.
    const Accesses got = BuildRecorded([&] {
      sim::SetRevisionWords(0x46EF0A87, 0x01090A1F);
      sim::PokeRegister(kEnable, 0x01000A83);
      sim::PokeRegister(kXnCtrl, 0x0009000F);
      sim::PokeRegister(kHdskEn, 0x2A);
      // Forcing DONE high makes the constructor see a configured X0 without a bitstream being
      // loaded.
      if (x0Done) sim::ForceDone(0, sim::Done::kStuckHigh);
    });
    // The whole list is compared, so an added, dropped or reordered access fails the test even
    // when the registers end up the same.
    EXPECT_EQ(got, BringUpAccesses(x0Done));
    EXPECT_EQ((sim::PeekRegister(kEnable) & 0x40) != 0, x0Done);
  }
}

TEST_F(LifeCycleTest, ConstructionPrintsItsMessagesInOrder) {
  std::string out, err;
  BuildRecorded([] {}, &out, &err);
  EXPECT_EQ(out, "In OpenBoard()\nDevice found, handle open.\nVudor1Board constructed!\n");
  // The banner goes to stderr and the progress messages to stdout, so the order between the two
  // streams is not checked.
  EXPECT_EQ(err, kBanner);
}

TEST_F(LifeCycleTest, ConstructionLeavesTheBoardInItsKnownState) {
  EXPECT_STREQ(BoardInternals(*board).configName, "[unconfigured]");
  EXPECT_EQ(BoardInternals(*board).boardNumber, 0);
  EXPECT_FALSE(BoardInternals(*board).hostHasMemory);
  EXPECT_EQ(board->GetInterruptCallback(), nullptr);
  EXPECT_EQ(board->currentFrequency, 0.0);
  EXPECT_EQ(board->requestedFrequency, 0.0);
  EXPECT_EQ(board->reportedSteps, 0);
  ASSERT_NE(board->GetInterfaceRevision(), nullptr);
  // 0xB selects bits 0, 1 and 3, the ones StopClocks clears. Bit 2 is left out because it stays
  // set while the clocks are stopped, as in 0x0000000F becoming 0x00000004.
  EXPECT_EQ(sim::PeekRegister(kXnCtrl) & 0xB, 0u);  // all three clocks stopped
  EXPECT_EQ(sim::ClockFrequency(), 0.0);            // the synthesizer untouched
  EXPECT_EQ(sim::OpenDeviceHandles(), 1);
}

// Each case pokes a starting word and expects one read and one write of enable_status, with the
// feature bits merged into the word read and all other bits kept.
TEST_F(LifeCycleTest, EnableAndDisableAreOneTransactionOfEnableStatus) {
  struct Case {
    const char* what;
    bool enable;
    std::int32_t features;
    std::uint32_t before, written;
  };
  // The feature argument is translated bit by bit. Enable(0x83) on 0x00000001 adds bit 2 for 0x1,
  // bit 3 for 0x2 and bit 11 for 0x80, giving 0x80D with bit 0 kept. The ten features fill bits 2
  // to 11, so -1 sets 0xFFC or clears down to 0xFFFFF003 and never reaches bits 0, 1 or 12 and up.
  const Case cases[] = {
      {"Enable(0) rewrites the word", true, 0, 0x01000A83, 0x01000A83},
      {"Enable(0x100) is no feature", true, 0x100, 0x01000A83, 0x01000A83},
      {"Enable(0x83): en_config, bit3, bit11", true, 0x83, 0x00000001, 0x0000080D},
      {"Disable(0x1011): bit7, en_readback, en_config", false, 0x1011, 0x01000FFF, 0x01000E7B},
      {"Enable(-1): every feature", true, -1, 0x00000000, 0x00000FFC},
      {"Disable(-1): every feature", false, -1, 0xFFFFFFFF, 0xFFFFF003},
      {"Enable(0x2000): bit5", true, 0x2000, 0, 0x20},
      {"Enable(0x20): bit9", true, 0x20, 0, 0x200},
      {"Enable(0x40): bit10", true, 0x40, 0, 0x400},
      {"Enable(0x8): en_fifo", true, 0x8, 0, 0x40},
      {"Enable(0x4): bit4", true, 0x4, 0, 0x10},
      {"Enable(0x1000): bit7", true, 0x1000, 0, 0x80},
      {"Enable(0x10): en_readback", true, 0x10, 0, 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The board must start from the word the card holds now, not from one it remembers, or the
    // cases would carry over into each other.
    sim::PokeRegister(kEnable, c.before);
    const Accesses got =
        Record([&] { c.enable ? board->Enable(c.features) : board->Disable(c.features); });
    EXPECT_EQ(got, (Accesses{R(kEnable, c.before), W(kEnable, c.written)}));
  }
}

TEST_F(LifeCycleTest, ResetFifosAndFeature1000AreWholeTransactions) {
  // Here en_fifo starts on, so the off write really changes the word: 0xC48 to 0xC08 and back. The
  // later checks build on the word left by the one before, with feature 0x1000 toggling bit 7
  // (0x80).
  sim::PokeRegister(kEnable, 0x00000C48);
  EXPECT_EQ(Record([&] { board->ResetFifos(); }),
            (Accesses{R(kEnable, 0xC48), W(kEnable, 0xC08), R(kEnable, 0xC08), W(kEnable, 0xC48)}));
  EXPECT_EQ(Record([&] { board->SetFeature1000(true); }),
            (Accesses{R(kEnable, 0xC48), W(kEnable, 0xCC8)}));
  EXPECT_EQ(Record([&] { board->SetFeature1000(false); }),
            (Accesses{R(kEnable, 0xCC8), W(kEnable, 0xC48)}));
}

// The text is the same whether or not a frequency is given, so it says nothing about the clocks
// having been started.
constexpr const char* kInitializeMessages =
    "Clocks and FIFOS enabled.\nGSR and GTS deasserted.\nHandshake lines tri-stated.\n";

// Initialize without a frequency, from xn_ctrl_reg 0x0000000F, hdsk_en 0 and enable_status 0.
Accesses InitializeWithoutClockAccesses() {
  // GSR is raised on all three PEs before the handshake, GTS and FIFO steps and dropped last, so
  // the PEs stay in reset while their surroundings change. The SetGTS write repeats the word read
  // because no GTS bit was set. The final 0x4 shows that the clocks, stopped at the start, are not
  // started again.
  return {
      R(kXnCtrl, 0x0000000F), W(kXnCtrl, 0x00000004),  // StopClocks
      R(kXnCtrl, 0x00000004), W(kXnCtrl, 0x00070004),  // SetGSR(7, true)
      R(kHdskEn, 0), W(17, 0), W(18, 0), W(19, 0), W(kHdskEn, 0),  // SetHandshake(7, 0, 0)
      R(kXnCtrl, 0x00070004), W(kXnCtrl, 0x00070004),  // SetGTS(7, false)
      R(kEnable, 0), W(kEnable, 0), R(kEnable, 0), W(kEnable, 0x40),  // ResetFifos
      R(kXnCtrl, 0x00070004), W(kXnCtrl, 0x00000004),  // SetGSR(7, false)
  };
}

TEST_F(LifeCycleTest, InitializeWithoutAPositiveFrequencyLeavesTheClocksAlone) {
  // NaN compares false with everything, so the check has to have the form "greater than zero"; a
  // test for "zero or less" would let NaN through to the synthesizer.
  for (double mhz : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                     -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(mhz);
    // Each pass leaves xn_ctrl_reg at 0x4 and enable_status at 0x40, so the starting words are
    // poked again for every frequency.
    sim::PokeRegister(kXnCtrl, 0x0000000F);
    sim::PokeRegister(kHdskEn, 0);
    sim::PokeRegister(kEnable, 0);
    Accesses got;
    EXPECT_EQ(Stdout([&] { got = Record([&] { board->Initialize(mhz); }); }), kInitializeMessages);
    EXPECT_EQ(got, InitializeWithoutClockAccesses());
    EXPECT_EQ(sim::ClockFrequency(), 0.0);
    EXPECT_EQ(board->currentFrequency, 0.0);
  }
}

// The same starting words and the same expected list as above tie the two entry points together: a
// step added to one has to show up in the other.
TEST_F(LifeCycleTest, InitializeNoClockIsInitializeWithZero) {
  sim::PokeRegister(kXnCtrl, 0x0000000F);
  sim::PokeRegister(kHdskEn, 0);
  sim::PokeRegister(kEnable, 0);
  Accesses got;
  EXPECT_EQ(Stdout([&] { got = Record([&] { board->InitializeNoClock(); }); }), kInitializeMessages);
  EXPECT_EQ(got, InitializeWithoutClockAccesses());
}

TEST_F(LifeCycleTest, InitializeWithAFrequencyProgramsTheSynthesizerAndRunsTheClocks) {
  sim::PokeRegister(kXnCtrl, 0x0000000F);
  sim::PokeRegister(kHdskEn, 0);
  sim::PokeRegister(kEnable, 0);
  Accesses got;
  EXPECT_EQ(Stdout([&] { got = Record([&] { board->Initialize(25.0); }); }), kInitializeMessages);
  EXPECT_EQ(sim::ClockFrequency(), 25.0);
  EXPECT_EQ(board->currentFrequency, 25.0);

  // Apart from the synthesizer's line and its delay reads, the sequence is the one without a
  // frequency with RunClocks after SetGSR(7, true).
  Accesses control;
  int synthWrites = 0, delayReads = 0;
  // The trace is split by register: word 22 takes the synthesizer's writes, word 1 gives the delay
  // reads, and whatever remains is the control sequence in its original order.
  for (const sim::Access& a : got) {
    if (a.index == 22) {
      EXPECT_TRUE(a.write);
      ++synthWrites;
    } else if (a.index == 1) {
      EXPECT_FALSE(a.write);
      ++delayReads;
    } else {
      control.push_back(a);
    }
  }
  EXPECT_EQ(synthWrites, 64);
  // 512 reads over 64 writes are eight delay reads for each write.
  EXPECT_EQ(delayReads, 512);
  // RunClocks sets bits 0 and 1 only, turning 0x00070004 into 0x00070007. It runs while GSR is
  // still raised, so the PEs are clocked in reset until the last write drops GSR.
  Accesses expected = {
      R(kXnCtrl, 0x0000000F), W(kXnCtrl, 0x00000004),  // StopClocks
      R(kXnCtrl, 0x00000004), W(kXnCtrl, 0x00070004),  // SetGSR(7, true), then the synthesizer
      R(kXnCtrl, 0x00070004), W(kXnCtrl, 0x00070007),  // RunClocks
      R(kHdskEn, 0), W(17, 0), W(18, 0), W(19, 0), W(kHdskEn, 0),
      R(kXnCtrl, 0x00070007), W(kXnCtrl, 0x00070007),  // SetGTS(7, false)
      R(kEnable, 0), W(kEnable, 0), R(kEnable, 0), W(kEnable, 0x40),
      R(kXnCtrl, 0x00070007), W(kXnCtrl, 0x00000007),  // SetGSR(7, false)
  };
  EXPECT_EQ(control, expected);
  // The synthesizer is programmed between SetGSR(7, true) and RunClocks.
  ASSERT_GE(got.size(), 5u);
  // StopClocks and SetGSR take the first four accesses, 0 to 3, so the synthesizer's first write
  // is number 4.
  EXPECT_EQ(got[4].index, 22);
  // Each of the 64 writes comes with eight reads, nine accesses in all, so programming fills 4 to
  // 579 and the read of RunClocks is number 580.
  EXPECT_EQ(got[4 + 64 * 9], R(kXnCtrl, 0x00070004));
}

TEST_F(LifeCycleTest, InitializeTurnsTheFifosOnWhateverX0Says) {
  // With X0 not configured the constructor left en_fifo off, which is what makes the change below
  // visible. Initialize switches it on through ResetFifos, which does not look at DONE.
  ASSERT_FALSE(sim::IsConfigured(0));
  EXPECT_EQ(sim::PeekRegister(kEnable) & 0x40, 0u);
  Stdout([&] { board->Initialize(0.0); });
  EXPECT_EQ(sim::PeekRegister(kEnable) & 0x40, 0x40u);
}

TEST_F(LifeCycleTest, MemoryWindowsLieOneMiBApart) {
  // Adding to the address as an integer keeps offsets in bytes; adding to the DeviceWord pointer
  // would scale them by the element size.
  auto at = [](DeviceWord* base, std::uint32_t offset) {
    return reinterpret_cast<std::uintptr_t>(base) + offset;
  };
  // The table is indexed by the one-bit PE code times four plus the bank, so PE 4 bank 3 is entry
  // 19 and PE 8 bank 1 is entry 33.
  auto entry = [&](int pe, int bank) {
    return reinterpret_cast<std::uintptr_t>(BoardInternals(*board).memoryWindows[pe * 4 + bank]);
  };
  DeviceWord* pe = BoardInternals(*board).peMemoryWindow;
  DeviceWord* ifw = BoardInternals(*board).ifMemoryWindow;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pe), reinterpret_cast<std::uintptr_t>(sim::PeMemory()));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ifw), reinterpret_cast<std::uintptr_t>(sim::IfMemory()));
  // A zero address marks a bank the PE does not have: PE 1 and PE 8 have two banks, PE 2 and PE 4
  // have four. The first MiB of the PE window belongs to no bank, which is why PE 1 starts at
  // 0x100000.
  const struct {
    int pe, bank;
    std::uintptr_t address;
  } table[] = {
      {1, 0, at(pe, 0x100000)}, {1, 1, at(pe, 0x200000)}, {1, 2, 0},  {1, 3, 0},
      {2, 0, at(pe, 0x300000)}, {2, 1, at(pe, 0x400000)}, {2, 2, at(pe, 0x500000)},
      {2, 3, at(pe, 0x600000)}, {4, 0, at(pe, 0x700000)}, {4, 1, at(pe, 0x800000)},
      {4, 2, at(pe, 0x900000)}, {4, 3, at(pe, 0xA00000)}, {8, 0, at(ifw, 0)},
      {8, 1, at(ifw, 0x100000)}, {8, 2, 0}, {8, 3, 0},
  };
  for (const auto& t : table) {
    EXPECT_EQ(entry(t.pe, t.bank), t.address) << "PE " << t.pe << " bank " << t.bank;
  }
  // The last bank ends inside the PE window.
  EXPECT_LE(at(pe, 0xA00000) + kBankBytes, at(pe, sim::kPeMemoryBytes));
}

TEST_F(LifeCycleTest, DestructorClosesTheDeviceWithoutTouchingRegisters) {
  Accesses got;
  EXPECT_EQ(Stdout([&] { got = Record([&] { board.reset(); }); }),
            "Closing board...\nBoard closed.\n");
  // Destruction does not stop the clocks or reset anything, so the card keeps the register state
  // the program left.
  EXPECT_EQ(got, Accesses{});
  EXPECT_EQ(sim::OpenDeviceHandles(), 0);
}

TEST_F(LifeCycleTest, BoardsWithoutAnIdTakeTheirIdsFromDefaultBoardId) {
  DropBoard();
  // Both counters are globals shared by every board in the process, so they are saved here and put
  // back at the end to keep other tests independent of this one.
  const std::int32_t savedCounter = boardIdCounter, savedDefault = defaultBoardId;
  boardIdCounter = 0;
  defaultBoardId = 0;
  // The -1 start values would show a GetId that stores nothing.
  std::int32_t first = -1, second = -1;
  Stdout([&] {
    Stderr([&] {
      { Vudor1Board a; a.GetId(first); }
      { Vudor1Board b(false); b.GetId(second); }
    });
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // The default id follows the last id handed out, while the counter already holds the next one:
  // after ids 0 and 1 they are 1 and 2.
  EXPECT_EQ(defaultBoardId, 1);
  EXPECT_EQ(boardIdCounter, 2);

  // A board given a nonzero id keeps it, and the counter is left alone.
  std::int32_t id = 7, got = -1;
  Stdout([&] {
    Stderr([&] {
      Vudor1Board c(id, 3);
      c.GetId(got);
      EXPECT_EQ(BoardInternals(c).boardNumber, 3);
    });
  });
  EXPECT_EQ(got, 7);
  // The caller's variable must come back unchanged, since a nonzero id is taken as given and not
  // replaced.
  EXPECT_EQ(id, 7);
  EXPECT_EQ(boardIdCounter, 2);
  // The checks above are EXPECTs, which carry on after a failure, so this restore is still
  // reached.
  boardIdCounter = savedCounter;
  defaultBoardId = savedDefault;
}

TEST_F(LifeCycleTest, RegisterWordsAreOneAccessEach) {
  // The write must not read the word first, unlike the feature and clock calls, which read and
  // then write.
  EXPECT_EQ(Record([&] { board->WriteRegisterWord(7, 0xDEADBEEF); }), (Accesses{W(7, 0xDEADBEEF)}));
  std::uint32_t got = 0;
  EXPECT_EQ(Record([&] { got = board->ReadRegisterWord(7); }), (Accesses{R(7, 0xDEADBEEF)}));
  EXPECT_EQ(got, 0xDEADBEEFu);
  // No register object is involved: xn_ctrl_reg's shadow stays as it was.
  const std::uint32_t shadow = BoardInternals(*board).xn_ctrl_reg.shadow;
  // Poking the card behind the board's back makes its word differ from the shadow, so the read
  // below can only get 0x00050000 from the card.
  sim::PokeRegister(kXnCtrl, 0x00050000);
  EXPECT_EQ(board->ReadRegisterWord(kXnCtrl), 0x00050000u);
  EXPECT_EQ(BoardInternals(*board).xn_ctrl_reg.shadow, shadow);
}

}  // namespace
