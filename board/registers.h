// The register model: one object per hardware register of the register window, with a shadow
// of its word and operations on its named fields.
//
// Each operation either touches only the shadow or makes one 32-bit bus access, with two
// exceptions that make two: WriteThrough (one read, one write), and the item operations of a
// FIFO's data port (WriteItem, ReadItem, CommitItem: its first word, then its second). A change
// of several fields is one transaction: Load(), any number of Cached()/Stage(), Commit().
// Nothing here checks anything; the board operations validate before they touch a register.
#pragma once

#include <cstdint>
#include <cstring>

#include "board/pe_table.h"
#include "platform/bus.h"

constexpr std::int32_t kNotPlaced = -100000;
constexpr std::uint32_t kNotPlacedBits = static_cast<std::uint32_t>(kNotPlaced);  // 0xFFFE7960

// Field layouts. A field is data held by the register object; operations read it from there.
// Each kind is bound to the register type Reg that holds it, so that a field of one register
// type cannot be fetched, staged or written through another (it does not compile); the tag is
// a template argument only and costs nothing at run time.
template <class Reg>
struct Flag {  // true when any bit of the mask is set
  std::uint32_t mask;
};
template <class Reg>
struct StatusFlag {  // a flag that is only read
  std::uint32_t mask;
};
template <class Reg>
struct ValueField {  // word AND mask, not shifted; the mask starts at bit 0
  std::uint32_t mask;
};
template <class Reg>
struct ShiftedField {  // (word >> shift) AND mask
  std::uint32_t mask;
  std::uint32_t shift;
};

class Register {
 public:
  std::int32_t index = kNotPlaced;
  std::uint32_t shadow = kNotPlacedBits;
  DeviceWord* window = nullptr;
  const char* name = nullptr;

  Register() = default;
  explicit Register(const char* registerName) : name(registerName) {}

  void Place(DeviceWord* registerWindow, std::int32_t wordIndex) {
    window = registerWindow;
    index = wordIndex;
  }
  std::uint32_t Load() { return shadow = bus::ReadRegister(Word()); }
  void Commit() { bus::WriteRegister(Word(), shadow); }
  void Store(std::uint32_t value) {
    shadow = value;
    bus::WriteRegister(Word(), value);
  }

  const char* Name() const { return name; }
  void SetName(const char* registerName) { name = registerName; }
  bool IsNamed(const char* text) const { return name && text && std::strcmp(name, text) == 0; }

 protected:
  DeviceWord* Word() const { return window + index; }

  static std::uint32_t WithFlag(std::uint32_t word, std::uint32_t mask, bool on) {
    return on ? (word | mask) : (word & ~mask);
  }
  bool FetchMask(std::uint32_t mask) { return (Load() & mask) != 0; }
  bool CachedMask(std::uint32_t mask) const { return (shadow & mask) != 0; }
  void WriteThroughMask(std::uint32_t mask, bool on) { Store(WithFlag(Load(), mask, on)); }
  void StageMask(std::uint32_t mask, bool on) { shadow = WithFlag(shadow, mask, on); }
  void StoreMasked(std::uint32_t mask, std::uint32_t value) { Store(value & mask); }
  void SetWhole(std::uint32_t mask, bool on) { Store(on ? mask : 0); }
};

// Registers whose fields are all flags (Fetch, Cached, WriteThrough, Stage); Self is the
// register type, whose fields are Flag<Self>.
template <class Self>
class FlagRegister : public Register {
 public:
  using Field = Flag<Self>;
  using Register::Register;
  bool Fetch(Field f) { return FetchMask(f.mask); }
  bool Cached(Field f) const { return CachedMask(f.mask); }
  void WriteThrough(Field f, bool on) { WriteThroughMask(f.mask, on); }
  void Stage(Field f, bool on) { StageMask(f.mask, on); }
};

// Registers with one value field starting at bit 0 (Fetch, StoreValue).
class ValueRegister : public Register {
 public:
  ValueField<ValueRegister> value;
  explicit ValueRegister(std::uint32_t mask) : value{mask} {}
  ValueRegister(const char* registerName, std::uint32_t mask) : Register(registerName), value{mask} {}
  std::uint32_t Fetch() { return Load() & value.mask; }
  void StoreValue(std::uint32_t x) { StoreMasked(value.mask, x); }
};

// Registers with a single flag and no other field: a change rewrites the whole word.
class SingleFlagRegister : public Register {
 public:
  Flag<SingleFlagRegister> bit0{0x1};
  using Register::Register;
  bool Fetch() { return FetchMask(bit0.mask); }
  void Set(bool on) { SetWhole(bit0.mask, on); }
};

#define VUDOR1_REGISTER_CONSTRUCTORS(Type, Base) \
  Type() = default;                               \
  explicit Type(const char* registerName) : Base(registerName) {}

#define VUDOR1_VALUE_REGISTER(Type, mask)                                \
  class Type : public ValueRegister {                                     \
   public:                                                                \
    Type() : ValueRegister(mask) {}                                       \
    explicit Type(const char* registerName) : ValueRegister(registerName, mask) {} \
  }

