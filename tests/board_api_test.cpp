// The board interface's root: ids, the status record, NullBoard's answers, the slots.
#include <cstddef>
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

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The entry of a virtual operation in the table. Under the Itanium C++ ABI (GCC and Clang, on
// Linux and MinGW alike) a pointer to a virtual member function holds 1 + the entry's offset in
// bytes; the virtual destructor takes two entries, the complete and the deleting one.
template <class C, class F>
std::ptrdiff_t TableEntry(F C::*operation) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adjustment;
  } representation;
  static_assert(sizeof operation == sizeof representation, "an Itanium pointer to member function");
  std::memcpy(&representation, &operation, sizeof representation);
  return static_cast<std::ptrdiff_t>((representation.ptr - 1) / sizeof(void*));
}

// Code built against the board classes calls an operation through its slot: moving one, or
// dropping a reserved one, would send those calls elsewhere.
TEST(BoardApi, EveryVirtualOperationKeepsItsSlot) {
  const struct {
    int slot;
    std::ptrdiff_t entry;
  } slots[] = {
      {0, TableEntry(&BoardApi::SetError)},        {1, TableEntry(&BoardApi::SetSuccess)},
      {2, TableEntry(&BoardApi::Read)},            {3, TableEntry(&BoardApi::Write)},
      {4, TableEntry(&BoardApi::Reset)},           {5, TableEntry(&BoardApi::PulseReset)},
      {6, TableEntry(&BoardApi::Reserved6)},       {7, TableEntry(&BoardApi::Reserved7)},
      {8, TableEntry(&BoardApi::Reserved8)},       {9, TableEntry(&BoardApi::Reserved9)},
      {10, TableEntry(&BoardApi::Configure)},      {11, TableEntry(&BoardApi::Readback)},
      {12, TableEntry(&BoardApi::SetClock)},       {13, TableEntry(&BoardApi::GetClock)},
      {14, TableEntry(&BoardApi::RunClocks)},      {15, TableEntry(&BoardApi::Enqueue)},
      {16, TableEntry(&BoardApi::Dequeue)},        {17, TableEntry(&BoardApi::GetId)},
      {19, TableEntry(&BoardCore::Enable)},        {20, TableEntry(&BoardCore::Disable)},
      {21, TableEntry(&BoardCore::Initialize)},    {22, TableEntry(&BoardCore::ConfigureBoard)},
      {23, TableEntry(&BoardCore::EnableInterrupts)}, {24, TableEntry(&BoardCore::EnqueueNoWait)},
      {25, TableEntry(&BoardCore::DequeueNoWait)}, {26, TableEntry(&BoardCore::Sleep)},
      {27, TableEntry(&BoardCore::BusDelay)},      {28, TableEntry(&BoardCore::Open)},
      {29, TableEntry(&BoardCore::CloseBoard)},
  };
  for (const auto& s : slots) {
    EXPECT_EQ(s.entry, s.slot < 18 ? s.slot : s.slot + 1) << "slot " << s.slot;
  }
}
#endif

}  // namespace
