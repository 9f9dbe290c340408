// FIFO transfers: refusals, the order of the two data words, the flag reads of the waiting
// forms, and the simulated one-deep loop-back FIFOs behind them.
#include <cstdio>

#include "tests/test_support.h"

namespace {

using testsupport::Accesses;
using testsupport::R;
using testsupport::Record;
using testsupport::Stdout;
using testsupport::W;

// Runs the board's four transfer calls against simulated FIFOs and checks result, printed text and
// register traffic together. Run picks the call from an Op, so one table can mix all four forms.
// FIFO n has its data words at registers 33 + 4n and 32 + 4n, and register 31 holds one hex digit
// per FIFO, 1 for empty and 2 for full. A test that needs an item to stay in a FIFO must call
// EnableFifos first, because the fixture starts with the FIFOs disabled.
enum class Op { kEnqueue, kEnqueueNoWait, kDequeue, kDequeueNoWait };

class FifoTest : public testsupport::BoardTest {
 protected:
  struct Transfer {
    bool result = false;
    std::string out;
    Accesses accesses;
  };

  // The length is in bytes, so a transfer that goes ahead uses bytes / 4 words of items. Recording
  // is nested inside the output capture, so one call yields both.
  Transfer Run(Op op, std::uint32_t* items, std::int32_t bytes, std::int32_t fifo) {
    Transfer t;
    t.out = Stdout([&] {
      t.accesses = Record([&] {
        switch (op) {
          case Op::kEnqueue: t.result = board->Enqueue(items, bytes, fifo); break;
          case Op::kEnqueueNoWait: t.result = board->EnqueueNoWait(items, bytes, fifo); break;
          case Op::kDequeue: t.result = board->Dequeue(items, bytes, fifo); break;
          case Op::kDequeueNoWait: t.result = board->DequeueNoWait(items, bytes, fifo); break;
        }
      });
    });
    return t;
  }

  // X0 holds no configuration, so the board came up with en_fifo low.
  void EnableFifos() { Stdout([&] { board->Enable(kFeatureFifo); }); }
  void DisableFifos() { Stdout([&] { board->Disable(kFeatureFifo); }); }
  std::uint32_t Status() { return board->ReadRegisterWord(31); }

