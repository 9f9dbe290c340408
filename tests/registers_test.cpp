// The register model: what each operation does to the hardware word and to the shadow.
//
// The registers under test are placed on an unused word of the simulated board's register
// window (word 7), which stores what is written and reads it back, so that the hardware word
// can be made to differ from the shadow with sim::PokeRegister.
#include <type_traits>
#include <utility>

#include "tests/test_support.h"

namespace {

using namespace testsupport;

constexpr int kSpare = 7;  // a word no register uses

// Registers placed here are locals of the test body, so they are gone before TearDown destroys the
// board whose window they point into.
class RegisterTest : public BoardTest {
 protected:
  template <typename Reg>
  void PlaceOnSpare(Reg& r) {
    // The board's own window pointer makes the accesses go to the word that sim::PokeRegister
    // changes and that Record logs.
    r.Place(BoardInternals(*board).registerWindow, kSpare);
  }
};

// Whether reg.Stage(field, value) compiles.
template <typename Reg, typename Field, typename Value, typename = void>
struct CanStage : std::false_type {};
// Chosen when the Stage call is well formed; otherwise substitution into void_t fails quietly and
// the primary template answers false. declval only supplies the arguments' types, so nothing is
// constructed or run.
template <typename Reg, typename Field, typename Value>
struct CanStage<Reg, Field, Value,
                std::void_t<decltype(std::declval<Reg&>().Stage(std::declval<Field>(),
                                                                std::declval<Value>()))>>
    : std::true_type {};

// A field belongs to its register type: staging it into a register of another type does not
// compile, whatever the two layouts share.
static_assert(CanStage<XnCtrlReg, decltype(XnCtrlReg::gsr_x0), bool>::value);
static_assert(!CanStage<XnCtrlReg, decltype(PeBitsReg::x0), bool>::value);
// Both types have a field called x0, which shows that the owning type decides and not the name.
static_assert(!CanStage<PeBitsReg, decltype(RbTrigReg::x0), bool>::value);
static_assert(!CanStage<EnableStatusReg, decltype(XnCtrlReg::clk1_run), bool>::value);
static_assert(CanStage<Revision0Reg, decltype(Revision0Reg::minute), std::uint32_t>::value);
static_assert(!CanStage<Revision1Reg, decltype(Revision0Reg::minute), std::uint32_t>::value);

TEST_F(RegisterTest, NewRegisterIsUnplaced) {
  PeBitsReg named("conf_done");
  EXPECT_EQ(named.index, -100000);
  // 0xFFFE7960 is -100000 as an unsigned 32-bit word, so a new shadow holds the same marker as the
  // index.
  EXPECT_EQ(named.shadow, 0xFFFE7960u);
  EXPECT_EQ(named.window, nullptr);
  EXPECT_STREQ(named.Name(), "conf_done");

  FifoTagReg unnamed;
  EXPECT_EQ(unnamed.index, kNotPlaced);
  EXPECT_EQ(unnamed.shadow, 0xFFFE7960u);
  EXPECT_EQ(unnamed.window, nullptr);
  unnamed.SetName("fifoa0_tag");
  EXPECT_STREQ(unnamed.Name(), "fifoa0_tag");
}

TEST_F(RegisterTest, PlaceSetsWindowAndIndexWithoutAccess) {
  PeBitsReg r("spare");
  const Accesses got = Record([&] { PlaceOnSpare(r); });
  EXPECT_EQ(got, Accesses{});
  EXPECT_EQ(r.index, kSpare);
  EXPECT_EQ(r.window, BoardInternals(*board).registerWindow);
  // Placing reads nothing, so the shadow still holds the marker; bits staged before a load would
  // build on that and not on the hardware.
  EXPECT_EQ(r.shadow, kNotPlacedBits);
}

TEST_F(RegisterTest, LoadReadsOnceAndStoreWritesAllBits) {
  PeBitsReg r("spare");
  PlaceOnSpare(r);
  sim::PokeRegister(kSpare, 0x12345678);
  std::uint32_t loaded = 0;
  EXPECT_EQ(Record([&] { loaded = r.Load(); }), (Accesses{R(kSpare, 0x12345678)}));
  EXPECT_EQ(loaded, 0x12345678u);
  EXPECT_EQ(r.shadow, 0x12345678u);

  EXPECT_EQ(Record([&] { r.Store(0xFFFFFFF0); }), (Accesses{W(kSpare, 0xFFFFFFF0)}));
  EXPECT_EQ(r.shadow, 0xFFFFFFF0u);
  EXPECT_EQ(sim::PeekRegister(kSpare), 0xFFFFFFF0u);
}

// The data port's item operations are the two accesses of an item, its first word first.
TEST_F(RegisterTest, FifoItemOperationsMakeTwoAccessesFirstWordFirst) {
  constexpr int kSpareFirst = 11;  // another word no register uses
  FifoDataReg port("spare");
  PlaceOnSpare(port);
  // WriteItem's first argument goes to this index and its second to the port's own index, so both
  // must be set before an item operation.
  port.SetFirstIndex(kSpareFirst);
  EXPECT_EQ(Record([&] { port.WriteItem(0x11111111, 0x22222222); }),
            (Accesses{W(kSpareFirst, 0x11111111), W(kSpare, 0x22222222)}));
  EXPECT_EQ(Record([&] { port.ReadItem(); }),
            (Accesses{R(kSpareFirst, 0x11111111), R(kSpare, 0x22222222)}));
  // CommitItem takes no arguments: it writes the pair that the port kept from the item before,
  // here the values just read back.
  EXPECT_EQ(Record([&] { port.CommitItem(); }),
            (Accesses{W(kSpareFirst, 0x11111111), W(kSpare, 0x22222222)}));
}

TEST_F(RegisterTest, StageWritesNothingAndCommitWritesExactlyTheShadow) {
  XnCtrlReg r("spare");
  PlaceOnSpare(r);
  sim::PokeRegister(kSpare, 0x00010008);
  const Accesses got = Record([&] {
    r.Load();
    r.Stage(r.clk1_run, true);
    r.Stage(r.gts_x2, true);
    r.Stage(r.clk4_run, false);
    r.Stage(r.gsr_x0, false);
  });
  EXPECT_EQ(got, (Accesses{R(kSpare, 0x00010008)}));
  // From 0x00010008 the two false stages clear bits 3 and 16 and the two true stages set bits 0
  // and 21, giving 0x00200001. The hardware word keeps its old value until Commit.
  EXPECT_EQ(r.shadow, 0x00200001u);
  EXPECT_EQ(sim::PeekRegister(kSpare), 0x00010008u);

  EXPECT_EQ(Record([&] { r.Commit(); }), (Accesses{W(kSpare, 0x00200001)}));
  EXPECT_EQ(r.shadow, 0x00200001u);
}

// WriteThrough takes its base from the hardware word, not from the shadow: staged bits are lost.
TEST_F(RegisterTest, WriteThroughBuildsOnTheHardwareWord) {
  struct Case {
    const char* what;
    std::uint32_t hardware;
    bool on;
    std::uint32_t written;
  };
  const Case cases[] = {
      {"set x0 over 0x80", 0x80, true, 0x81},
      {"set x0 that is already set", 0x81, true, 0x81},
      {"clear x2 of all ones", 0xFFFFFFFF, false, 0xFFFFFFFB},
      {"clear x2 that is clear", 0xF0, false, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeBitsReg r("spare");
    PlaceOnSpare(r);
    sim::PokeRegister(kSpare, 0);
    // The load puts 0 in the shadow, so the bits staged next are the only ones there. In the first
    // row the shadow then holds 0x2 and the hardware 0x80: setting x0 must give 0x81, where a
    // shadow base would give 0x3.
    r.Load();
    r.Stage(r.x1, true);  // staged in the shadow only
    r.Stage(r.x2, !c.on);
    sim::PokeRegister(kSpare, c.hardware);
    const auto field = c.on ? r.x0 : r.x2;
    // The write is made even when the bit already has the wanted value, as in the rows for 0x81
    // and 0xF0.
    EXPECT_EQ(Record([&] { r.WriteThrough(field, c.on); }),
              (Accesses{R(kSpare, c.hardware), W(kSpare, c.written)}));
    EXPECT_EQ(r.shadow, c.written);
  }
}

TEST_F(RegisterTest, StoreValueWritesOnlyTheMaskedBits) {
  HdskValueReg r("spare");  // value mask 0x3
  PlaceOnSpare(r);
  sim::PokeRegister(kSpare, 0xFFFFFFFF);
  // 7 & 0x3 is 3. There is no read, so the ones that the hardware held outside the mask are
  // replaced by zeros, not preserved.
  EXPECT_EQ(Record([&] { r.StoreValue(7); }), (Accesses{W(kSpare, 3)}));
  EXPECT_EQ(r.shadow, 3u);

  FifoTagReg tag("spare");  // value mask 0xF
  PlaceOnSpare(tag);
  EXPECT_EQ(Record([&] { tag.StoreValue(0xFFFFFFF4); }), (Accesses{W(kSpare, 4)}));
  EXPECT_EQ(tag.shadow, 4u);
}

TEST_F(RegisterTest, FetchOfAValueFieldIsUnshiftedAndKeepsTheWholeWordInTheShadow) {
  Addr18Reg r("spare");  // value mask 0x3FFFF
  PlaceOnSpare(r);
  sim::PokeRegister(kSpare, 0xFFFFFFFF);
  std::uint32_t got = 0;
  EXPECT_EQ(Record([&] { got = r.Fetch(); }), (Accesses{R(kSpare, 0xFFFFFFFF)}));
  // Fetch masks only its result; the shadow keeps bits 18 to 31 as read.
  EXPECT_EQ(got, 0x3FFFFu);
  EXPECT_EQ(r.shadow, 0xFFFFFFFFu);
}

TEST_F(RegisterTest, ElementFieldsUseTheirShift) {
  HdskEnReg r("spare");  // width 0x3 at shifts 0, 2, 4
  PlaceOnSpare(r);
  sim::PokeRegister(kSpare, 0x3F);
  r.Load();
  // x1 lies at bits 2 and 3: putting 2 there in place of 3 turns 0x3F into 0x3B, and the
  // neighbours keep their 3.
  EXPECT_EQ(Record([&] { r.Stage(HdskEnReg::x1, 2); }), Accesses{});
  EXPECT_EQ(r.shadow, 0x3Bu);
  r.Stage(HdskEnReg::x2, 0x5);  // only the bits inside the width count
  EXPECT_EQ(r.shadow, 0x1Bu);
  EXPECT_EQ(r.Cached(HdskEnReg::x0), 3u);
  EXPECT_EQ(r.Cached(HdskEnReg::x1), 2u);
  EXPECT_EQ(r.Cached(HdskEnReg::x2), 1u);

  // Fetch and WriteThrough of an element work on the hardware word.
  sim::PokeRegister(kSpare, 0x24);
  // 0x24 holds 0, 1 and 2 for x0, x1 and x2. Fetch returns the 2 already shifted down, and writing
  // 3 to x0 gives 0x27, with x1 and x2 as in the hardware and not as staged.
  std::uint32_t fetched = 0;
  EXPECT_EQ(Record([&] { fetched = r.Fetch(HdskEnReg::x2); }), (Accesses{R(kSpare, 0x24)}));
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(Record([&] { r.WriteThrough(HdskEnReg::x0, 3); }),
            (Accesses{R(kSpare, 0x24), W(kSpare, 0x27)}));
  EXPECT_EQ(r.shadow, 0x27u);
}

TEST_F(RegisterTest, SetRewritesTheWholeWord) {
  ClockSynthReg r("spare");
  PlaceOnSpare(r);
  sim::PokeRegister(kSpare, 0xFFFF);
  // Set neither reads nor keeps bits: 0xFFFF becomes 0 here, and 0xFFF0 becomes 1 below, not
  // 0xFFF1.
  EXPECT_EQ(Record([&] { r.Set(false); }), (Accesses{W(kSpare, 0)}));
  EXPECT_EQ(r.shadow, 0u);
  sim::PokeRegister(kSpare, 0xFFF0);
  EXPECT_EQ(Record([&] { r.Set(true); }), (Accesses{W(kSpare, 1)}));
  EXPECT_EQ(r.shadow, 1u);
}

TEST_F(RegisterTest, FetchReadsOnceAndCachedAnswersFromTheShadow) {
  PeBitsReg r("spare");
  PlaceOnSpare(r);
  sim::PokeRegister(kSpare, 0x2);
  bool x1 = false;
  EXPECT_EQ(Record([&] { x1 = r.Fetch(r.x1); }), (Accesses{R(kSpare, 2)}));
  EXPECT_TRUE(x1);
  sim::PokeRegister(kSpare, 0x5);  // the hardware changes; the shadow does not
  bool cachedX1 = false, cachedX0 = true;
  EXPECT_EQ(Record([&] {
              cachedX1 = r.Cached(r.x1);
              cachedX0 = r.Cached(r.x0);
            }),
            Accesses{});
  EXPECT_TRUE(cachedX1);
  EXPECT_FALSE(cachedX0);
  // Fetching x1 from 0x5 gives false because bit 1 is clear. It also refreshes the whole shadow,
  // so x2, which is bit 2, can then be answered without another read.
  EXPECT_FALSE(r.Fetch(r.x1));
  EXPECT_TRUE(r.Cached(r.x2));
}

TEST_F(RegisterTest, ShiftedFieldsReadAndStageTheShadowOnly) {
  Revision1Reg r("spare");
  PlaceOnSpare(r);
  sim::PokeRegister(kSpare, 0x01090A1F);
  r.Load();
  // Taken byte by byte, 0x01090A1F gives 1, 9, 10 and 31; Cached returns each value shifted down
  // to bit 0.
  EXPECT_EQ(r.Cached(r.major), 1u);
  EXPECT_EQ(r.Cached(r.minor), 9u);
  EXPECT_EQ(r.Cached(r.patch), 10u);
  EXPECT_EQ(r.Cached(r.year_hi), 31u);
  EXPECT_EQ(Record([&] { r.Stage(r.minor, 0x1FF); }), Accesses{});
  EXPECT_EQ(r.shadow, 0x01FF0A1Fu);

  Revision0Reg r0("spare");
  PlaceOnSpare(r0);
  sim::PokeRegister(kSpare, 0xFFFFFFFF);
  r0.Load();
  r0.Stage(r0.hour, 0);
  // hour takes bits 12 to 16; clearing them in a word of all ones leaves 0xFFFE0FFF, and day and
  // year_lo keep all their bits.
  EXPECT_EQ(r0.shadow, 0xFFFE0FFFu);
  EXPECT_EQ(r0.Cached(r0.day), 0x1Fu);
  EXPECT_EQ(r0.Cached(r0.year_lo), 0x3Fu);
}

TEST_F(RegisterTest, IsNamedComparesTheWholeName) {
  PeBitsReg r("conf_done");
  EXPECT_TRUE(r.IsNamed("conf_done"));
  EXPECT_FALSE(r.IsNamed("conf_dona"));
  EXPECT_FALSE(r.IsNamed("Conf_done"));
  // A shortened name and a lengthened one both fail, so a match on the common beginning is not
  // enough.
  EXPECT_FALSE(r.IsNamed("conf_don"));
  EXPECT_FALSE(r.IsNamed("conf_done_"));
  EXPECT_FALSE(r.IsNamed(""));
}

TEST_F(RegisterTest, BoardRegistersSitWhereTheMapPutsThem) {
  struct Placed {
    // A reference to the common base lets one table hold registers of different types, and the
    // checks look at the board's own objects instead of copies.
    const Register& r;
    const char* name;
    int index;
  };
  BoardInternals b(*board);
  const Placed map[] = {
      {b.enable_status, "enable_status", 0}, {b.revision0, "revision0", 2},
      {b.revision1, "revision1", 3},         {b.conf_prog, "conf_prog", 4},
      {b.conf_data, "conf_data", 5},         {b.conf_done, "conf_done", 6},
      {b.rb_trig, "rb_trig", 8},             {b.rb_start, "rb_start", 9},
      {b.rb_end, "rb_end", 10},              {b.ee_start, "ee_start", 12},
      {b.ee_clock, "ee_clock", 13},          {b.ee_data, "ee_data", 14},
      {b.ee_prog, "ee_prog", 15},            {b.hdsk_en, "hdsk_en", 16},
      {b.hdsk_x0, "hdsk_x0", 17},            {b.hdsk_x1, "hdsk_x1", 18},
      {b.hdsk_x2, "hdsk_x2", 19},            {b.xn_ctrl_reg, "xn_ctrl_reg", 20},
      {b.clock_count, "clock_count", 21},    {b.clock_synth, "clock_synth", 22},
      {b.pci_counter, "pci_counter", 23},    {b.pal_revision, "pal_revision", 30},
      {b.fifo_status, "fifo_status", 31},
  };
  for (const Placed& p : map) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(p.r.IsNamed(p.name));
    EXPECT_EQ(p.r.index, p.index);
    EXPECT_EQ(p.r.window, b.registerWindow);
  }
  const char* const tags[8] = {"fifoa0_tag", "fifoa1_tag", "fifoa2_tag", "fifoa3_tag",
                               "fifob0_tag", "fifob1_tag", "fifob2_tag", "fifob3_tag"};
  const char* const data[8] = {"fifoa0_data", "fifoa1_data", "fifoa2_data", "fifoa3_data",
                               "fifob0_data", "fifob1_data", "fifob2_data", "fifob3_data"};
  // The FIFOs are four words apart: an item's second word is at 32 + 4n, its first at 33 + 4n and
  // the tag at 34 + 4n. For fifob0, n is 4, which gives 48, 49 and 50.
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(b.fifoTags[n].IsNamed(tags[n]));
    EXPECT_EQ(b.fifoTags[n].index, 34 + 4 * n);
    EXPECT_TRUE(b.fifoData[n].IsNamed(data[n]));
    EXPECT_EQ(b.fifoData[n].index, 32 + 4 * n);
    EXPECT_EQ(b.fifoData[n].firstIndex, 33 + 4 * n);
  }
}

}  // namespace
