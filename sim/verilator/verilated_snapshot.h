// Snapshots of a Verilated design in memory: the pieces of the adapter's save and restore
// (verilated_pe.h) that know Verilator.
//
// Verilator serializes a design made with --savable (the SAVABLE option of vudor1_verilog_model
// and vudor1_vhdl_model) through VerilatedSerialize and VerilatedDeserialize; MemorySave and
// MemoryRestore are those streams over memory instead of a file. A design made without it has
// no serialization (Savable<Top> is false) and its model refuses to save, naming the option.
//
// Verilator's VCD tracer refuses a dump at a time not after its last one. After a restore the
// board's time has gone back: the adapter's dumps go to the tracer shifted on by what has gone
// back, and the next one is a full dump, which gives the board's trace every value again. (A
// model's own vcd=FILE thus goes on at later times; the board's trace is the one cut back.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "verilated_ends.h"
#include "verilated_save.h"
#include "verilated_vcd_c.h"

namespace vudor1_verilated {

// Whether Verilator made the class T with --savable.
template <class T, class = void>
struct Savable : std::false_type {};
template <class T>
struct Savable<T, std::void_t<decltype(std::declval<VerilatedSerialize&>() << std::declval<T&>())>>
    : std::true_type {};

inline constexpr const char* kNotSavable =
    "the model was built without SAVABLE (vudor1_verilog_model or vudor1_vhdl_model), so its design cannot be saved";

// Appends what is serialized to `bytes`, Verilator's header first; Finish() adds its trailer.
class MemorySave final : public VerilatedSerialize {
 public:
  explicit MemorySave(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {
    m_isOpen = true;
    header();
  }
  ~MemorySave() override { m_isOpen = false; }
  void Finish() {
    trailer();
    flush();
  }
  void flush() override {
    bytes_.insert(bytes_.end(), m_bufp, m_cp);
    m_cp = m_bufp;
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

// Reads what MemorySave wrote. Verilator reads in blocks past the end of what fill() gave when
// the bytes run short; a read that went past them throws Fatal at the next fill or at Finish(),
// as do a header or trailer that are not Verilator's (its own check ends in vl_fatal).
class MemoryRestore final : public VerilatedDeserialize {
 public:
  MemoryRestore(const std::uint8_t* bytes, std::size_t size) : next_(bytes), end_(bytes + size) {
    m_isOpen = true;
    m_endp = m_bufp;
    header();
  }
  ~MemoryRestore() override { m_isOpen = false; }
  void Finish() {
    trailer();
    if (m_cp != m_endp || next_ != end_) throw Fatal("the design's saved state is not of this design");
  }
  void fill() override {
    if (m_cp > m_endp) throw Fatal("the design's saved state is not of this design");
    const std::size_t kept = static_cast<std::size_t>(m_endp - m_cp);
    std::memmove(m_bufp, m_cp, kept);
    m_cp = m_bufp;
    m_endp = m_bufp + kept;
    const std::size_t room = bufferSize() - kept;
    const std::size_t n = std::min(room, static_cast<std::size_t>(end_ - next_));
    std::memcpy(m_endp, next_, n);
    m_endp += n;
    next_ += n;
  }

 private:
  const std::uint8_t* next_;
  const std::uint8_t* end_;
};


// Makes the tracer's next dump a full one (a member Verilator keeps to its subclasses).
struct FullDump : VerilatedVcd {
  static void Next(VerilatedVcd& vcd) { (vcd.*(&FullDump::fullDump))(true); }
};

// The adapter's own fields, as plain bytes in order.
class StateOut {
 public:
  explicit StateOut(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  template <class T>
  void operator()(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>, "plain fields only");
    if constexpr (std::is_same_v<T, bool>) {
      bytes_.push_back(v ? 1 : 0);
      return;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    bytes_.insert(bytes_.end(), p, p + sizeof v);
  }
  void Text(const std::string& s) {
    (*this)(static_cast<std::uint32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

class StateIn {
 public:
  StateIn(const std::uint8_t* bytes, std::size_t size) : p_(bytes), end_(bytes + size) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return p_ == end_; }
  template <class T>
  void operator()(T& v) {
    static_assert(std::is_trivially_copyable_v<T>, "plain fields only");
    if constexpr (std::is_same_v<T, bool>) {  // 0 or 1, no other byte
      std::uint8_t b = 0;
      (*this)(b);
      ok_ = ok_ && b <= 1;
      v = b == 1;
      return;
    }
    if (!Have(sizeof v)) return;
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
  }
  // `size` bytes in place; null when fewer are left.
  const std::uint8_t* Take(std::size_t size) {
    if (!Have(size)) return nullptr;
    const std::uint8_t* at = p_;
    p_ += size;
    return at;
  }
  std::string Text() {
    std::uint32_t size = 0;
    (*this)(size);
    const std::uint8_t* at = Take(size);
    return at ? std::string(reinterpret_cast<const char*>(at), size) : std::string();
  }

 private:
  bool Have(std::size_t size) {
    ok_ = ok_ && size <= static_cast<std::size_t>(end_ - p_);
    return ok_;
  }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  bool ok_ = true;
};

}  // namespace vudor1_verilated