  // Four words make two 64-bit items, enough for the 16-byte transfers below.
  std::uint32_t items[4] = {0xA0, 0xA1, 0xA2, 0xA3};
};

TEST_F(FifoTest, BadCountsAndFifosAreRefusedAndEmptyRequestsDoNothing) {
  const std::string kCount = "  Invalid byte-count: '%d'.  VUDOR1 FIFO paths are \n"
                             "64-bits, therefore your byte-count must be a multiple of '8'.\n";
  struct Case {
    Op op;
    std::int32_t bytes, fifo;
    bool result;
    std::string out;
  };
  // The count is checked first, then the FIFO number, and only then is an empty request let
  // through: 0 bytes for FIFO 9 fails, while -8 is a multiple of 8 and succeeds without doing
  // anything. The no-wait forms print under the plain names.
  const Case cases[] = {
      {Op::kEnqueue, 12, 0, false, "Enqueue:" + kCount},
      {Op::kDequeueNoWait, 12, 0, false, "Dequeue:" + kCount},
      {Op::kEnqueueNoWait, -4, 0, false, "Enqueue:" + kCount},
      {Op::kEnqueue, 12, 9, false, "Enqueue:" + kCount},  // the count is checked first
      {Op::kDequeueNoWait, 8, 8, false, "Dequeue: invalid FIFO specifier '8'.\n"},
      {Op::kDequeue, 8, -1, false, "Dequeue: invalid FIFO specifier '-1'.\n"},
      {Op::kEnqueueNoWait, 0, 9, false, "Enqueue: invalid FIFO specifier '9'.\n"},
      {Op::kEnqueue, 0, 3, true, ""},
      {Op::kEnqueueNoWait, -8, 3, true, ""},
      {Op::kDequeue, -8, 3, true, ""},
      {Op::kDequeueNoWait, 0, 7, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " " << c.bytes << " " << c.fifo);
    char expected[256];
    // The table text is itself the format. Texts without %d ignore the extra argument.
    std::snprintf(expected, sizeof expected, c.out.c_str(), c.bytes);
    const Transfer t = Run(c.op, items, c.bytes, c.fifo);
    EXPECT_EQ(t.result, c.result);
    EXPECT_EQ(t.out, expected);
    EXPECT_TRUE(t.accesses.empty());
  }
}

TEST_F(FifoTest, EachItemWritesTheWordAt33BeforeTheWordAt32) {
  // The FIFOs are still disabled here, but the writes are recorded all the same. FIFO 5 has its
  // words at 33 + 20 = 53 and 52.
  const Transfer t = Run(Op::kEnqueueNoWait, items, 16, 5);
  EXPECT_TRUE(t.result);
  EXPECT_EQ(t.accesses, (Accesses{W(53, 0xA0), W(52, 0xA1), W(53, 0xA2), W(52, 0xA3)}));
}

TEST_F(FifoTest, EachItemReadsTheWordAt33BeforeTheWordAt32) {
  EnableFifos();
  std::uint32_t item[2] = {0x11111111, 0x22222222};
  // Stops the test on failure, since a dequeue from an empty FIFO would read all ones instead of
  // this item.
  ASSERT_TRUE(Run(Op::kEnqueueNoWait, item, 8, 0).result);

  std::uint32_t got[2] = {};
  const Transfer t = Run(Op::kDequeueNoWait, got, 8, 0);
  EXPECT_TRUE(t.result);
  EXPECT_EQ(t.accesses, (Accesses{R(33, 0x11111111), R(32, 0x22222222)}));
  EXPECT_EQ(got[0], 0x11111111u);
  EXPECT_EQ(got[1], 0x22222222u);
}

TEST_F(FifoTest, WaitingFormsReadTheFlagBeforeEveryItem) {
  EnableFifos();
  // One item only: the FIFO holds no more, and nothing here would drain it to make room for a
  // second.
  Transfer t = Run(Op::kEnqueue, items, 8, 2);
  EXPECT_TRUE(t.result);
  EXPECT_EQ(t.accesses, (Accesses{R(31, 0x11111111), W(41, 0xA0), W(40, 0xA1)}));

  std::uint32_t got[2] = {};
  t = Run(Op::kDequeue, got, 8, 2);
  EXPECT_TRUE(t.result);
  // The third digit from the right belongs to FIFO 2 and is now 2, so an item is there and the
  // dequeue can go ahead.
  EXPECT_EQ(t.accesses, (Accesses{R(31, 0x11111211), R(41, 0xA0), R(40, 0xA1)}));

  // With en_fifo low the FIFOs stay empty, never full, so two items go without waiting.
  DisableFifos();
  t = Run(Op::kEnqueue, items, 16, 6);
  EXPECT_TRUE(t.result);
  EXPECT_EQ(t.accesses, (Accesses{R(31, 0x11111111), W(57, 0xA0), W(56, 0xA1), R(31, 0x11111111),
                                  W(57, 0xA2), W(56, 0xA3)}));
}

TEST_F(FifoTest, SimulatedFifosHoldOneItem) {
  EnableFifos();
  EXPECT_EQ(Status(), 0x11111111u);

  std::uint32_t first[2] = {0x01234567, 0x89ABCDEF};
  std::uint32_t second[2] = {0x0BADF00D, 0xFEEDFACE};
  // The no-wait form does not read the flags, so the second pair below is written to a full FIFO
  // and must not replace the first.
  Run(Op::kEnqueueNoWait, first, 8, 3);
  EXPECT_EQ(Status(), 0x11112111u);
  EXPECT_TRUE(board->IsFifoFull(3));
  EXPECT_FALSE(board->IsFifoEmpty(3));
  Run(Op::kEnqueueNoWait, second, 8, 3);  // dropped: the FIFO is full

  std::uint32_t got[2] = {};
  Run(Op::kDequeueNoWait, got, 8, 3);
  EXPECT_EQ(got[0], first[0]);
  EXPECT_EQ(got[1], first[1]);
  EXPECT_EQ(Status(), 0x11111111u);

  Run(Op::kDequeueNoWait, got, 8, 3);  // empty: all ones
  EXPECT_EQ(got[0], 0xFFFFFFFFu);
  EXPECT_EQ(got[1], 0xFFFFFFFFu);
}

TEST_F(FifoTest, SimulatedFifosAreHeldEmptyWhileDisabled) {
  std::uint32_t item[2] = {5, 6};
  Run(Op::kEnqueueNoWait, item, 8, 7);  // en_fifo low: dropped
  EXPECT_TRUE(board->IsFifoEmpty(7));

  EnableFifos();
  EXPECT_TRUE(board->IsFifoEmpty(7));
  // The same item is accepted once the FIFOs are enabled, so its earlier loss came from en_fifo
  // being low.
  Run(Op::kEnqueueNoWait, item, 8, 7);
  EXPECT_TRUE(board->IsFifoFull(7));
  DisableFifos();
  EXPECT_TRUE(board->IsFifoEmpty(7));
  EnableFifos();
  EXPECT_TRUE(board->IsFifoEmpty(7));  // the item is gone for good
}

// ResetFifos switches en_fifo off and on with no FIFO access between: the item must go all the
// same.
TEST_F(FifoTest, ResettingTheFifosEmptiesThem) {
  EnableFifos();
  std::uint32_t item[2] = {5, 6};
  Run(Op::kEnqueueNoWait, item, 8, 3);
  // Without this check, the emptiness tested below could just mean that the item never arrived.
  ASSERT_TRUE(board->IsFifoFull(3));
  Stdout([&] { board->ResetFifos(); });
  EXPECT_TRUE(board->IsFifoEmpty(3));
  EXPECT_FALSE(board->IsFifoFull(3));
}

TEST_F(FifoTest, SimulatedTagsHoldFourBits) {
  // Writes the registers directly, because WriteFifoTag already cuts the value to four bits and
  // would hide whether the simulator does. For n = 7 the word is 0xABCDEF0A and must read back as
  // 0xA.
  for (int n = 0; n < 8; ++n) board->WriteRegisterWord(34 + 4 * n, 0xABCDEF00u | static_cast<std::uint32_t>(n + 3));
  // Reads only after all eight writes, so a write that landed in another FIFO's tag would show.
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(board->ReadRegisterWord(34 + 4 * n), static_cast<std::uint32_t>((n + 3) & 0xF)) << n;
  }
}

}  // namespace
