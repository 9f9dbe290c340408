// Opening and closing the board through the driver, and the process exit when it cannot open.
//
// A failing open ends the process, so those cases run as death tests. The child's standard
// error is matched whole; its standard output goes to a file that the parent reads afterwards,
// so that every message is checked on its own stream.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/test_support.h"

namespace {

using namespace testsupport;

constexpr const char* kBanner = "################  VUDOR-1 Release 1.9.10  ################\n";
constexpr const char* kOpened = "In OpenBoard()\nDevice found, handle open.\n";
constexpr const char* kMultipleHandles =
    "* WARNING *  Multiple VUDOR1 handles are currently open; you probably have\n"
    "* WARNING *  another process that is currently accessing the board.\n";
constexpr const char* kExclusivelyLocked =
    "* ERROR *  Cannot open the board; another process has an exclusive lock.  Exiting.\n";
constexpr const char* kSoleAccess =
    "\n* ERROR *  Unable to lock VUDOR1 board for sole access.  (SHOULDN'T GET HERE?]  Exiting.\n";

::testing::Matcher<const std::string&> Exactly(const std::string& text) { return text; }

// The file the death tests' children write their standard output to. The test process names it
// and leaves the name in its environment, where the children it starts find it.
const std::string& ChildStdoutPath() {
  static const std::string path = [] {
    const char* const kVariable = "VUDOR1_TEST_CHILD_STDOUT";
    if (const char* inherited = std::getenv(kVariable)) return std::string(inherited);
    std::random_device random;
    const std::string named = ::testing::TempDir() + "vudor1_child_stdout_" +
                              std::to_string(random()) + "_" +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
#if defined(_WIN32)
    _putenv_s(kVariable, named.c_str());
#else
    setenv(kVariable, named.c_str(), 1);
#endif
    return named;
  }();
  return path;
}

// In the child: standard output from here on goes unbuffered to the file.
void SendStdoutToFile() {
  std::fflush(stdout);
  if (!std::freopen(ChildStdoutPath().c_str(), "w", stdout)) std::abort();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// In the parent: what the last child wrote to standard output.
std::string TakeChildStdout() {
  std::string text;
  {
    std::ifstream in(ChildStdoutPath());
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
  }
  std::remove(ChildStdoutPath().c_str());
  return text;
}

class DeviceConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sim::Reset();
    std::remove(ChildStdoutPath().c_str());
  }
  void TearDown() override {
    Stdout([&] { boards.clear(); });
  }

  // Builds a board; returns what it printed on standard error.
  std::string OpenBoard(bool exclusive = false) {
    std::string err;
    Stdout([&] { err = Stderr([&] { boards.push_back(std::make_unique<Vudor1Board>(exclusive)); }); });
    return err;
  }

  // A new board's open ends the process with code 1 after the device was found and closed
  // again, printing exactly stderrText on standard error.
  void ExpectOpenEnds(bool exclusive, const std::string& stderrText) {
    EXPECT_EXIT(
        {
          SendStdoutToFile();
          Vudor1Board board(exclusive);
        },
        ::testing::ExitedWithCode(1), Exactly(stderrText));
    EXPECT_EQ(TakeChildStdout(), std::string(kOpened) + "Board closed.\n");
  }

  std::vector<std::unique_ptr<Vudor1Board>> boards;
};

TEST_F(DeviceConnectionTest, AbsentCardEndsTheProcessWithoutClosing) {
  sim::SetCardPresent(false);
  EXPECT_EXIT(
      {
        SendStdoutToFile();
        Vudor1Board board;
      },
      ::testing::ExitedWithCode(1), Exactly(""));
  EXPECT_EQ(TakeChildStdout(),
            "In OpenBoard()\n* ERROR *  Unable to open device: (2) returned from CreateFile\n");
}

struct Refusal {
  std::int32_t status;
  bool exclusive;
  const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << "openStatus " << r.status << (r.exclusive ? ", exclusive" : ", shared");
}

class DriverRefusalTest : public DeviceConnectionTest,
                          public ::testing::WithParamInterface<Refusal> {};

TEST_P(DriverRefusalTest, EndsTheProcessAfterClosing) {
  const Refusal& c = GetParam();
  sim::SetNextOpenStatus(c.status);
  ExpectOpenEnds(c.exclusive, c.message);
}

const Refusal kRefusals[] = {
    {-1, false, "* ERROR *  All VUDOR1 handles are being used.  Exiting.\n"},
    {-1, true, "* ERROR *  All VUDOR1 handles are being used.  Exiting.\n"},
    {-2, false, "* ERROR *  Unable to map VUDOR1 registers to memory space!  Exiting.\n"},
    {-2, true, "* ERROR *  Unable to map VUDOR1 registers to memory space!  Exiting.\n"},
    {-3, false, "\n* ERROR *  Got goofy response from driver.  Exiting.\n"},
    {-3, true, "\n* ERROR *  Unable to lock VUDOR1 board for exclusive access.  Exiting.\n"},
    {-4, false, kExclusivelyLocked},
    {-4, true, kExclusivelyLocked},
};

