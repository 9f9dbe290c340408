// The waiting and thread half of the operating-system seam: events, threads and waits as the
// interrupt service thread uses them. On Windows these are the Win32 calls themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Generous bound for waits that must succeed; they end as soon as the object is signalled.
constexpr platform::Dword kPatienceMs = 10000;

class Event {
 public:
  explicit Event(bool manualReset = false)
      : handle(platform::CreateEventA(nullptr, manualReset, false, nullptr)) {}
  ~Event() {
    if (handle) platform::CloseHandle(handle);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  platform::Handle handle;
};

TEST(PlatformEvents, AnAutoResetEventWakesOneWaitPerSignal) {
  Event event;
  ASSERT_NE(event.handle, nullptr);
  EXPECT_EQ(platform::WaitForSingleObject(event.handle, 0), platform::kWaitTimeout);
  EXPECT_EQ(platform::WaitForSingleObject(event.handle, 20), platform::kWaitTimeout);

  ASSERT_TRUE(platform::SetEvent(event.handle));
  EXPECT_EQ(platform::WaitForSingleObject(event.handle, 0), platform::kWaitObject0);
  EXPECT_EQ(platform::WaitForSingleObject(event.handle, 0), platform::kWaitTimeout);

  // Signals do not count up: two before a wait wake it once.
  ASSERT_TRUE(platform::SetEvent(event.handle));
  ASSERT_TRUE(platform::SetEvent(event.handle));
  EXPECT_EQ(platform::WaitForSingleObject(event.handle, platform::kInfinite), platform::kWaitObject0);
  EXPECT_EQ(platform::WaitForSingleObject(event.handle, 0), platform::kWaitTimeout);
}

TEST(PlatformEvents, AManualResetEventStaysSignalled) {
  Event event(true);
  ASSERT_NE(event.handle, nullptr);
  ASSERT_TRUE(platform::SetEvent(event.handle));
  EXPECT_EQ(platform::WaitForSingleObject(event.handle, 0), platform::kWaitObject0);
  EXPECT_EQ(platform::WaitForSingleObject(event.handle, 0), platform::kWaitObject0);
}

// What a thread of the tests sees and does.
struct Worker {
  platform::Handle wake = nullptr;  // waited on without a time limit
  platform::Handle done = nullptr;  // signalled after each wake-up
  int rounds = 0;
  std::atomic<int> woken{0};
  platform::Dword lastWait = 0xDEADBEEF;
  platform::Dword errorSeen = 0;
};

platform::Dword WaitingThread(void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  platform::SetLastError(0x1234);  // the last error belongs to the thread
  for (int i = 0; i < worker->rounds; ++i) {
    worker->lastWait = platform::WaitForSingleObject(worker->wake, platform::kInfinite);
    ++worker->woken;
    platform::SetEvent(worker->done);
  }
  worker->errorSeen = platform::GetLastError();
  return 0x5EED;
}

TEST(PlatformThreads, AThreadWaitsForAnEventSetByAnotherThread) {
  Event wake, done;
  ASSERT_NE(wake.handle, nullptr);
  ASSERT_NE(done.handle, nullptr);
  Worker worker;
  worker.wake = wake.handle;
  worker.done = done.handle;
  worker.rounds = 3;

  platform::SetLastError(77);
  platform::Dword id = 0;
  // The stack size the interrupt service thread asks for.
  platform::Handle thread =
      platform::CreateThread(nullptr, 4096, WaitingThread, &worker, 0, &id);
  ASSERT_NE(thread, nullptr);

  for (int round = 1; round <= worker.rounds; ++round) {
    EXPECT_EQ(worker.woken.load(), round - 1) << "woke without a signal";
    ASSERT_TRUE(platform::SetEvent(wake.handle));
    ASSERT_EQ(platform::WaitForSingleObject(done.handle, kPatienceMs), platform::kWaitObject0);
    EXPECT_EQ(worker.woken.load(), round);
    EXPECT_EQ(worker.lastWait, platform::kWaitObject0);
  }

  // A thread's handle is signalled when it ends, and stays so.
  ASSERT_EQ(platform::WaitForSingleObject(thread, kPatienceMs), platform::kWaitObject0);
  EXPECT_EQ(platform::WaitForSingleObject(thread, 0), platform::kWaitObject0);
  EXPECT_EQ(worker.errorSeen, 0x1234u);
  EXPECT_EQ(platform::GetLastError(), 77u);
#if defined(_WIN32)
  // The entry's result is the thread's exit code.
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 0x5EEDu);
  EXPECT_NE(id, 0u);
#endif
  EXPECT_TRUE(platform::CloseHandle(thread));
}

// Uses far more stack than the 4096 bytes asked for, as a thread that formats text does.
platform::Dword DeepThread(void* argument) {
  char buffer[64 * 1024];
  std::memset(buffer, 0x5A, sizeof buffer);
  volatile char* touched = buffer;
  *static_cast<int*>(argument) = touched[sizeof buffer - 1] + touched[0];
  return 0;
}

TEST(PlatformThreads, TheRequestedStackSizeDoesNotLimitTheThread) {
  int sum = 0;
  platform::Handle thread = platform::CreateThread(nullptr, 4096, DeepThread, &sum, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(platform::WaitForSingleObject(thread, kPatienceMs), platform::kWaitObject0);
  EXPECT_EQ(sum, 2 * 0x5A);
  EXPECT_TRUE(platform::CloseHandle(thread));
}

}  // namespace
