// The interface firmware's revision registers, their description, and the release check.
#include <string>

#include "tests/test_support.h"

namespace {

using namespace testsupport;

// Packs the fields with seconds lowest: second and minute take 6 bits each, hour and day 5, month
// 4, and the low 6 bits of the year sit on top. Nothing is masked, so a value too wide for its
// field spills into the next; a day of 32, for instance, would raise the month by one.
std::uint32_t Revision0Word(std::uint32_t yearLo, std::uint32_t month, std::uint32_t day,
                            std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
  return (yearLo << 26) | (month << 22) | (day << 17) | (hour << 12) | (minute << 6) | second;
}

// The upper bits of the year travel in the low byte of this word. The decoder has to join both
// registers: yearHi 31 and yearLo 17 give 31 * 64 + 17 = 2001.
std::uint32_t Revision1Word(std::uint32_t major, std::uint32_t minor, std::uint32_t patch,
                            std::uint32_t yearHi) {
  return (major << 24) | (minor << 16) | (patch << 8) | yearHi;
}

constexpr const char* kSkewed = "Warning:  VUDOR-1 IF firmware revision data appears to be skewed!\n";

std::string Header(const std::string& prom) {
  return "* WARNING *  The IF PROM is revision " + prom +
         ", but this API version\n             is compiled as revision 1.9.10.\n";
}

// Expected for a major number that differs in either direction, whatever the minor and patch
// numbers are.
constexpr const char* kMajorAdvice =
    "          *  Serious hardware-software incompatibilities can result\n"
    "             from a difference in major revision IDs.\n";
// Older and newer describe the board as seen from the API: this text goes with a board minor below
// 9 when the major numbers agree.
constexpr const char* kOlderMinorAdvice =
    "          *  Some minor feature updates or bug fixes that are supported\n"
    "             in this API may not be supported by your hardware.\n";
constexpr const char* kNewerMinorAdvice =
    "          *  Some minor feature updates or bug fixes that are supported\n"
    "             in your hardware may not be supported by your hardware.\n";
constexpr const char* kOlderPatchAdvice =
    "          *  Some minor bug fixes that are supported in this API may not\n"
    "             be supported by your hardware.\n";
constexpr const char* kNewerPatchAdvice =
    "          *  Some minor bug fixes that are supported in your hardware\n"
    "             may not be supported by your hardware.\n";
// Takes the place of header and advice when all three numbers match; it too is expected on
// standard error.
constexpr const char* kBanner = "################  VUDOR-1 Release 1.9.10  ################\n";

class InterfaceRevisionTest : public BoardTest {
 protected:
  // Decodes the registers as they read now; returns what the decoding printed.
  std::string Decode(InterfaceRevision*& into) {
    // The caller owns the new record and deletes it.
    return Stdout([&] { into = new InterfaceRevision(*board); });
  }
  // Drops the board's record so that CheckRelease decodes the registers afresh; returns what
  // it printed on standard error.
  std::string CheckReleaseAfresh() {
    delete BoardInternals(*board).interfaceRevision;
    // Cleared right after the delete, so that CheckRelease finds no record and decodes again
    // instead of using a freed one.
    BoardInternals(*board).interfaceRevision = nullptr;
    std::string err;
    // The outer capture discards standard output, so a skew warning from the decoding does not end
    // up in the returned text.
    Stdout([&] { err = Stderr([&] { board->CheckRelease(); }); });
    EXPECT_NE(board->GetInterfaceRevision(), nullptr);
    return err;
  }
};

TEST_F(InterfaceRevisionTest, DecodesBothRegistersFromOneReadEach) {
  // These two assertions tie the packing helpers to fixed words, since the other tests build their
  // registers with them.
  ASSERT_EQ(Revision0Word(17, 11, 23, 16, 42, 7), 0x46EF0A87u);
  ASSERT_EQ(Revision1Word(1, 9, 10, 31), 0x01090A1Fu);
  sim::SetRevisionWords(0x46EF0A87, 0x01090A1F);
  InterfaceRevision* rev = nullptr;
  std::string out;
  // Record returns the register accesses, so the printed text leaves through out. The list demands
  // word 2 before word 3, with no second read of either.
  EXPECT_EQ(Record([&] { out = Decode(rev); }), (Accesses{R(2, 0x46EF0A87), R(3, 0x01090A1F)}));
  EXPECT_EQ(out, "");
  EXPECT_EQ(rev->year, 2001);
  EXPECT_EQ(rev->month, 11);
  EXPECT_EQ(rev->day, 23);
  EXPECT_EQ(rev->hour, 16);
  EXPECT_EQ(rev->minute, 42);
  EXPECT_EQ(rev->second, 7);
  EXPECT_EQ(rev->major, 1);
  EXPECT_EQ(rev->minor, 9);
  EXPECT_EQ(rev->patch, 10);
  EXPECT_STREQ(rev->text, "Vudor1 IF bridge revision 1.9.10, compiled 23 Nov 2001 at 16:42:07");
  delete rev;
}

TEST_F(InterfaceRevisionTest, ZeroRegistersAreSkewedAndOfAnotherMajorRevision) {
  sim::SetRevisionWords(0, 0);
  InterfaceRevision* rev = nullptr;
  EXPECT_EQ(Decode(rev), kSkewed);
  // Month 0 has no name, so it falls back to January; the other zero fields are kept as they are.
  EXPECT_EQ(rev->month, 1);
  EXPECT_EQ(rev->year, 0);
  EXPECT_STREQ(rev->text, "Vudor1 IF bridge revision 0.0.0, compiled 0 Jan 0 at 0:00:00");
  delete rev;
  EXPECT_EQ(CheckReleaseAfresh(), Header("0.0.0") + kMajorAdvice);
}

TEST_F(InterfaceRevisionTest, MonthsOutsideOneToTwelveAreSkewed) {
  // The month field has 4 bits, so 0 and 13 to 15 are all the values it can hold outside the
  // calendar. Each of them warns and decodes as January.
  const struct {
    std::uint32_t month;
    bool skewed;
    int decoded;
    const char* name;
  } cases[] = {{1, false, 1, "Jan"},  {2, false, 2, "Feb"},  {11, false, 11, "Nov"},
               {12, false, 12, "Dec"}, {0, true, 1, "Jan"},   {13, true, 1, "Jan"},
               {14, true, 1, "Jan"},  {15, true, 1, "Jan"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    sim::SetRevisionWords(Revision0Word(17, c.month, 4, 10, 20, 30), Revision1Word(1, 9, 10, 31));
    InterfaceRevision* rev = nullptr;
    EXPECT_EQ(Decode(rev), c.skewed ? kSkewed : "");
    EXPECT_EQ(rev->month, c.decoded);
    EXPECT_EQ(std::string(rev->text),
              std::string("Vudor1 IF bridge revision 1.9.10, compiled 4 ") + c.name + " 2001 at 10:20:30");
    delete rev;
  }
}

TEST_F(InterfaceRevisionTest, TimesAndDatesPrintAsRead) {
  // Apart from the month nothing is range-checked: hour 31 and minute 63, the largest their fields
  // hold, print without a warning. Minutes and seconds are padded to two digits, while day and
  // hour are not. The largest year is 255 * 64 + 63 = 16383.
  const struct {
    std::uint32_t yearLo, yearHi, day, hour, minute, second;
    const char* text;
  } cases[] = {
      {17, 31, 9, 5, 5, 5, "Vudor1 IF bridge revision 1.9.10, compiled 9 Mar 2001 at 5:05:05"},
      {0, 0, 1, 0, 0, 0, "Vudor1 IF bridge revision 1.9.10, compiled 1 Mar 0 at 0:00:00"},
      {63, 255, 31, 23, 59, 59, "Vudor1 IF bridge revision 1.9.10, compiled 31 Mar 16383 at 23:59:59"},
      {1, 32, 0, 31, 63, 63, "Vudor1 IF bridge revision 1.9.10, compiled 0 Mar 2049 at 31:63:63"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sim::SetRevisionWords(Revision0Word(c.yearLo, 3, c.day, c.hour, c.minute, c.second),
                          Revision1Word(1, 9, 10, c.yearHi));
    InterfaceRevision* rev = nullptr;
    EXPECT_EQ(Decode(rev), "");
    EXPECT_EQ(rev->year, static_cast<std::int32_t>(c.yearHi * 64 + c.yearLo));
    EXPECT_STREQ(rev->text, c.text);
    delete rev;
  }
}

TEST_F(InterfaceRevisionTest, ReleaseCheckComparesMajorThenMinorThenPatch) {
  // The first number that differs decides: 1.8.99 counts as older despite its high patch, and
  // 1.10.0 as newer despite patch 0. The numbers compare as integers; as text, "10" would sort
  // before "9" and turn these answers round.
  const struct {
    int major, minor, patch;
    std::string printed;
  } cases[] = {
      {1, 9, 10, kBanner},
      {2, 0, 0, Header("2.0.0") + kMajorAdvice},
      {0, 9, 10, Header("0.9.10") + kMajorAdvice},
      {255, 255, 255, Header("255.255.255") + kMajorAdvice},
      {1, 8, 99, Header("1.8.99") + kOlderMinorAdvice},
      {1, 0, 10, Header("1.0.10") + kOlderMinorAdvice},
      {1, 10, 0, Header("1.10.0") + kNewerMinorAdvice},
      {1, 10, 10, Header("1.10.10") + kNewerMinorAdvice},
      {1, 9, 9, Header("1.9.9") + kOlderPatchAdvice},
      {1, 9, 0, Header("1.9.0") + kOlderPatchAdvice},
      {1, 9, 11, Header("1.9.11") + kNewerPatchAdvice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.patch));
    sim::SetPromRevision(c.major, c.minor, c.patch);
    EXPECT_EQ(CheckReleaseAfresh(), c.printed);
  }
}

TEST_F(InterfaceRevisionTest, CheckReleaseUsesTheRecordItHas) {
  // Set after SetUp has built the board, so only a fresh decoding could notice it.
  sim::SetPromRevision(2, 0, 0);
  std::string err;
  Accesses got;
  Stdout([&] { err = Stderr([&] { got = Record([&] { board->CheckRelease(); }); }); });
  EXPECT_EQ(err, kBanner);  // the record of the construction, at 1.9.10
  // No register access at all shows that the answer came from the stored record.
  EXPECT_EQ(got, Accesses{});
}

TEST_F(InterfaceRevisionTest, ConstructionWarnsAboutAnotherRelease) {
  // The old board goes first and the revision is set before the new one is built, because the
  // constructor itself decodes the registers and runs the check.
  DropBoard();
  sim::SetPromRevision(1, 9, 11);
  std::string out, err;
  out = Stdout([&] { err = Stderr([&] { board = std::make_unique<Vudor1Board>(); }); });
  EXPECT_EQ(err, Header("1.9.11") + kNewerPatchAdvice);
  EXPECT_EQ(out, "In OpenBoard()\nDevice found, handle open.\nVudor1Board constructed!\n");
  EXPECT_EQ(board->GetInterfaceRevision()->patch, 11);
}

}  // namespace
