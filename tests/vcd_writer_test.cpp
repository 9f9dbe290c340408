// The VCD writer on its own: the text of declarations and changes, late declarations in the
// header's room, variables retired and taken back, runs, files it refuses and writes that fail.
#include "sim/vcd_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/test_support.h"

namespace {

using sim::vcd::Writer;
using testsupport::TempDir;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The header as WriteHeader writes it around the declarations' text, the room empty.
std::string Header(const std::string& declarations) {
  return "$version test $end\n$timescale 1ns $end\n" + declarations + "$comment" +
         std::string(sim::vcd::kLateRoom, ' ') + "$end\n$enddefinitions $end\n";
}

// Each variable's code by its full name ("top.sub.v"), from the $var lines of text.
std::map<std::string, std::string> Codes(const std::string& text) {
  std::map<std::string, std::string> codes;
  std::istringstream in(text.substr(0, text.find("$enddefinitions")));
  std::vector<std::string> scopes;
  for (std::string token; in >> token;) {
    std::string kind, name, code, width;
    if (token == "$scope") {
      in >> kind >> name;
      scopes.push_back(name);
    } else if (token == "$upscope") {
      scopes.pop_back();
    } else if (token == "$var") {
      in >> kind >> width >> code >> name;
      std::string full;
      for (const std::string& s : scopes) full += s + ".";
      codes[full + name] = code;
    }
  }
  return codes;
}

class VcdWriterTest : public ::testing::Test {
 protected:
  // A writer of path that counts the failures it tells.
  std::unique_ptr<Writer> Open() {
    std::string reason;
    std::FILE* f = sim::vcd::OpenFile(path, reason);
    EXPECT_NE(f, nullptr) << reason;
    return std::make_unique<Writer>(f, [this](int error) { failures.push_back(error); });
  }
  void Start(Writer& w, std::uint64_t t) {
    std::string reason;
    ASSERT_TRUE(w.WriteHeader("test", reason)) << reason;
    w.SetTime(t);
    w.BeginDump();
    ASSERT_TRUE(w.EndDump(reason)) << reason;
  }
  std::string Body() {
    const std::string text = Slurp(path);
    const std::string end = "$enddefinitions $end\n";
    return text.substr(text.find(end) + end.size());
  }

  TempDir dir;
  std::string path = dir.Path("test.vcd");
  std::vector<int> failures;
};

TEST_F(VcdWriterTest, DeclarationsOpenAndCloseTheirScopesAndOnlyChangesAreWrittenAtTheirTime) {
  {
    auto w = Open();
    const int a = w->Declare("top", "a", 1);
    const int v = w->Declare("top.sub.deep", "v", 12);
    const int r = w->Declare("top.sub", "r", sim::vcd::kReal);
    const int b = w->Declare("other", "b", 64);
    std::string reason;
    ASSERT_TRUE(w->WriteHeader("test", reason)) << reason;
    w->SetTime(5000);
    w->BeginDump();
    w->Set(a, 1);
    w->Set(v, 5);
    w->Set(r, sim::vcd::RealBits(2.5));
    ASSERT_TRUE(w->EndDump(reason)) << reason;  // b without a value: x
    w->SetTime(6000);
    w->Set(a, 1);  // no change: nothing, not even the time
    w->Set(r, sim::vcd::RealBits(2.5));
    w->SetTime(7000);
    w->Set(v, 0x800);
    w->Event(a, Writer::Assign{b, ~std::uint64_t{0}});
    w->SetTime(9000);
    w->Finish();
  }
  EXPECT_EQ(Slurp(path), Header("$scope module top $end\n"
                                "$var wire 1 ! a $end\n"
                                "$scope module sub $end\n"
                                "$scope module deep $end\n"
                                "$var wire 12 \" v [11:0] $end\n"
                                "$upscope $end\n"
                                "$var real 64 # r $end\n"
                                "$upscope $end\n"
                                "$upscope $end\n"
                                "$scope module other $end\n"
                                "$var wire 64 $ b [63:0] $end\n"
                                "$upscope $end\n") +
                             "#5000\n$dumpvars\n1!\nb101 \"\nr2.5 #\nbx $\n$end\n"
                             "#7000\nb100000000000 \"\n0!\nb" + std::string(64, '1') + " $\n"
                             "#9000\n");
  EXPECT_TRUE(failures.empty());
}

TEST_F(VcdWriterTest, EveryVariableHasACodeOfItsOwn) {
  constexpr int kCount = 9000;  // codes of one, two and three characters
  {
    auto w = Open();
    for (int i = 0; i < kCount; ++i) w->Declare("top", "v" + std::to_string(i), 1);
    Start(*w, 0);
    w->Finish();
  }
  const std::map<std::string, std::string> codes = Codes(Slurp(path));
  ASSERT_EQ(codes.size(), static_cast<std::size_t>(kCount));
  std::map<std::string, std::string> names;
  for (const auto& [name, code] : codes) {
    EXPECT_TRUE(names.emplace(code, name).second) << name << " and " << names[code] << " share " << code;
  }
}

// Groups of late declarations fill the room whole or not at all; the header keeps its length.
TEST_F(VcdWriterTest, LateDeclarationsFillTheRoomGroupByGroupUntilItIsFull) {
  const std::size_t headerLength = Header("$scope module top $end\n$var wire 1 ! a $end\n$upscope $end\n").size();
  auto declareGroup = [](Writer& w, const std::string& prefix, int count, std::vector<int>& ids) {
    w.BeginLate();
    for (int i = 0; i < count; ++i) ids.push_back(w.Declare("top.late", prefix + std::to_string(i), 8));
    return w.EndLate();
  };
  std::vector<int> first, tooMany, last;
  {
    auto w = Open();
    w->Declare("top", "a", 1);
    Start(*w, 1000);
    EXPECT_TRUE(declareGroup(*w, "s", 200, first));  // about 6 KB
    const int before = w->Variables();
    EXPECT_FALSE(declareGroup(*w, "t", 400, tooMany));  // about 12 KB: more than is left
    EXPECT_EQ(w->Variables(), before);
    EXPECT_TRUE(declareGroup(*w, "u", 10, last));  // a smaller one still fits
    EXPECT_EQ(last[0], tooMany[0]);                // the refused group's ids went back
    w->SetTime(2000);
    for (int id : last) w->Set(id, 0x5A);
    w->Finish();
  }
  const std::string text = Slurp(path);
  EXPECT_EQ(text.find("$enddefinitions $end\n") + 21, headerLength);
  const std::map<std::string, std::string> codes = Codes(text);
  EXPECT_EQ(codes.size(), 1u + 200 + 10);
  EXPECT_EQ(codes.count("top.late.t0"), 0u);
  std::string values = "#1000\n$dumpvars\nx!\n$end\n#2000\n";
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(codes.count("top.late.u" + std::to_string(i)), 1u) << i;
    values += "b1011010 " + codes.at("top.late.u" + std::to_string(i)) + "\n";
  }
  EXPECT_EQ(Body(), values);
  EXPECT_TRUE(failures.empty());
}