// The field of the PEs in peMask in a register that holds one bit per PE in PeMask positions.
template <class Reg>
constexpr Flag<Reg> PeBitsField(std::int32_t peMask) {
  return Flag<Reg>{static_cast<std::uint32_t>(peMask & kPeAll)};
}

// conf_prog, conf_data, conf_done: one bit per PE in PeMask positions.
class PeBitsReg : public FlagRegister<PeBitsReg> {
 public:
  Field x0{PeBitsField<PeBitsReg>(kPeX0)}, x1{PeBitsField<PeBitsReg>(kPeX1)},
      x2{PeBitsField<PeBitsReg>(kPeX2)};
  VUDOR1_REGISTER_CONSTRUCTORS(PeBitsReg, FlagRegister)
  static constexpr Field Of(std::int32_t peMask) { return PeBitsField<PeBitsReg>(peMask); }
};

// rb_trig: a trigger per PE (PeMask positions) and the engine's busy flag.
class RbTrigReg : public FlagRegister<RbTrigReg> {
 public:
  Field x0{PeBitsField<RbTrigReg>(kPeX0)}, x1{PeBitsField<RbTrigReg>(kPeX1)},
      x2{PeBitsField<RbTrigReg>(kPeX2)}, busy{0x8};
  VUDOR1_REGISTER_CONSTRUCTORS(RbTrigReg, FlagRegister)
  static constexpr Field Of(std::int32_t peMask) { return PeBitsField<RbTrigReg>(peMask); }
};

VUDOR1_VALUE_REGISTER(Addr18Reg, 0x3FFFFu);       // rb_start, rb_end
VUDOR1_VALUE_REGISTER(HdskValueReg, 0x3u);        // hdsk_x0, hdsk_x1, hdsk_x2
VUDOR1_VALUE_REGISTER(ClockCountReg, 0xFFFFFFFFu);  // clock_count
VUDOR1_VALUE_REGISTER(FifoTagReg, 0xFu);          // fifoa0_tag ... fifob3_tag
VUDOR1_VALUE_REGISTER(PciCounterReg, 0xFFFFFFFFu);  // pci_counter

class EeStartReg : public SingleFlagRegister {
 public:
  VUDOR1_REGISTER_CONSTRUCTORS(EeStartReg, SingleFlagRegister)
};
class EeDataReg : public SingleFlagRegister {
 public:
  VUDOR1_REGISTER_CONSTRUCTORS(EeDataReg, SingleFlagRegister)
};
class ClockSynthReg : public SingleFlagRegister {
 public:
  VUDOR1_REGISTER_CONSTRUCTORS(ClockSynthReg, SingleFlagRegister)
};

// pal_revision: read only.
class PalRevisionReg : public Register {
 public:
  Flag<PalRevisionReg> bit0{0x1};
  VUDOR1_REGISTER_CONSTRUCTORS(PalRevisionReg, Register)
  bool Fetch() { return FetchMask(bit0.mask); }
};

class EeClockReg : public FlagRegister<EeClockReg> {
 public:
  Field bit0{0x1}, bit1{0x2};
  VUDOR1_REGISTER_CONSTRUCTORS(EeClockReg, FlagRegister)
};

class EeProgReg : public FlagRegister<EeProgReg> {
 public:
  Field bit0{0x1}, bit1{0x2}, bit2{0x4};
  VUDOR1_REGISTER_CONSTRUCTORS(EeProgReg, FlagRegister)
};

// hdsk_en: a two-bit element per PE; element i lies at bits shifts[i] .. shifts[i] + 1.
class HdskEnReg : public Register {
 public:
  static constexpr int x0 = 0, x1 = 1, x2 = 2;
  std::uint32_t width = 0x3;
  std::uint32_t shifts[3] = {0, 2, 4};
  VUDOR1_REGISTER_CONSTRUCTORS(HdskEnReg, Register)

  std::uint32_t Fetch(int element) { return (Load() >> shifts[element]) & width; }
  std::uint32_t Cached(int element) const { return (shadow >> shifts[element]) & width; }
  void WriteThrough(int element, std::uint32_t x) { Store(WithElement(Load(), element, x)); }
  void Stage(int element, std::uint32_t x) { shadow = WithElement(shadow, element, x); }

 private:
  std::uint32_t WithElement(std::uint32_t word, int element, std::uint32_t x) const {
    return ((x & width) << shifts[element]) | (word & ~(width << shifts[element]));
  }
};