INSTANTIATE_TEST_SUITE_P(Answers, DriverRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string("Status") + std::to_string(-info.param.status) +
                                  (info.param.exclusive ? "Exclusive" : "Shared");
                         });

TEST_F(DeviceConnectionTest, OtherHandlesOpenWarnAndASharedOpenGoesOn) {
  sim::SetNextOpenStatus(5);
  std::string out, err;
  out = Stdout([&] { err = Stderr([&] { boards.push_back(std::make_unique<Vudor1Board>(false)); }); });
  EXPECT_EQ(err, std::string(kMultipleHandles) + kBanner);
  EXPECT_EQ(out, std::string(kOpened) + "Vudor1Board constructed!\n");
  EXPECT_EQ(sim::OpenDeviceHandles(), 1);
}

TEST_F(DeviceConnectionTest, OtherHandlesOpenEndAnExclusiveOpen) {
  sim::SetNextOpenStatus(5);
  ExpectOpenEnds(true, std::string(kMultipleHandles) + kSoleAccess);
}

TEST_F(DeviceConnectionTest, ASecondOpenSeesTheFirstHandle) {
  EXPECT_EQ(OpenBoard(), kBanner);
  EXPECT_EQ(OpenBoard(), std::string(kMultipleHandles) + kBanner);
  EXPECT_EQ(sim::OpenDeviceHandles(), 2);
  Stdout([&] { boards.clear(); });
  EXPECT_EQ(sim::OpenDeviceHandles(), 0);
  EXPECT_EQ(OpenBoard(), kBanner);  // alone again
}

TEST_F(DeviceConnectionTest, AnExclusiveOpenWhileAnotherHandleIsOpenEndsTheProcess) {
  OpenBoard();
  ExpectOpenEnds(true, std::string(kMultipleHandles) + kSoleAccess);
}

TEST_F(DeviceConnectionTest, AnExclusiveLockShutsOutOtherOpensUntilClosed) {
  EXPECT_EQ(OpenBoard(true), kBanner);
  ExpectOpenEnds(false, kExclusivelyLocked);

  Stdout([&] { boards.clear(); });
  EXPECT_EQ(OpenBoard(), kBanner);
}

TEST_F(DeviceConnectionTest, CloseBoardClosesOnce) {
  OpenBoard();
  Vudor1Board& board = *boards.back();
  EXPECT_EQ(Stdout([&] { board.CloseBoard(); }), "Board closed.\n");
  EXPECT_EQ(sim::OpenDeviceHandles(), 0);
  EXPECT_EQ(BoardInternals(board).deviceHandle, platform::InvalidHandle());
  EXPECT_EQ(Stdout([&] { board.CloseBoard(); }), "");
  // The windows stay as they were.
  EXPECT_NE(BoardInternals(board).registerWindow, nullptr);
  EXPECT_EQ(Stdout([&] { boards.clear(); }), "Closing board...\n");
}

TEST_F(DeviceConnectionTest, AFailingCloseHandleIsReportedAndCountsAsClosed) {
  OpenBoard();
  Vudor1Board& board = *boards.back();
  sim::FailNextCloseHandle(0x1F);
  EXPECT_EQ(Stdout([&] { board.CloseBoard(); }), "ERROR: CloseHandle returns 1f.\n");
  EXPECT_EQ(BoardInternals(board).deviceHandle, platform::InvalidHandle());
  EXPECT_EQ(Stdout([&] { board.CloseBoard(); }), "");
}

TEST_F(DeviceConnectionTest, TheOpenRecordCarriesTheCardsWindows) {
  OpenBoard();
  const Vudor1Board& board = *boards.back();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(BoardInternals(board).peMemoryWindow),
            reinterpret_cast<std::uintptr_t>(sim::PeMemory()));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(BoardInternals(board).ifMemoryWindow),
            reinterpret_cast<std::uintptr_t>(sim::IfMemory()));
  // The register window is the card's: a word written through it is what the card holds.
  boards.back()->WriteRegisterWord(7, 0x5A5A1234);
  EXPECT_EQ(sim::PeekRegister(7), 0x5A5A1234u);
}

}  // namespace

namespace {

TEST_F(DeviceConnectionTest, AFailedOpenRequestEndsTheProcessAfterClosing) {
  sim::FailNextOpenRequest(31);
  ExpectOpenEnds(false,
                 "* ERROR *  The driver refused the open request: (1f) returned from "
                 "DeviceIoControl.  Exiting.\n");
}

}  // namespace
