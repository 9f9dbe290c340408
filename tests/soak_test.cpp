// Long use: boards opened and closed many times, each starting an interrupt service thread,
// must leave no threads, handles or memory behind.
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__linux__)
#include <dirent.h>
#endif

#include "tests/test_support.h"

namespace {

#if defined(__linux__)

int Entries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

void Callback(std::int32_t) {}

TEST(Soak, OpenCloseWithAnInterruptThreadLeavesNothingBehind) {
  sim::Reset();
  auto cycle = [] {
    testsupport::Stdout([] {
      Vudor1Board board;
      ASSERT_TRUE(board.StartInterruptThread(Callback));
      sim::RaiseInterrupt(0x5A);
    });
  };
  for (int i = 0; i < 20; ++i) cycle();  // warm up the allocator and the runtime
  const int threads = Entries("/proc/self/task");
  const int descriptors = Entries("/proc/self/fd");
  [[maybe_unused]] const long resident = ResidentKb();
  const int handles = sim::OpenDeviceHandles();

  for (int i = 0; i < 1000; ++i) cycle();

  EXPECT_LE(Entries("/proc/self/task"), threads + 1);
  EXPECT_LE(Entries("/proc/self/fd"), descriptors + 2);
#if !defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer the runtime keeps a record of every thread ever started (some 6 MB
  // per 1000 threads), and LeakSanitizer checks for leaks instead.
  EXPECT_LE(ResidentKb(), resident + 4096);
#endif
  EXPECT_EQ(sim::OpenDeviceHandles(), handles);
}

#endif

}  // namespace