// xn_ctrl_reg: clock run lines, the step status, GSR and GTS per PE (their bits are the PE
// table's).
class XnCtrlReg : public FlagRegister<XnCtrlReg> {
 public:
  Field clk1_run{0x1}, clk2_run{0x2}, free_run{0x4}, clk4_run{0x8};
  Field step_busy{0x100};
  Field gsr_x0{GsrMask(kPeX0)}, gsr_x1{GsrMask(kPeX1)}, gsr_x2{GsrMask(kPeX2)};
  Field gts_x0{GtsMask(kPeX0)}, gts_x1{GtsMask(kPeX1)}, gts_x2{GtsMask(kPeX2)};
  VUDOR1_REGISTER_CONSTRUCTORS(XnCtrlReg, FlagRegister)
  // The GSR or GTS lines of the PEs in peMask, as one field.
  static constexpr Field Gsr(std::int32_t peMask) { return Field{GsrMask(peMask)}; }
  static constexpr Field Gts(std::int32_t peMask) { return Field{GtsMask(peMask)}; }
};

// fifo_status: an empty and a full flag per FIFO, picked by FIFO number 0 to 7 (not checked).
class FifoStatusReg : public Register {
 public:
  struct FlagTable {
    std::uint32_t mask[8];
  };
  FlagTable empty{{0x1, 0x10, 0x100, 0x1000, 0x10000, 0x100000, 0x1000000, 0x10000000}};
  FlagTable full{{0x2, 0x20, 0x200, 0x2000, 0x20000, 0x200000, 0x2000000, 0x20000000}};
  VUDOR1_REGISTER_CONSTRUCTORS(FifoStatusReg, Register)

  bool Fetch(const FlagTable& flag, int fifo) { return FetchMask(flag.mask[fifo]); }
  bool Cached(const FlagTable& flag, int fifo) const { return CachedMask(flag.mask[fifo]); }
};

// enable_status: the board's feature switches (flags), and two fields that are only read.
class EnableStatusReg : public FlagRegister<EnableStatusReg> {
 public:
  ValueField<EnableStatusReg> bits0_1{0x3};
  Field en_config{0x4}, bit3{0x8}, bit4{0x10}, bit5{0x20}, en_fifo{0x40}, bit7{0x80},
      en_readback{0x100}, bit9{0x200}, bit10{0x400}, bit11{0x800};
  StatusFlag<EnableStatusReg> bit24{0x1000000};
  VUDOR1_REGISTER_CONSTRUCTORS(EnableStatusReg, FlagRegister)

  using FlagRegister::Cached;
  using FlagRegister::Fetch;
  std::uint32_t Fetch(ValueField<EnableStatusReg> f) { return Load() & f.mask; }
  std::uint32_t Cached(ValueField<EnableStatusReg> f) const { return shadow & f.mask; }
  bool Fetch(StatusFlag<EnableStatusReg> f) { return FetchMask(f.mask); }
  bool Cached(StatusFlag<EnableStatusReg> f) const { return CachedMask(f.mask); }
};

// Registers of shifted fields, only read from the shadow (revision0, revision1).
template <class Self>
class ShiftedRegister : public Register {
 public:
  using Field = ShiftedField<Self>;
  using Register::Register;
  std::uint32_t Cached(Field f) const { return (shadow >> f.shift) & f.mask; }
  void Stage(Field f, std::uint32_t x) {
    shadow = ((x & f.mask) << f.shift) | (shadow & ~(f.mask << f.shift));
  }
};

class Revision0Reg : public ShiftedRegister<Revision0Reg> {
 public:
  Field second{0x3F, 0}, minute{0x3F, 6}, hour{0x1F, 12}, day{0x1F, 17}, month{0xF, 22},
      year_lo{0x3F, 26};
  VUDOR1_REGISTER_CONSTRUCTORS(Revision0Reg, ShiftedRegister)
};

class Revision1Reg : public ShiftedRegister<Revision1Reg> {
 public:
  Field year_hi{0xFF, 0}, patch{0xFF, 8}, minor{0xFF, 16}, major{0xFF, 24};
  VUDOR1_REGISTER_CONSTRUCTORS(Revision1Reg, ShiftedRegister)
};

// A FIFO's data port: a 64-bit item in two words. Word 0 of an item lives at firstIndex and is
// always accessed first; word 1 lives at index (the base register's word), accessed second.
class FifoDataReg : public Register {
 public:
  std::int32_t firstIndex = kNotPlaced;
  std::uint32_t firstShadow = kNotPlacedBits;
  VUDOR1_REGISTER_CONSTRUCTORS(FifoDataReg, Register)

  void SetFirstIndex(std::int32_t wordIndex) { firstIndex = wordIndex; }
  void WriteItem(std::uint32_t w0, std::uint32_t w1) {
    WriteFirst(w0);
    WriteSecond(w1);
  }
  std::uint32_t ReadFirst() { return firstShadow = bus::ReadRegister(window + firstIndex); }
  std::uint32_t ReadSecond() { return Load(); }
  void WriteFirst(std::uint32_t v) {
    firstShadow = v;
    bus::WriteRegister(window + firstIndex, v);
  }
  void WriteSecond(std::uint32_t v) { Store(v); }
  void CommitItem() {
    bus::WriteRegister(window + firstIndex, firstShadow);
    Commit();
  }
  void ReadItem() {
    ReadFirst();
    ReadSecond();
  }
};

#undef VUDOR1_REGISTER_CONSTRUCTORS
#undef VUDOR1_VALUE_REGISTER
