#include "tests/test_support.h"

#include <cstdio>

namespace sim {

std::ostream& operator<<(std::ostream& os, const Access& a) {
  char text[48];
  std::snprintf(text, sizeof text, "%s %2d 0x%08x", a.write ? "W" : "R", a.index, a.value);
  return os << text;
}

}  // namespace sim

namespace testsupport {

Accesses Record(const std::function<void()>& fn) {
  sim::StartRecording();
  fn();
  return sim::StopRecording();
}

std::string Stdout(const std::function<void()>& fn) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

std::string Stderr(const std::function<void()>& fn) {
  std::fflush(stderr);
  ::testing::internal::CaptureStderr();
  fn();
  std::fflush(stderr);
  return ::testing::internal::GetCapturedStderr();
}

void BoardTest::SetUp() {
  sim::Reset();
  Stdout([&] { Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
}

void BoardTest::DropBoard() {
  Stdout([&] { board.reset(); });
}

void BoardTest::TearDown() { DropBoard(); }

}  // namespace testsupport
