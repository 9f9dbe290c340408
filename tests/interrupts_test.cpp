// The interrupt service thread with a real event and thread, and the services the board does
// not provide.
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "device/driver_interface.h"
#include "tests/test_support.h"

namespace {

using testsupport::Record;
using testsupport::Stdout;

// Standard output sent to a file while this lives; readable at any moment, so that a test can
// wait for what another thread prints.
class StdoutFile {
 public:
  StdoutFile() : path(dir.Path("stdout.txt")) {
    std::fflush(stdout);
    saved = dup(fileno(stdout));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, fileno(stdout));
    close(fd);
  }
  ~StdoutFile() {
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
  }

  std::string Text() const {
    std::fflush(stdout);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
  }

  static int Count(const std::string& text, const std::string& line) {
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  // Polls until line has appeared count times; false after a generous deadline.
  bool WaitFor(const std::string& line, int count = 1) const {
    return Eventually([&] { return Count(Text(), line) >= count; });
  }

  template <typename Predicate>
  static bool Eventually(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  testsupport::TempDir dir;
  std::string path;
  int saved = -1;
};

const std::string kStarted = "Vudor1Board Interrupt Service Thread started!\n";
const std::string kWoke = "Got a WAIT_OBJECT_0.\n";

// What the callback saw, in order.
std::atomic<int> calls{0};
std::atomic<std::int32_t> statuses[4];

void Callback(std::int32_t status) {
  const int i = calls.load();
  if (i < 4) statuses[i] = status;
  calls = i + 1;
}

class InterruptTest : public testsupport::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    calls = 0;
  }
};

TEST_F(InterruptTest, ServicesTheBoardLacksSaySoAndSucceed) {
  bool result = false;
  EXPECT_EQ(Stdout([&] { result = board->EnableInterrupts(0); }), "Vudor1 interrupts not implemented.\n");
  EXPECT_TRUE(result);
  EXPECT_EQ(Stdout([&] { result = board->Readback(1); }), "Vudor1 readback not implemented.\n");
  EXPECT_TRUE(result);
  result = false;
  EXPECT_EQ(Stdout([&] { EXPECT_TRUE(Record([&] { result = board->Reserved9(1, 2, 3, 4); }).empty()); }), "");
  EXPECT_TRUE(result);
  EXPECT_FALSE(sim::RaiseInterrupt(1));  // EnableInterrupts handed the driver no event
}

// The interrupt service thread reads the status word beside the thread that drives the board:
// that read leaves the simulated card's time, its count and its recorder alone.
TEST_F(InterruptTest, TheStatusWordIsReadWithoutTimePassing) {
  const std::uint64_t time = sim::VirtualTime(), accesses = sim::AccessCount();
  EXPECT_TRUE(Record([&] { board->ReadRegisterWord(register_map::kInterruptStatusWord); }).empty());
  EXPECT_EQ(sim::VirtualTime(), time);
  EXPECT_EQ(sim::AccessCount(), accesses);
  board->ReadRegisterWord(register_map::kDelayWord);  // any other word: one access, 1 us
  EXPECT_EQ(sim::VirtualTime(), time + 1);
  EXPECT_EQ(sim::AccessCount(), accesses + 1);
}

TEST_F(InterruptTest, ARefusedRequestStartsNoThread) {
  sim::RefuseInterruptRequest(true);
  bool started = true;
  EXPECT_EQ(Stdout([&] { started = board->StartInterruptThread(Callback); }),
            "Failed to set up interrupt service thread!\n");
  EXPECT_FALSE(started);
  EXPECT_EQ(board->GetInterruptCallback(), nullptr);
  EXPECT_FALSE(sim::RaiseInterrupt(1));
  EXPECT_EQ(calls, 0);
}

// Board's open waits so: the service's start line reaches its listener before the open returns.
TEST_F(InterruptTest, TheStarterCanWaitForTheThreadsStartLine) {
  StdoutFile out;
  EXPECT_FALSE(board->AwaitInterruptThreadStart(0));  // none started
  ASSERT_TRUE(board->StartInterruptThread(Callback));
  ASSERT_TRUE(board->AwaitInterruptThreadStart(5000));
  EXPECT_EQ(StdoutFile::Count(out.Text(), kStarted), 1);
}

TEST_F(InterruptTest, EachSignalCallsBackOnceWithTheStatusWordUntilTheBoardGoes) {
  StdoutFile out;
  ASSERT_TRUE(board->StartInterruptThread(Callback));
  ASSERT_TRUE(out.WaitFor(kStarted)) << out.Text();

  ASSERT_TRUE(sim::RaiseInterrupt(0x1234));
  ASSERT_TRUE(StdoutFile::Eventually([] { return calls == 1; }));
  ASSERT_TRUE(sim::RaiseInterrupt(0xFFFFFFFBu));
  ASSERT_TRUE(StdoutFile::Eventually([] { return calls == 2; }));
  EXPECT_EQ(statuses[0], 0x1234);
  EXPECT_EQ(statuses[1], -5);
  EXPECT_TRUE(out.WaitFor(kWoke, 2)) << out.Text();

  // Destroying the board stops the thread: it returns, and nothing calls back afterwards.
  board.reset();
  EXPECT_FALSE(sim::RaiseInterrupt(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls, 2);
  const std::string text = out.Text();
  EXPECT_EQ(StdoutFile::Count(text, kStarted), 1);
  EXPECT_EQ(StdoutFile::Count(text, kWoke), 2);
  EXPECT_EQ(text.find("did not end"), std::string::npos) << text;
  EXPECT_NE(text.find("Closing board...\n"), std::string::npos) << text;
}

TEST_F(InterruptTest, WithoutACallbackTheThreadStillWakesAndCallsNothing) {
  StdoutFile out;
  ASSERT_TRUE(board->StartInterruptThread(nullptr));
  ASSERT_TRUE(out.WaitFor(kStarted)) << out.Text();
  ASSERT_TRUE(sim::RaiseInterrupt(9));
  EXPECT_TRUE(out.WaitFor(kWoke)) << out.Text();
  board.reset();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(StdoutFile::Count(out.Text(), kWoke), 1);
}

// The driver keeps a handed event only while the device handle that handed it is open: once
// that handle is closed, raising an interrupt signals nothing.
TEST_F(InterruptTest, TheDriverForgetsTheEventWhenTheHandleThatHandedItCloses) {
  platform::Handle event = platform::CreateEventA(nullptr, false, false, nullptr);
  ASSERT_NE(event, nullptr);
  auto openDevice = [] {
    return platform::CreateFileA(kDevicePath, platform::kGenericRead | platform::kGenericWrite, 0,
                                 nullptr, platform::kOpenExisting, 0, nullptr);
  };
  const platform::Handle handing = openDevice(), other = openDevice();
  ASSERT_TRUE(platform::DeviceIoControl(handing, kIoctlSetInterruptEvent, &event, sizeof event,
                                        nullptr, 0, nullptr, nullptr));

  ASSERT_TRUE(platform::CloseHandle(other));  // another handle: the event stays
  EXPECT_TRUE(sim::RaiseInterrupt(1));
  EXPECT_EQ(platform::WaitForSingleObject(event, 0), platform::kWaitObject0);

  ASSERT_TRUE(platform::CloseHandle(handing));
  EXPECT_FALSE(sim::RaiseInterrupt(2));
  EXPECT_EQ(platform::WaitForSingleObject(event, 0), platform::kWaitTimeout);
  EXPECT_TRUE(platform::CloseHandle(event));
}

}  // namespace
