// The signals of a Verilated design, for the host to see and set (the table's signal_count,
// signal_info, peek and poke; SimulatedBoard.signals, peek, poke).
//
// A design Verilated with --public-flat-rw (vudor1_verilog_model's option SIGNALS, which also
// defines VUDOR1_SIGNALS) lists every variable of every scope in its VerilatedContext, with its
// type, width and place in the design's memory: Verilator's public access. DesignSignals reads
// that list once, when the host first asks, and names each signal as the board's trace does
// (board_signals.h): the top module's ports by their own names, every other signal under the
// hierarchical name of its instance below the top (`accumulate.sum`). Variables with unpacked
// dimensions (memories), strings and reals are left out. A parameter can be seen, not set.
//
// Peek and poke read and write the variable in place: no evaluation, no clock edge. A signal the
// design drives takes its value again at the next evaluation; a register keeps a poked value
// until its next clock edge. Without the option a model's table has none of the four, and the
// board refuses with a reason that names the option.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "verilated.h"
#include "verilated_syms.h"
#include "vudor1_pe_model.h"

namespace vudor1_verilated {

class DesignSignals {
 public:
  // The signals of the design built under `context` (the scopes go into the context that is
  // the thread's while the design is built).
  explicit DesignSignals(VerilatedContext& context) {
    for (const auto& scope : *context.scopeNameMap()) {
      const VerilatedVarNameMap* vars = scope.second->varsp();
      if (!vars) continue;
      // "model.TOP" holds the top's ports, "model.accumulate" the top module's own signals.
      const char* dot = std::strchr(scope.first, '.');
      const std::string below = dot ? dot + 1 : "";
      const std::string prefix = below == "TOP" || below.empty() ? "" : below + ".";
      for (const auto& var : *vars) Add(prefix + var.first, var.second);
    }
  }

  int Count() const { return static_cast<int>(signals_.size()); }

  int Info(int index, const char** name, std::uint32_t* width, int* writable) const {
    if (index < 0 || index >= Count()) return 0;
    const Signal& s = signals_[static_cast<std::size_t>(index)];
    *name = s.name.c_str();
    *width = s.width;
    *writable = s.writable;
    return 1;
  }

  int Peek(int index, std::uint32_t* words) const {
    if (index < 0 || index >= Count()) return 0;
    const Signal& s = signals_[static_cast<std::size_t>(index)];
    switch (s.type) {
      case VLVT_UINT8: words[0] = *static_cast<const CData*>(s.data); break;
      case VLVT_UINT16: words[0] = *static_cast<const SData*>(s.data); break;
      case VLVT_UINT32: words[0] = *static_cast<const IData*>(s.data); break;
      case VLVT_UINT64: {
        const QData q = *static_cast<const QData*>(s.data);
        words[0] = static_cast<std::uint32_t>(q);
        if (s.width > 32) words[1] = static_cast<std::uint32_t>(q >> 32);
        break;
      }
      default: std::memcpy(words, s.data, Words(s) * sizeof(EData)); break;
    }
    words[Words(s) - 1] &= TopMask(s);
    return 1;
  }

  // Bits above the width are dropped: Verilator expects them 0.
  int Poke(int index, const std::uint32_t* words) const {
    if (index < 0 || index >= Count() || !signals_[static_cast<std::size_t>(index)].writable) return 0;
    const Signal& s = signals_[static_cast<std::size_t>(index)];
    const std::uint32_t low = Words(s) == 1 ? words[0] & TopMask(s) : words[0];
    switch (s.type) {
      case VLVT_UINT8: *static_cast<CData*>(s.data) = static_cast<CData>(low); break;
      case VLVT_UINT16: *static_cast<SData*>(s.data) = static_cast<SData>(low); break;
      case VLVT_UINT32: *static_cast<IData*>(s.data) = low; break;
      case VLVT_UINT64:
        *static_cast<QData*>(s.data) = s.width > 32 ? QData{words[1] & TopMask(s)} << 32 | words[0] : QData{low};
        break;
      default: {
        auto* to = static_cast<EData*>(s.data);
        std::memcpy(to, words, Words(s) * sizeof(EData));
        to[Words(s) - 1] &= TopMask(s);
        break;
      }
    }
    return 1;
  }

 private:
  struct Signal {
    std::string name;
    std::uint32_t width;
    int writable;
    VerilatedVarType type;
    void* data;
  };

  void Add(std::string name, const VerilatedVar& var) {
    const VerilatedVarType type = var.vltype();
    const bool integral = type == VLVT_UINT8 || type == VLVT_UINT16 || type == VLVT_UINT32 ||
                          type == VLVT_UINT64 || type == VLVT_WDATA;
    if (!integral || var.udims() > 0) return;
    const int packed = var.dims() - var.udims();
    const auto width = static_cast<std::uint32_t>(packed > 0 ? var.packed().elements() : 1);
    signals_.push_back({std::move(name), width, var.isPublicRW() && !var.isParam(), type, var.datap()});
  }

  static std::size_t Words(const Signal& s) { return (s.width + 31) / 32; }
  static std::uint32_t TopMask(const Signal& s) { return s.width % 32 ? (1u << s.width % 32) - 1 : ~0u; }

  std::vector<Signal> signals_;
};

// A call of the table's on the instance's signals: 0 when their list finds no memory.
template <class Pe, class F>
int OnSignals(void* self, F&& call) {
  try {
    return call(static_cast<Pe*>(self)->Signals());
  } catch (const std::exception&) {
    return 0;
  }
}

// The table's signal functions for VerilatedPe<Top> `Pe`, whose Signals() gives its design's.
template <class Pe>
void AddSignalFunctions(vudor1_pe_model& m) {
  m.signal_count = [](void* self) { return OnSignals<Pe>(self, [](DesignSignals& s) { return s.Count(); }); };
  m.signal_info = [](void* self, int index, const char** name, std::uint32_t* width, int* writable) {
    return OnSignals<Pe>(self, [&](DesignSignals& s) { return s.Info(index, name, width, writable); });
  };
  m.peek = [](void* self, int index, std::uint32_t* words) {
    return OnSignals<Pe>(self, [&](DesignSignals& s) { return s.Peek(index, words); });
  };
  m.poke = [](void* self, int index, const std::uint32_t* words) {
    return OnSignals<Pe>(self, [&](DesignSignals& s) { return s.Poke(index, words); });
  };
}

}  // namespace vudor1_verilated
