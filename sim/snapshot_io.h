// The bytes of a snapshot file: little-endian numbers, counted strings and byte blocks. Out
// appends to a vector; In reads from a span and checks every size against what is left, so that
// a truncated or damaged file ends in a refusal with the first thing that did not fit, never in
// a read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace sim {
namespace snapshot {

class Out {
 public:
  explicit Out(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  void Raw(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  template <class T>
  void Number(T value) {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a number");
    auto v = static_cast<std::uint64_t>(value);
    std::uint8_t le[sizeof(T)];
    for (std::size_t k = 0; k < sizeof(T); ++k, v >>= 8) le[k] = static_cast<std::uint8_t>(v);
    Raw(le, sizeof le);
  }
  void Real(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Number(bits);
  }
  void Text(const std::string& s) {
    Number(static_cast<std::uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  std::size_t Size() const { return bytes_.size(); }
  // A u64 written later at `at` (a section's length once it is known).
  void Patch(std::size_t at, std::uint64_t value) {
    for (int k = 0; k < 8; ++k, value >>= 8) bytes_[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value);
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

class In {
 public:
  In(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  // False from the first read that did not fit on; `what` names it.
  bool ok() const { return failed_ == nullptr; }
  const char* failure() const { return failed_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  bool Fail(const char* what) {
    if (!failed_) failed_ = what;
    p_ = end_;
    return false;
  }

  // The next `size` bytes, in place; null when fewer are left.
  const std::uint8_t* Take(std::size_t size, const char* what) {
    if (!ok() || size > left()) {
      Fail(what);
      return nullptr;
    }
    const std::uint8_t* at = p_;
    p_ += size;
    return at;
  }
  template <class T>
  T Number(const char* what) {
    const std::uint8_t* le = Take(sizeof(T), what);
    std::uint64_t v = 0;
    for (std::size_t k = le ? sizeof(T) : 0; k > 0; --k) v = v << 8 | le[k - 1];
    return static_cast<T>(v);
  }
  // A number from `low` to `high`; low when it is outside them (and the read fails).
  template <class T>
  T Bounded(T low, T high, const char* what) {
    const T v = Number<T>(what);
    if (v < low || v > high) {
      Fail(what);
      return low;
    }
    return v;
  }
  bool Flag(const char* what) { return Bounded<std::uint8_t>(0, 1, what) != 0; }
  double Real(const char* what) {
    const auto bits = Number<std::uint64_t>(what);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  std::string Text(std::size_t most, const char* what) {
    const auto size = Number<std::uint32_t>(what);
    if (size > most) {
      Fail(what);
      return {};
    }
    const std::uint8_t* at = Take(size, what);
    return at ? std::string(reinterpret_cast<const char*>(at), size) : std::string();
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  const char* failed_ = nullptr;
};

}  // namespace snapshot
}  // namespace sim
