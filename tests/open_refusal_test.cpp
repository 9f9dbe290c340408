// A board that cannot be opened, with a processExit that throws (as the Java Board class's open
// installs): the exception leaves the constructor with the device closed and nothing of the
// half-built board left behind (LeakSanitizer checks the last part in the sanitizer run), and
// the next board opens as the only handle.
#include <memory>
#include <new>
#include <string>

#include "tests/test_support.h"

namespace {

using testsupport::Stderr;
using testsupport::Stdout;

struct Refused {
  std::int32_t code;
};

[[noreturn]] void ThrowInstead(std::int32_t code) { throw Refused{code}; }

struct Failure {
  const char* name;
  void (*arrange)();
  const char* message;  // the line that shows this failure was the one taken
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

const Failure kFailures[] = {
    {"CardAbsent", [] { sim::SetCardPresent(false); },
     "* ERROR *  Unable to open device: (2) returned from CreateFile\n"},
    {"RequestFailed", [] { sim::FailNextOpenRequest(31); },
     "* ERROR *  The driver refused the open request: (1f) returned from DeviceIoControl."},
    {"NoHandles", [] { sim::SetNextOpenStatus(-1); }, "All VUDOR1 handles are being used."},
    {"MapFailed", [] { sim::SetNextOpenStatus(-2); }, "Unable to map VUDOR1 registers"},
    {"LockFailed", [] { sim::SetNextOpenStatus(-3); }, "Got goofy response from driver."},
    {"ExclusivelyLocked", [] { sim::SetNextOpenStatus(-4); }, "another process has an exclusive"},
};

class OpenRefusalTest : public ::testing::TestWithParam<Failure> {
 protected:
  void SetUp() override {
    sim::Reset();
    saved = processExit;
    processExit = ThrowInstead;
  }
  void TearDown() override { processExit = saved; }

  ProcessExit saved = nullptr;
};

TEST_P(OpenRefusalTest, UnwindsWithTheDeviceClosed) {
  GetParam().arrange();
  std::int32_t code = 0;
  std::string err;
  const std::string out = Stdout([&] {
    err = Stderr([&] {
      try {
        std::unique_ptr<Vudor1Board> board(new (std::nothrow) Vudor1Board());
        ADD_FAILURE() << "the board was opened";
      } catch (const Refused& r) {
        code = r.code;
      }
    });
  });
  EXPECT_NE((out + err).find(GetParam().message), std::string::npos) << out << err;
  EXPECT_EQ(code, 1);
  EXPECT_EQ(sim::OpenDeviceHandles(), 0);

  sim::SetCardPresent(true);
  Stdout([&] {
    err = Stderr([&] {
      Vudor1Board next;
      EXPECT_EQ(sim::OpenDeviceHandles(), 1);
    });
  });
  EXPECT_EQ(err.find("Multiple VUDOR1 handles"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenRefusalTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
