// vudor1 selftest on a simulated board made to misbehave in ways the tool itself cannot make
// it: a PROM of another revision, DONE stuck low. Each fails its check, and that check alone,
// with what was expected and seen; the counted step is checked against the simulator's count of
// delivered cycles, which the tool does not read.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "sim/sim_board.h"
#include "tools/bitgen/bitstream_maker.h"
#include "tools/vudor1/command.h"
#include "tools/vudor1/options.h"
#include "tools/vudor1/session.h"

namespace {

// The checks selftest reports as JSON, for these words after "selftest"; its status in ok.
std::string RunSelftest(const std::vector<std::string>& args, bool& ok) {
  cli::Options options;
  options.json = true;
  cli::InstallMessageSink(true);
  std::vector<std::string> words{"selftest"};
  words.insert(words.end(), args.begin(), args.end());
  cli::Command command;
  std::string error;
  EXPECT_TRUE(cli::ParseCommand(words, command, error)) << error;
  testing::internal::CaptureStdout();
  {
    cli::Session session(options);
    cli::Report report(true, command.name, cli::Origin{});
    ok = session.Execute(command, report);
    report.Finish();
  }
  return testing::internal::GetCapturedStdout();
}

TEST(Selftest, EachMisbehaviourFailsItsOwnCheck) {
  const std::string file = testing::TempDir() + "selftest-x1.bit";
  {
    bitgen::StreamOptions stream;
    const std::vector<std::uint8_t> bytes = bitgen::BitFile(bitgen::MakeStream(stream), false);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  struct Case {
    const char* what;
    std::function<void()> misbehave;
    std::string failed;  // the one check that fails, as JSON
    bool readback;       // x1 read back: only once its DONE rose
  };
  const Case cases[] = {
      {"a PROM of another revision", [] { sim::SetPromRevision(1, 9, 9); },
       R"({"check":"prom revision","ok":false,"expected":"1.9.10","seen":"1.9.9"})", true},
      {"DONE stuck low", [] { sim::ForceDone(1, sim::Done::kStuckLow); },
       R"({"check":"x1 configuration","ok":false,"expected":"DONE after )" + file +
           R"(","seen":"DONE not asserted"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Reset();
    c.misbehave();
    bool ok = true;
    const std::string out = RunSelftest({"x1=" + file}, ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find(c.failed), std::string::npos) << out;
    EXPECT_NE(out.find(R"("failed":1,"ok":false)"), std::string::npos) << out;
    EXPECT_EQ(out.find(R"({"check":"x1 readback","ok":true)") != std::string::npos, c.readback) << out;
  }
  sim::Reset();
  const std::uint64_t before = sim::CyclesStepped();
  bool ok = false;
  const std::string out = RunSelftest({"x1=" + file}, ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(sim::CyclesStepped() - before, 100000u) << "the step's cycles, as the board delivered them";
  std::remove(file.c_str());
}

}  // namespace
