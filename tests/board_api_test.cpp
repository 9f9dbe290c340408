// The board interface's root: ids, the status record, NullBoard's answers.
#include <cstring>

#include "tests/test_support.h"

namespace {

TEST(BoardApi, IdsComeFromTheCounterOnlyForVariablesHoldingZero) {
  const std::int32_t counterBefore = boardIdCounter;
  std::int32_t id = 0;
  NullBoard a(id);
  EXPECT_EQ(id, counterBefore);
  NullBoard b(id);  // id now holds counterBefore, which is 0 only the first time
  std::int32_t got = -1;
  a.GetId(got);
  EXPECT_EQ(got, counterBefore);

  std::int32_t seven = 7;
  const std::int32_t counter = boardIdCounter;
  NullBoard c(seven);
  c.GetId(got);
  EXPECT_EQ(got, 7);
  EXPECT_EQ(seven, 7);
  EXPECT_EQ(boardIdCounter, counter);
}

TEST(BoardApi, StatusRecordTakesItsThreeStates) {
  std::int32_t id = 3;
  NullBoard board(id);
  ApiStatus s;
  board.GetStatus(s);
  EXPECT_EQ(s.code, 1);
  EXPECT_STREQ(s.text, "[no operations have occurred]");

  EXPECT_FALSE(board.SetError(5));
  board.GetStatus(s);
  EXPECT_EQ(s.code, 5);
  EXPECT_EQ(s.kind, 2);
  EXPECT_STREQ(s.text, "Generic [need an error lookup table!]");

  EXPECT_TRUE(board.SetSuccess());
  board.GetStatus(s);
  EXPECT_EQ(s.code, 1);
  EXPECT_EQ(s.kind, 0);
  EXPECT_STREQ(s.text, "Success");
}

TEST(BoardApi, NullBoardSucceedsAtEverythingButDequeue) {
  std::int32_t id = 1;
  NullBoard board(id);
  MemoryAddress address{1, 0, 0};
  Bitstream bitstream{};
  ClockSpec clock{1.0, 0};
  std::uint32_t buffer[2] = {};
  EXPECT_TRUE(board.Read(buffer, address, 8));
  EXPECT_TRUE(board.Write(buffer, address, 8));
  EXPECT_TRUE(board.Reset(1, 1));
  EXPECT_TRUE(board.PulseReset(1));
  EXPECT_TRUE(board.Reserved6(0, 0));
  EXPECT_TRUE(board.Reserved7(0, 0, 0));
  EXPECT_TRUE(board.Reserved8(0, 0));
  EXPECT_TRUE(board.Reserved9(0, 0, 0, 0));
  EXPECT_TRUE(board.Configure(bitstream));
  EXPECT_TRUE(board.Readback(0));
  EXPECT_TRUE(board.SetClock(clock));
  EXPECT_TRUE(board.GetClock(clock));
  EXPECT_TRUE(board.RunClocks());
  EXPECT_TRUE(board.Enqueue(buffer, 8, 0));
  EXPECT_FALSE(board.Dequeue(buffer, 8, 0));
  std::int32_t got = 0;
  EXPECT_TRUE(board.GetId(got));
  EXPECT_EQ(got, 1);
}

}  // namespace
