/*
 * Runs test code against the simulated card and hands back what it did: the register accesses it
 * made, or the text it printed. The fixture resets the simulator before it builds its board, and
 * the configuring helpers go through the same output capture. Captures of one stream cannot nest,
 * so a callback given to Stdout must not call a helper that uses Stdout itself; Stderr inside
 * Stdout works.
 */
#include "tests/test_support.h"

#include "tools/bitgen/bitstream_maker.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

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

#if !defined(_WIN32)
FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit is lowered. The hard limit stays as it was, which lets an unprivileged
  // process raise the soft one back in the destructor.
  saved = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(saved);
  setrlimit(RLIMIT_FSIZE, &limit);
}
#endif

std::string Stdout(const std::function<void()>& fn) {
  // Text still buffered from earlier prints would otherwise reach the descriptor after it is
  // redirected and count as fn's output. The flush after fn likewise brings its last text into the
  // capture.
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

bool ConfigurePacked(Vudor1Board& board, int pe, const std::vector<std::uint8_t>& stream) {
  Bitstream b{};
  // The stream is borrowed, not copied: b points into the caller's vector, which has to outlive
  // the Configure call.
  b.data = const_cast<std::uint8_t*>(stream.data());
  b.length = static_cast<std::int32_t>(stream.size());
  // One bit per PE: pe 2 gives mask 4.
  b.peMask = 1 << pe;
  bool done = false;
  Stdout([&] { done = board.Configure(b); });
  return done;
}

bool ConfigureWellFormed(Vudor1Board& board, int pe) {
  bitgen::StreamOptions options;
  // PE 1 and PE 2 take streams of the same part; only PE 0 differs.
  options.part = pe == 0 ? bitgen::Part::kX0 : bitgen::Part::kX1;
  return ConfigurePacked(board, pe, bitgen::MakeStream(options));
}

std::vector<std::uint32_t> WritesTo(const Accesses& accesses, int index) {
  std::vector<std::uint32_t> values;
  for (const sim::Access& a : accesses) {
    if (a.write && a.index == index) values.push_back(a.value);
  }
  return values;
}

TempDir::TempDir() {
  namespace fs = std::filesystem;
  // Some C++ libraries' random_device repeats itself from process to process: mix in the time.
  std::random_device random;
  std::mt19937_64 names(random() ^ static_cast<std::uint64_t>(
                                       std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  for (;;) {
    fs::path candidate = fs::temp_directory_path() / ("vudor1-test-" + std::to_string(names()));
    // False means the name is already taken, so the loop draws another; other failures throw,
    // which keeps it from spinning forever.
    if (fs::create_directory(candidate)) {
      path = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without a filesystem_error, which would end the
  // process if it left a destructor.
  std::filesystem::remove_all(path, ignored);
}

std::string TempDir::Path(const std::string& name) const {
  return (std::filesystem::path(path) / name).string();
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string file = Path(name);
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << file;
  return file;
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  return Write(name, std::string(bytes.begin(), bytes.end()));
}

sim::Snapshot Snap() {
  sim::Snapshot s;
  std::string error;
  // A failed expectation does not return, so the caller still gets s and the test runs on, marked
  // as failed.
  EXPECT_TRUE(sim::TakeSnapshot(s, error)) << error;
  return s;
}

void Restore(const sim::Snapshot& snapshot) {
  std::string error;
  EXPECT_TRUE(sim::RestoreSnapshot(snapshot, error)) << error;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take raw bytes; istream_iterator would skip those that look like white
  // space.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testsupport