TEST_F(VcdWriterTest, ARetiredVariableReadsXAndIsTakenBackByItsNameAndWidth) {
  int a = -1, b = -1, back = -1, wider = -1, elsewhere = -1, added = -1;
  {
    auto w = Open();
    a = w->Declare("top.m", "a", 8);
    b = w->Declare("top.m", "b", 1);
    Start(*w, 1000);
    w->SetTime(2000);
    w->Retire(a);
    w->Retire(b);
    w->BeginLate();
    back = w->Declare("top.m", "a", 8);        // the same name and width: the same variable
    wider = w->Declare("top.m", "b", 4);       // another width: refused, b stays retired
    elsewhere = w->Declare("top.n", "a", 8);   // the name in another scope: a new one
    EXPECT_TRUE(w->EndLate());
    w->BeginLate();
    added = w->Declare("top.m", "b", 1);  // still waiting with its width
    EXPECT_TRUE(w->EndLate());
    w->SetTime(3000);
    w->Set(back, 3);
    w->Finish();
  }
  EXPECT_EQ(back, a);
  EXPECT_EQ(wider, -1);
  EXPECT_EQ(added, b);
  EXPECT_NE(elsewhere, a);
  const std::map<std::string, std::string> codes = Codes(Slurp(path));
  EXPECT_EQ(codes.size(), 3u);  // top.m.a, top.m.b, top.n.a: nothing taken back took room
  EXPECT_EQ(Body().substr(Body().find("#2000")), "#2000\nbx !\nx\"\n#3000\nb11 !\n");
}

// A run writes what a change at each microsecond would: the same bytes, wherever the time
// stamps' digits roll over, however often the buffer or the run's values fill, whether its
// values are small (a configuration's PE bits), large or both, and whatever else changes in
// between (even the run's own variable), and after a microsecond with nothing in it, which puts
// the strobe's flips a microsecond later.
bool joined = false;  // the values join the run; the writer ends that when it writes it

