// memscale: a PE model in C++ that scales a block of memory words.
//
// The host writes n into word 0 of bank 0 and the words to scale into words 1 to n, then drives
// handshake line 0 high. The PE reads n, then for i = 1 to n writes factor x word i of bank 0
// (modulo 2^32) to word i of bank 1, one word a cycle, and ends by driving handshake line 1 high
// and raising an interrupt with status 0x5A.
//
// args: empty for factor 3, or "factor=N" with N a decimal number from 0 to 4294967295.
//
// Cycle by cycle:
// - A run starts on a rising edge of line 0: a cycle that sees it high after one that saw it
//   low. Right after reset the line counts as low, so a line the host drives high before the
//   PE comes out of reset starts a run at the first cycle. The cycle of the edge reads n; n
//   above 262143 (the last word of a bank) is taken as 262143.
// - Each of the next n cycles scales one word; the cycle after the last one drives line 1 high
//   and raises the interrupt. A run of n words thus takes n + 2 cycles.
// - Line 1 stays high until the next run starts (the next rising edge of line 0) or a reset.
//   While a run is in progress line 0 is not looked at: lowering it or raising it again neither
//   stops the run nor queues another one.
// - A word the PE cannot read or write (the host holds the banks, or GTS holds its outputs off)
//   is tried again on the next cycle; while GTS is asserted the run does not end, so that
//   neither line 1 nor the interrupt is lost.
// - Reset (DONE rising, GSR asserted) abandons a run: line 1 low, the words written so far stay.
//
// The model serves no FIFO path. It is meant for X1's socket but needs only banks 0 and 1, so
// any PE will do.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <vudor1_pe_model.h>

namespace {

constexpr std::uint32_t kDefaultFactor = 3;
constexpr std::uint32_t kDoneStatus = 0x5A;
constexpr std::uint32_t kLastWord = 0x3FFFF;  // a bank holds 0x40000 words
constexpr int kInBank = 0, kOutBank = 1;
constexpr std::uint32_t kStartLine = 0x1, kDoneLine = 0x2;

class Memscale {
 public:
  Memscale(vudor1_pe* pe, const vudor1_pe_pins* pins, std::uint32_t factor)
      : pe_(pe), pins_(pins), factor_(factor) {}

  void Reset() {
    state_ = State::kIdle;
    startSeen_ = false;
    next_ = count_ = 0;
    pins_->handshake_out(pe_, 0);
  }

  void Lines(int /*gsr*/, int gts) { gts_ = gts != 0; }

  // The state as signals for the host (SimulatedBoard.signals, peek, poke): the run's state (0
  // idle, 1 busy, 2 done), line 0 as last seen, GTS, the next word, n and the factor. GTS and
  // the factor cannot be set, nor a state above 2, n above the last word of a bank or the next
  // word beyond the one after it.
  static constexpr int kSignals = 6;
  static int SignalInfo(int index, const char** name, std::uint32_t* width, int* writable) {
    static const char* const kNames[kSignals] = {"state", "start_seen", "gts", "next", "count", "factor"};
    static const std::uint32_t kWidths[kSignals] = {2, 1, 1, 32, 32, 32};
    if (index < 0 || index >= kSignals) return 0;
    *name = kNames[index];
    *width = kWidths[index];
    *writable = index != 2 && index != 5;
    return 1;
  }
  int Peek(int index, std::uint32_t* words) const {
    const std::uint32_t values[kSignals] = {static_cast<std::uint32_t>(state_), startSeen_, gts_,
                                            next_, count_, factor_};
    if (index < 0 || index >= kSignals) return 0;
    words[0] = values[index];
    return 1;
  }
  int Poke(int index, const std::uint32_t* words) {
    const std::uint32_t v = words[0];
    switch (index) {
      case 0:
        if (v > static_cast<std::uint32_t>(State::kDone)) return 0;
        state_ = static_cast<State>(v);
        return 1;
      case 1: startSeen_ = v & 1; return 1;
      case 3:
        if (v > kLastWord + 1) return 0;
        next_ = v;
        return 1;
      case 4:
        if (v > kLastWord) return 0;
        count_ = v;
        return 1;
      default: return 0;
    }
  }

  // The run's state, for snapshots of the board: a version byte, then state, line 0 as last
  // seen, GTS, the next word and the count. The factor is the args', the same in both.
  static constexpr std::size_t kStateBytes = 12;
  void Save(std::uint8_t (&bytes)[kStateBytes]) const {
    bytes[0] = 1;
    bytes[1] = static_cast<std::uint8_t>(state_);
    bytes[2] = startSeen_;
    bytes[3] = gts_;
    std::memcpy(bytes + 4, &next_, 4);
    std::memcpy(bytes + 8, &count_, 4);
  }
  // False, nothing changed, for bytes that are no state of this version.
  bool Restore(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t next = 0, count = 0;
    if (size != kStateBytes || bytes[0] != 1 || bytes[1] > 2 || bytes[2] > 1 || bytes[3] > 1) return false;
    std::memcpy(&next, bytes + 4, 4);
    std::memcpy(&count, bytes + 8, 4);
    if (count > kLastWord || next > count + 1) return false;
    state_ = static_cast<State>(bytes[1]);
    startSeen_ = bytes[2] != 0;
    gts_ = bytes[3] != 0;
    next_ = next;
    count_ = count;
    return true;
  }

  // The host cannot change line 0 or the banks within one batch of cycles: the line is read
  // once a batch, and an idle PE passes the rest of a batch at once.
  void Clock(std::uint64_t cycles) {
    const bool start = (pins_->handshake_in(pe_) & kStartLine) != 0;
    while (cycles > 0) {
      if (state_ != State::kBusy) {
        const bool edge = start && !startSeen_;
        startSeen_ = start;
        if (!edge) return;
        Begin();
      }
      Step();
      --cycles;
    }
  }

 private:
  enum class State { kIdle, kBusy, kDone };

  void Begin() {
    pins_->handshake_out(pe_, 0);
    state_ = State::kBusy;
    next_ = 0;  // word 0 first: the count
  }

  // One cycle of a run: the count, one word, or the end.
  void Step() {
    std::uint32_t word = 0;
    if (next_ == 0) {
      if (!pins_->mem_read(pe_, kInBank, 0, &word)) return;
      count_ = word < kLastWord ? word : kLastWord;
      next_ = 1;
    } else if (next_ <= count_) {
      if (!pins_->mem_read(pe_, kInBank, next_, &word) ||
          !pins_->mem_write(pe_, kOutBank, next_, word * factor_)) {
        return;
      }
      ++next_;
    } else if (!gts_) {
      pins_->handshake_out(pe_, kDoneLine);
      pins_->interrupt(pe_, kDoneStatus);
      state_ = State::kDone;
    }
  }

  vudor1_pe* const pe_;
  const vudor1_pe_pins* const pins_;
  const std::uint32_t factor_;
  State state_ = State::kIdle;
  bool startSeen_ = false;  // line 0 as the last cycle outside a run saw it
  bool gts_ = false;
  std::uint32_t next_ = 0;   // the word the run reads next; 0 is the count
  std::uint32_t count_ = 0;  // n, at most kLastWord
};

// Reads args: empty, or "factor=N". False with a message when they are anything else.
bool ParseArgs(const char* args, std::uint32_t& factor, char* error, std::size_t errorSize) {
  factor = kDefaultFactor;
  if (!args || !*args) return true;
  static const char kKey[] = "factor=";
  const char* digits = std::strncmp(args, kKey, sizeof kKey - 1) == 0 ? args + sizeof kKey - 1 : nullptr;
  std::uint64_t value = 0;
  bool ok = digits && *digits;
  for (const char* c = digits; ok && *c; ++c) {
    ok = *c >= '0' && *c <= '9';
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
    ok = ok && value <= 0xFFFFFFFFu;
  }
  if (!ok) {
    std::snprintf(error, errorSize,
                  "memscale takes no args or \"factor=N\" with N from 0 to 4294967295, not \"%s\"", args);
    return false;
  }
  factor = static_cast<std::uint32_t>(value);
  return true;
}

Memscale& Of(void* self) { return *static_cast<Memscale*>(self); }

const vudor1_pe_model kModel = {
    VUDOR1_PE_MODEL_ABI,
    "memscale",
    0,  // serves no FIFO path,
    0,  // so has no queues
    [](vudor1_pe* pe, const vudor1_pe_pins* pins, const char* args, char* error,
       std::size_t errorSize) -> void* {
      std::uint32_t factor = 0;
      if (!ParseArgs(args, factor, error, errorSize)) return nullptr;
      Memscale* self = new (std::nothrow) Memscale(pe, pins, factor);
      if (!self) std::snprintf(error, errorSize, "memscale: out of memory");
      return self;
    },
    [](void* self) { delete &Of(self); },
    [](void* self) { Of(self).Reset(); },
    [](void* self, std::uint64_t cycles) { Of(self).Clock(cycles); },
    [](void* self, int gsr, int gts) { Of(self).Lines(gsr, gts); },
    nullptr,  // tracing: it declares no signals of its own
    [](void*) { return Memscale::kSignals; },
    [](void*, int index, const char** name, std::uint32_t* width, int* writable) {
      return Memscale::SignalInfo(index, name, width, writable);
    },
    [](void* self, int index, std::uint32_t* words) { return Of(self).Peek(index, words); },
    [](void* self, int index, const std::uint32_t* words) { return Of(self).Poke(index, words); },
    [](void* self, void (*write)(void*, const void*, std::size_t), void* sink, char*, std::size_t) {
      std::uint8_t bytes[Memscale::kStateBytes];
      Of(self).Save(bytes);
      write(sink, bytes, sizeof bytes);
      return 1;
    },
    [](void* self, const void* bytes, std::size_t size, char* error, std::size_t errorSize) {
      if (bytes && Of(self).Restore(static_cast<const std::uint8_t*>(bytes), size)) return 1;
      std::snprintf(error, errorSize, "memscale: not a state of this model (%u bytes)", static_cast<unsigned>(size));
      return 0;
    },
};

}  // namespace

extern "C" VUDOR1_PE_MODEL_EXPORT const vudor1_pe_model* vudor1_pe_model_entry(void) { return &kModel; }