TEST_F(VcdWriterTest, ARunWritesWhatEachChangeAtItsMicrosecondWould) {
  struct Case {
    std::uint64_t startUs;
    std::size_t count;
    std::uint64_t range;  // the values are below it
  };
  constexpr std::uint64_t kAny = std::uint64_t{1} << 32;
  const Case cases[] = {{0, 3, kAny},        {0, 250, 4},       {9990, 6000, kAny},        {9990, 6000, 10},
                        {999'950, 200, 4},   {123'456'789, 5000, kAny}, {123'456'789, 5000, 2}};
  constexpr std::size_t kCapacity = 1000;  // values a run holds: a longer one is written in pieces
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " values below " << c.range << " from " << c.startUs << " us");
    std::vector<std::uint32_t> values;  // each three times over
    for (std::size_t k = 0; k < c.count; ++k) values.push_back(static_cast<std::uint32_t>(k / 3 * 2654435761u % c.range));
    // Before this access another variable changes; two later the run's own variable; then an
    // access of another kind comes between two of the run; then a microsecond without one.
    const std::size_t interrupted = c.count / 2, setDirectly = interrupted + 2, otherAccess = interrupted + 4,
                      none = interrupted + 7;
    auto write = [&](bool asRun) {
      auto w = Open();
      const int strobe = w->Declare("bus", "strobe", 1), value = w->Declare("bus", "value", 32),
                index = w->Declare("bus", "index", 6), other = w->Declare("top", "other", 1);
      Start(*w, c.startUs * 1000);
      std::uint32_t *at = nullptr, *end = nullptr;
      if (asRun) {
        Writer::Run run;
        run.value = value;
        run.strobe = strobe;
        run.with = {{index, 5}};
        run.written = [] { joined = false; };
        w->Runs(run, kCapacity, at, end);
      }
      joined = false;
      for (std::size_t k = 0; k < c.count; ++k) {
        if (k == none) {
          joined = false;
          continue;
        }
        w->SetTime((c.startUs + k) * 1000);
        if (k == interrupted) w->Set(other, 1);
        if (k == setDirectly) w->Set(value, values[interrupted - 1]);
        if (k == otherAccess) {
          w->Event(strobe, Writer::Assign{index, 9}, Writer::Assign{value, 0xABC});
        } else if (!asRun) {
          w->Event(strobe, Writer::Assign{index, 5}, Writer::Assign{value, values[k]});
        } else if (joined && at != end) {
          *at++ = values[k];
        } else {
          w->StartRun(values[k]);
          joined = true;
        }
      }
      w->SetTime((c.startUs + c.count + 3) * 1000);
      w->Finish();
      return Body();
    };
    const std::string changes = write(false), run = write(true);
    ASSERT_EQ(run.size(), changes.size());
    EXPECT_TRUE(run == changes) << "first difference at byte "
                                << std::mismatch(run.begin(), run.end(), changes.begin()).first - run.begin();
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(VcdWriterTest, OnlyARegularFileIsOpenedAndItIsEmptied) {
  struct Case {
    std::string path, reason;
  };
  std::vector<Case> cases = {
      {dir.Path("missing/test.vcd"), std::strerror(ENOENT)},
      {"", "not a file name"},
      {std::string("a\0b", 3), "not a file name"},
  };
#if !defined(_WIN32)
  cases.push_back({dir.Path(), "not a regular file"});
  const std::string fifo = dir.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, "not a regular file"});  // no reader: an open that waited would not return
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reason;
    EXPECT_EQ(sim::vcd::OpenFile(c.path, reason), nullptr);
    EXPECT_EQ(reason, c.reason);
  }
  dir.Write("test.vcd", std::string("old contents"));
  Open().reset();
  EXPECT_EQ(Slurp(path), "");
}

TEST_F(VcdWriterTest, AFileThatCannotBeWrittenIsAReasonOrOneFailure) {
  {
    // A header the file does not take.
    Writer w(std::fopen(dir.Write("read-only.vcd", std::string()).c_str(), "rb"), nullptr);
    w.Declare("top", "a", 1);
    std::string reason;
    EXPECT_FALSE(w.WriteHeader("test", reason));
    EXPECT_FALSE(reason.empty());
  }
#if !defined(_WIN32)
  // A disk that fills once the header and the first values are in: told once, and nothing
  // more is placed in the file.
  std::string reason;
  std::FILE* f = sim::vcd::OpenFile(path, reason);
  ASSERT_NE(f, nullptr) << reason;
  const int fd = fileno(f);
  Writer w(f, [this](int error) { failures.push_back(error); });
  const int v = w.Declare("top", "v", 64);
  Start(w, 0);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ASSERT_EQ(::dup2(full, fd), fd);
  ::close(full);
  for (std::uint64_t t = 1; t <= 20000; ++t) {  // many times the buffer
    w.SetTime(t);
    w.Set(v, t * 0x9E3779B97F4A7C15u);
  }
  w.BeginLate();
  w.Declare("top", "late", 1);
  EXPECT_FALSE(w.EndLate());
  w.Finish();
  EXPECT_EQ(failures, std::vector<int>{ENOSPC});
#endif
}

}  // namespace
