// A Verilated top module as a PE model of the simulated Vudor1 board.
//
// VerilatedPe<Top> drives the C++ class that Verilator makes of a top module (V<module>) through
// the PE's pins: it clocks the design, moves its FIFO streams against the board's queues,
// serves its memory ports from the banks beside the PE and passes its interrupt on. One
// translation unit per model (verilated_pe_entry.cpp) instantiates it and exports the table.
//
// The top module's ports. Names and widths are fixed; the groups after the first may be left
// out, but a group is declared whole or not at all (the build says which port is missing).
//
//   input         clk            the PE clock
//   input         gsr            global set/reset, 1 asserted; use it as an asynchronous reset
//   input         gts            global three-state, 1 asserted: the board ignores the outputs
//   input  [1:0]  hs_in          the handshake lines the host drives (0 on lines it has not enabled)
//   output [1:0]  hs_out         the handshake lines the PE drives
//
//   per FIFO path P (a0 to a3, b0 to b3), host to PE, the path's host-to-PE queue:
//   input         P_in_valid     an item is offered
//   input  [63:0] P_in_data      the item
//   output        P_in_ready     the design takes it
//   and PE to host, the path's PE-to-host queue:
//   output        P_out_valid    the design offers an item
//   output [63:0] P_out_data     the item
//   input         P_out_ready    the queue has room
//
//   per memory bank N (0 to 3; X0 has banks 0 and 1), one word of 32 bits a cycle:
//   output [17:0] memN_addr      the word's offset in the bank
//   input  [31:0] memN_rdata     the word at the address of the previous rising edge
//   output [31:0] memN_wdata     written at the rising edge while memN_we is 1
//   output        memN_we
//
//   the interrupt:
//   output        irq            a rising edge raises the interrupt ...
//   output [31:0] irq_status     ... with this status word
//
// The model serves the FIFO paths whose streams the module has (both directions of a path are
// served when either is). Each cycle is two evaluations: clk low, then clk high. Everything moves
// at the rising edge: an item moves when valid and ready are both 1 before it; a write with
// memN_we lands, and memN_rdata then shows the word at memN_addr (after that write) until the
// next edge. An item offered on P_in_* has already left the board's queue: the stream holds it
// until the design takes it. While GTS is asserted no item moves and no write lands. GSR
// asserted (and DONE rising) reset the design: gsr is 1 while the board holds it in reset, and
// pulses to 1 when the board resets the PE without holding it. The host's handshake lines are
// read once a batch of edges (the host changes nothing within one), and at each reset.
//
// $finish, $stop (a failed assertion's too) and fatal errors (a design that does not settle,
// Verilator's runtime failing, the VCD file that cannot be written) end the design, not the
// process (verilated_ends.h): the adapter tells the board through the stop pin, with the place
// in the design and Verilator's message, and the board gives it no more edges until it resets
// it. A fatal error at create is a refusal.
//
// The model's `args`: empty, "vcd=FILE", "coverage=FILE", or both apart by a comma
// ("vcd=FILE,coverage=FILE"; a comma before anything else belongs to the file's name).
// vcd=FILE: a VCD file of the design's signals (every level), in the board's virtual time with
// 1 ns resolution: in a counted step each edge at the time the board's trace draws it (its
// `clk`), otherwise the cycles of one register access spread over the microsecond that access
// stands for. With or without it, the design's signals of up to 64 bits are in the board's own
// trace (SimulatedBoard.traceTo), under x<n>.model: at every edge of the clock that trace draws,
// otherwise as they stand after each batch of edges (board_signals.h); the file changes nothing
// in it. coverage=FILE, for a design Verilated with coverage (VM_COVERAGE): its
// counts from attach on, in Verilator's coverage format for verilator_coverage; written at
// attach (proving the file can be written) and again when the model is destroyed. Both files are
// complete when the model is detached, and at the end of the process.
//
// A design Verilated with vudor1_verilog_model's option SIGNALS (--public-flat-rw, VUDOR1_SIGNALS)
// gives its signals to the host, under the names of the board's trace (design_signals.h).
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "board_signals.h"
#include "design_signals.h"
#include "verilated.h"
#include "verilated_ends.h"
#include "verilated_vcd_c.h"
#include "vudor1_pe_model.h"
#if VM_COVERAGE
#include "verilated_cov.h"
#endif

namespace vudor1_verilated {

// ---- which ports the top module has ----

// Has_<port><T>: whether the Verilated class T has the port, and kBytes, the size of the C++
// type Verilator gives it (1 up to 8 bits, 4 up to 32, 8 up to 64; 0 when absent).
#define VUDOR1_PORT_TRAIT(port)                                                                 \
  template <class T, class = void>                                                              \
  struct Has_##port : std::false_type {                                                         \
    static constexpr std::size_t kBytes = 0;                                                    \
  };                                                                                            \
  template <class T>                                                                            \
  struct Has_##port<T, std::void_t<decltype(std::declval<T&>().port)>> : std::true_type {       \
    static constexpr std::size_t kBytes =                                                       \
        sizeof(std::remove_reference_t<decltype(std::declval<T&>().port)>);                     \
  };

VUDOR1_PORT_TRAIT(clk)
VUDOR1_PORT_TRAIT(gsr)
VUDOR1_PORT_TRAIT(gts)
VUDOR1_PORT_TRAIT(hs_in)
VUDOR1_PORT_TRAIT(hs_out)
VUDOR1_PORT_TRAIT(irq)
VUDOR1_PORT_TRAIT(irq_status)

// The streams of FIFO path n: kIn and kOut say whether the module has the host-to-PE and the
// PE-to-host stream; the accessors reach their ports.
template <class T, int n>
struct Path;

#define VUDOR1_PATH(p, n)                                                                        \
  VUDOR1_PORT_TRAIT(p##_in_valid)                                                               \
  VUDOR1_PORT_TRAIT(p##_in_data)                                                                \
  VUDOR1_PORT_TRAIT(p##_in_ready)                                                               \
  VUDOR1_PORT_TRAIT(p##_out_valid)                                                              \
  VUDOR1_PORT_TRAIT(p##_out_data)                                                               \
  VUDOR1_PORT_TRAIT(p##_out_ready)                                                              \
  template <class T>                                                                            \
  struct Path<T, n> {                                                                           \
    static constexpr int kInPorts =                                                             \
        Has_##p##_in_valid<T>::value + Has_##p##_in_data<T>::value + Has_##p##_in_ready<T>::value; \
    static constexpr int kOutPorts = Has_##p##_out_valid<T>::value + Has_##p##_out_data<T>::value + \
                                     Has_##p##_out_ready<T>::value;                             \
    static_assert(kInPorts == 0 || kInPorts == 3,                                               \
                  "the top module has some but not all of " #p "_in_valid, " #p "_in_data, " #p \
                  "_in_ready");                                                                 \
    static_assert(kOutPorts == 0 || kOutPorts == 3,                                             \
                  "the top module has some but not all of " #p "_out_valid, " #p "_out_data, " #p \
                  "_out_ready");                                                                \
    static constexpr bool kIn = kInPorts == 3, kOut = kOutPorts == 3;                           \
    static auto& InValid(T& t) { return t.p##_in_valid; }                                       \
    static auto& InData(T& t) { return t.p##_in_data; }                                         \
    static auto& InReady(T& t) { return t.p##_in_ready; }                                       \
    static auto& OutValid(T& t) { return t.p##_out_valid; }                                     \
    static auto& OutData(T& t) { return t.p##_out_data; }                                       \
    static auto& OutReady(T& t) { return t.p##_out_ready; }                                     \
    static_assert(!kIn || Has_##p##_in_data<T>::kBytes == 8, #p "_in_data is [63:0]");         \
    static_assert(!kOut || Has_##p##_out_data<T>::kBytes == 8, #p "_out_data is [63:0]");      \
  };

VUDOR1_PATH(a0, 0)
VUDOR1_PATH(a1, 1)
VUDOR1_PATH(a2, 2)
VUDOR1_PATH(a3, 3)
VUDOR1_PATH(b0, 4)
VUDOR1_PATH(b1, 5)
VUDOR1_PATH(b2, 6)
VUDOR1_PATH(b3, 7)

// The port of memory bank n, when the module has it.
template <class T, int n>
struct Bank;

#define VUDOR1_BANK(n)                                                                          \
  VUDOR1_PORT_TRAIT(mem##n##_addr)                                                              \
  VUDOR1_PORT_TRAIT(mem##n##_rdata)                                                             \
  VUDOR1_PORT_TRAIT(mem##n##_wdata)                                                             \
  VUDOR1_PORT_TRAIT(mem##n##_we)                                                                \
  template <class T>                                                                            \
  struct Bank<T, n> {                                                                           \
    static constexpr int kPorts = Has_mem##n##_addr<T>::value + Has_mem##n##_rdata<T>::value +  \
                                  Has_mem##n##_wdata<T>::value + Has_mem##n##_we<T>::value;     \
    static_assert(kPorts == 0 || kPorts == 4, "the top module has some but not all of mem" #n  \
                                              "_addr, mem" #n "_rdata, mem" #n "_wdata, mem" #n \
                                              "_we");                                           \
    static constexpr bool kPresent = kPorts == 4;                                               \
    static_assert(!kPresent || (Has_mem##n##_rdata<T>::kBytes == 4 &&                           \
                                Has_mem##n##_wdata<T>::kBytes == 4),                            \
                  "mem" #n "_rdata and mem" #n "_wdata are [31:0]");                             \
    static auto& Addr(T& t) { return t.mem##n##_addr; }                                         \
    static auto& Rdata(T& t) { return t.mem##n##_rdata; }                                       \
    static auto& Wdata(T& t) { return t.mem##n##_wdata; }                                       \
    static auto& We(T& t) { return t.mem##n##_we; }                                             \
  };

VUDOR1_BANK(0)
VUDOR1_BANK(1)
VUDOR1_BANK(2)
VUDOR1_BANK(3)

// Calls f(std::integral_constant<int, i>) for i = 0 .. n-1.
template <class F, int... i>
constexpr void Unroll(F&& f, std::integer_sequence<int, i...>) {
  (f(std::integral_constant<int, i>{}), ...);
}
template <int n, class F>
constexpr void ForEach(F&& f) {
  Unroll(f, std::make_integer_sequence<int, n>{});
}

template <class T>
constexpr std::uint32_t ServedPaths() {
  std::uint32_t served = 0;
  ForEach<8>([&](auto n) {
    if (Path<T, n>::kIn || Path<T, n>::kOut) served |= 1u << n;
  });
  return served;
}

// The files of models still in their sockets when the process ends (a VCD file, the coverage)
// are finished then: a host program need not detach. A model destroyed after that (none is, in
// practice) finds the list gone and leaves it.
class OpenFiles {
 public:
  using Finish = void (*)(void* model);
  static void Add(void* model, Finish finish) { Get().models.push_back({model, finish}); }
  static void Remove(void* model) {
    if (gone) return;
    auto& models = Get().models;
    models.erase(std::remove_if(models.begin(), models.end(), [&](const Entry& e) { return e.model == model; }),
                 models.end());
  }

 private:
  struct Entry {
    void* model;
    Finish finish;
  };
  struct List {
    std::vector<Entry> models;
    ~List() {
      for (const Entry& e : models) e.finish(e.model);
      gone = true;
    }
  };
  static List& Get() {
    static List list;
    return list;
  }
  static inline bool gone = false;
};

// What `args` name: the files, empty when not asked for. False unless `args` are empty, or
// vcd=FILE and coverage=FILE, each at most once, with a file each, apart by a comma.
struct Args {
  std::string vcd, coverage;
};

inline bool ParseArgs(const char* text, Args& args) {
  static const char* const kKeys[] = {"vcd=", "coverage="};
  std::string* const values[] = {&args.vcd, &args.coverage};
  const std::string s = text ? text : "";
  auto keyAt = [&](std::size_t at) {
    for (int k = 0; k < 2; ++k) {
      if (s.compare(at, std::strlen(kKeys[k]), kKeys[k]) == 0) return k;
    }
    return -1;
  };
  std::size_t at = 0;
  while (at < s.size()) {
    const int key = keyAt(at);
    if (key < 0 || !values[key]->empty()) return false;
    const std::size_t from = at + std::strlen(kKeys[key]);
    std::size_t end = s.find(',', from);
    while (end != std::string::npos && keyAt(end + 1) < 0) end = s.find(',', end + 1);
    *values[key] = s.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (values[key]->empty()) return false;
    at = end == std::string::npos ? s.size() : end + 1;
  }
  return true;
}

// ---- the model ----

template <class Top>
class VerilatedPe {
  static_assert(Has_clk<Top>::value && Has_gsr<Top>::value && Has_gts<Top>::value &&
                    Has_hs_in<Top>::value && Has_hs_out<Top>::value,
                "the top module lacks one of clk, gsr, gts, hs_in[1:0], hs_out[1:0]");
  static_assert(Has_irq<Top>::value == Has_irq_status<Top>::value,
                "the top module has only one of irq and irq_status[31:0]");
  static constexpr bool kInterrupt = Has_irq<Top>::value;
  static constexpr bool kCoverage = VM_COVERAGE != 0;  // Verilated with coverage

 public:
  static constexpr std::uint32_t kServedPaths = ServedPaths<Top>();

  VerilatedPe(vudor1_pe* pe, const vudor1_pe_pins* pins) : pe_(pe), pins_(pins) {}

  // The pins do nothing from destroy on: what a final block, the VCD file's close or the
  // coverage's write ends in goes unsaid.
  ~VerilatedPe() {
    if (registered_) OpenFiles::Remove(this);
    CloseVcd();
    if (top_) {
      try {
        Verilated::threadContextp(context_.get());
        top_->final();
      } catch (const std::exception&) {
      }
      WriteCoverage();  // with what the final blocks counted
      TakeEnding();     // not another instance's
    }
  }

  // Builds the design; false with a message when `args` are not understood or a file they
  // name cannot be written. Throws what the first evaluation of the design ends in.
  bool Create(const char* args, std::string& error) {
    Args files;
    if (!ParseArgs(args, files)) {
      error = std::string("unknown arguments \"") + args + "\" (known: " +
              (kCoverage ? "vcd=FILE, coverage=FILE, or both as vcd=FILE,coverage=FILE)" : "vcd=FILE)");
      return false;
    }
    if (!kCoverage && !files.coverage.empty()) {
      error = "coverage=FILE needs a model built with coverage (VERILATOR_ARGS --coverage, "
              "--coverage-line, --coverage-toggle or --coverage-user)";
      return false;
    }
    // Verilator's tracing always: the design's signals are in the board's trace (BoardSignals)
    // while one is written, and with vcd=FILE in that file too.
    context_ = std::make_unique<VerilatedContext>();
    context_->traceEverOn(true);
    Verilated::threadContextp(context_.get());  // the design's scopes go into its own context
    top_ = std::make_unique<Top>(context_.get(), "model");
    Top& t = *top_;
    vcdPath_ = files.vcd;
    toFile_ = !vcdPath_.empty();
    signals_ = std::make_unique<BoardSignals>(pe_, pins_, toFile_);
    vcd_ = std::make_unique<VerilatedVcdC>(signals_.get());
    vcd_->set_time_unit("1ns");
    vcd_->set_time_resolution("1ns");
    t.trace(vcd_.get(), 99);
    vcd_->open(toFile_ ? vcdPath_.c_str() : "the board's trace");
    if (!vcd_->isOpen()) {
      vcd_.reset();
      error = "cannot write the VCD file " + vcdPath_;
      return false;
    }
    t.clk = 0;
    t.gsr = 1;
    t.gts = 0;
    t.hs_in = 0;
    Verilated::threadContextp(context_.get());
    Eval();
    Dump(Now());
    Publish();
    coveragePath_ = files.coverage;
    if (!coveragePath_.empty() && !WriteCoverage()) {
      coveragePath_.clear();
      error = "cannot write the coverage file " + files.coverage;
      return false;
    }
    if (toFile_ || !coveragePath_.empty()) {
      OpenFiles::Add(this, [](void* self) {
        VerilatedPe& pe = *static_cast<VerilatedPe*>(self);
        if (pe.toFile_) pe.CloseVcd();  // the board's trace has ended by then
        pe.WriteCoverage();
      });
      registered_ = true;
    }
    return true;
  }

  // Reset as the FPGA's global set/reset: gsr high at once; lines() then sets the level the
  // board holds, and a clock without it brings gsr back to what the board last said.
  void Reset() {
    Top& t = *top_;
    Verilated::threadContextp(context_.get());
    context_->gotFinish(false);
    context_->gotError(false);
    TakeEnding();
    ended_ = false;
    t.gsr = 1;
    // What the host drives now: a design that failed on a line the host has let go of since
    // starts again.
    t.hs_in = static_cast<std::uint8_t>(pins_->handshake_in(pe_) & 3);
    Eval();
    resetPulse_ = !gsr_;
    if (Shown()) Dump(Now());
    PinsAfterEval(t);
    if (Shown()) Publish();
  }

  void Lines(int gsr, int gts) {
    Top& t = *top_;
    gsr_ = gsr != 0;
    gts_ = gts != 0;
    resetPulse_ = false;
    Verilated::threadContextp(context_.get());
    t.gsr = gsr_;
    t.gts = gts_;
    Eval();
    if (Shown()) Dump(Now());
    PinsAfterEval(t);
    if (Shown()) Publish();
  }

  void Clock(std::uint64_t cycles) {
    if (!cycles || ended_) return;  // the board gives an ended design no edge; nor does this
    if (resetPulse_) Lines(gsr_, gts_);
    if (ended_) return;
    Verilated::threadContextp(context_.get());
    Run(cycles);
  }

  // The design's signals, listed at the first call (design_signals.h).
  DesignSignals& Signals() {
    if (!designSignals_) designSignals_ = std::make_unique<DesignSignals>(*context_);
    return *designSignals_;
  }
  // Snapshots (verilated_pe_snapshot.h): the whole state into `bytes`, and back from them;
  // false with the reason (a model built without SAVABLE, bytes not of this design).
  bool Save(std::vector<std::uint8_t>& bytes, std::string& error);
  bool Restore(const std::uint8_t* bytes, std::size_t size, std::string& error);
  // The board's trace started or ended. Its start takes what changed since the last dump.
  void Tracing(bool on) {
    const bool was = Shown();
    traced_ = on;
    if (Shown() && !was) {
      Verilated::threadContextp(context_.get());
      Dump(Now());
      Publish();
    }
  }

  // The design threw (a fatal error, or memory ran out): it ends where it stood, with the
  // message.
  void Fail(const char* message) {
    ended_ = true;
    TakeEnding();
    pins_->stop(pe_, 1, message);
  }

 private:
  // What the memory port of a bank showed the design: the word at `address`, valid in this batch.
  struct BankCache {
    std::uint32_t address = ~0u;  // none
    std::uint32_t word = 0;
  };
  struct InStream {
    bool held = false;     // the queue's oldest item is on the stream's data lines (still in it)
    bool drained = false;  // the queue was empty in this batch (the host adds nothing meanwhile)
    bool fires = false;
    std::uint64_t item = 0;
  };
  struct OutStream {
    int room = 0;  // free places of the queue in this batch
    bool fires = false;
    std::uint64_t item = 0;
  };
  struct BankPort {
    BankCache cache;
    bool writes = false;
    std::uint32_t address = 0;  // memN_addr at the last rising edge
    std::uint32_t word = 0;
  };

  std::uint64_t Now() const { return pins_->time_ns(pe_); }

  // For Save and Restore: the adapter's fields in order, and the design's state as Verilator saves it.
  template <class Io, class Pe>
  static void Fields(Io& io, Pe& pe);
  void SaveDesign(std::vector<std::uint8_t>& bytes);
  void RestoreDesign(const std::uint8_t* bytes, std::size_t size);
  // Whether anyone sees the design's signals: the board's trace, or the VCD file. Verilator's
  // dump and the hand-over to the board cost more a cycle than a small design's evaluation, so
  // without either the design is only evaluated; Verilator keeps what changed until a dump.
  bool Shown() const { return traced_ || toFile_; }

  void CloseVcd() {
    if (!vcd_) return;
    try {
      vcd_->close();
    } catch (const std::exception&) {  // the file could not be written: it ends where it stood
    }
  }

  // The counts so far into coverage=FILE, when asked for; false when the file cannot be
  // written (Verilator's write fails through vl_fatal).
  bool WriteCoverage() {
#if VM_COVERAGE
    if (coveragePath_.empty()) return true;
    try {
      Verilated::threadContextp(context_.get());
      context_->coveragep()->write(coveragePath_.c_str());
      return true;
    } catch (const std::exception&) {
      return false;
    }
#else
    return true;
#endif
  }

  // An evaluation outside the clock's loop; a $finish or $stop in it ends the design.
  void Eval() {
    top_->eval();
    if (context_->gotFinish() && !ended_) End();
  }

  // The design ran $finish or $stop: the board is told where in the design.
  void End() {
    ended_ = true;
    const Ending ending = TakeEnding();
    pins_->stop(pe_, ending.failed, ending.message.c_str());
  }

  // Where the half periods of a batch stand in the board's time: h = 2i is cycle i's low half
  // (its evaluation with clk 0: the fall before its rise), h = 2i + 1 its rising edge. In a
  // counted step they are the edges of the clock the board's trace draws (the
  // board answers "#edge"); otherwise the batch's cycles are spread over the microsecond before
  // the access. `drawn`: the last h at which the board's trace takes the design's values.
  struct Halves {
    std::uint64_t now = 0, cycles = 1;
    bool counted = false;
    std::int64_t drawn = -1;
    std::uint64_t At(const VerilatedPe& pe, std::uint64_t h) const {
      const std::int64_t r = static_cast<std::int64_t>(h) - static_cast<std::int64_t>(2 * cycles);
      if (counted && r > INT_MIN) {
        const int before = pe.pins_->trace_signal(pe.pe_, "#edge", static_cast<int>(r));
        if (before >= 0) return now - std::min<std::uint64_t>(static_cast<std::uint64_t>(before), now);
      }
      const std::uint64_t start = now >= 1000 ? now - 1000 : 0;
      return start + h * 500 / cycles;
    }
  };

  // Clock batches arrive once per register access and stand for the microsecond before it.
  // Within a batch the host changes nothing: the lines it drives, the room of the PE-to-host
  // queues and the words of the banks are read once, and a queue found empty stays empty.
  // Dumped: every half period with a file; those the board's trace draws (its values taken
  // there); and, while anyone sees the signals (Shown), at least the last rising edge. The fall
  // after a batch's last cycle is the next batch's first low half, evaluated and dumped with it
  // (in a step, at the time of that fall).
  void Run(std::uint64_t cycles) {
    Top& t = *top_;
    const bool shown = Shown();
    Halves halves;
    halves.now = shown ? Now() : 0;
    halves.cycles = cycles;
    halves.counted = shown && 2 * cycles < static_cast<std::uint64_t>(INT_MAX) &&
                     pins_->trace_signal(pe_, "#edge", 0) >= 0;
    if (halves.counted) {
      const int drawn = pins_->trace_signal(pe_, "#drawn", 0);
      if (drawn != INT_MIN) halves.drawn = static_cast<std::int64_t>(2 * cycles) + drawn;
    }
    const bool perEdge = toFile_ || halves.drawn >= 0;
    std::uint64_t h = 0;  // the last half period evaluated
    bool dumped = false;  // and dumped
    auto half = [&](std::uint64_t at) {
      h = at;
      dumped = toFile_ || static_cast<std::int64_t>(h) <= halves.drawn;
      if (!dumped || !Dump(halves.At(*this, h), false)) return;
      if (static_cast<std::int64_t>(h) <= halves.drawn) Publish(lastDump_);
    };
    t.hs_in = static_cast<std::uint8_t>(pins_->handshake_in(pe_) & 3);
    ForEach<8>([&](auto n) {
      using P = Path<Top, n>;
      if constexpr (P::kIn) {
        // The host may have added items, or emptied the queue (en_fifo low): look again.
        in_[n].held = in_[n].drained = false;
        Offer<n>(t);
      }
      if constexpr (P::kOut) {
        out_[n].room = gts_ ? 0 : pins_->fifo_room(pe_, n);
        P::OutReady(t) = out_[n].room > 0;
      }
    });
    ForEach<4>([&](auto n) {
      if constexpr (Bank<Top, n>::kPresent) {
        bank_[n].cache = BankCache{};
        ReadWord<n>(t);
      }
    });
    const VerilatedContext& context = *context_;
    // Cycle i; false when the design has ended in it. A loop of its own for batches dumped at
    // their edges, so that the other loop does nothing a cycle beyond the design's own work.
    auto cycle = [&](std::uint64_t i, auto perEdge) {
      t.clk = 0;
      t.eval();
      if constexpr (perEdge) half(2 * i);
      BeforeEdge(t);
      t.clk = 1;
      t.eval();
      if constexpr (perEdge) half(2 * i + 1);
      AtEdge(t);
      if (!context.gotFinish()) return true;
      End();  // $finish or $stop
      return false;
    };
    std::uint64_t i = 0;
    if (perEdge) {
      while (i < cycles && cycle(i, std::true_type{})) ++i;
    } else {
      while (i < cycles && cycle(i, std::false_type{})) ++i;
    }
    h = 2 * std::min(i, cycles - 1) + 1;  // the last rising edge
    PinsAfterEval(t);
    if (!shown) return;
    // The board's trace takes the design as it stood at the last rising edge: at that edge while
    // it draws the clock, else at the present access.
    if (!dumped) Dump(halves.At(*this, h), true);
    Publish(static_cast<std::int64_t>(h) <= halves.drawn ? lastDump_ : halves.now);
  }

  // Puts the oldest item of path n's host-to-PE queue on the stream, unless one is there. It
  // stays in the queue until the design takes it, so the host sees the queue's depth exactly.
  template <int n>
  void Offer(Top& t) {
    using P = Path<Top, n>;
    InStream& s = in_[n];
    if (s.held || s.drained) return;
    std::uint64_t item = 0;
    s.held = pins_->fifo_peek(pe_, n, &item) != 0;
    s.drained = !s.held;
    P::InValid(t) = s.held;
    if (s.held) P::InData(t) = item;
  }

  // memN_rdata: the word at the address of the last edge.
  template <int n>
  void ReadWord(Top& t) {
    BankPort& b = bank_[n];
    if (b.address != b.cache.address) {
      std::uint32_t word = 0;
      b.cache.word = pins_->mem_read(pe_, n, b.address, &word) ? word : 0;
      b.cache.address = b.address;
    }
    Bank<Top, n>::Rdata(t) = b.cache.word;
  }

  // What the design shows just before the rising edge decides what moves at it.
  void BeforeEdge(Top& t) {
    ForEach<8>([&](auto n) {
      using P = Path<Top, n>;
      if constexpr (P::kIn) in_[n].fires = in_[n].held && P::InReady(t) && !gts_;
      if constexpr (P::kOut) {
        OutStream& s = out_[n];
        s.fires = P::OutValid(t) && s.room > 0;
        if (s.fires) s.item = P::OutData(t);
      }
    });
    ForEach<4>([&](auto n) {
      using B = Bank<Top, n>;
      if constexpr (B::kPresent) {
        BankPort& b = bank_[n];
        b.writes = B::We(t) && !gts_;
        b.address = B::Addr(t) & 0x3FFFFu;
        if (b.writes) b.word = B::Wdata(t);
      }
    });
    if constexpr (kInterrupt) {
      const bool irq = t.irq != 0;
      if (irq && !irq_) pins_->interrupt(pe_, t.irq_status);
      irq_ = irq;
    }
  }

  // What moved at the edge, and the inputs of the next cycle.
  void AtEdge(Top& t) {
    ForEach<8>([&](auto n) {
      using P = Path<Top, n>;
      if constexpr (P::kIn) {
        InStream& s = in_[n];
        if (s.fires) {
          std::uint64_t taken = 0;
          pins_->fifo_take(pe_, n, &taken);  // the item the design took at this edge
          s.held = false;
          P::InValid(t) = 0;
          Offer<n>(t);
        }
      }
      if constexpr (P::kOut) {
        OutStream& s = out_[n];
        // A put the board refuses (its FIFOs held empty) loses the item, as the card's would.
        if (s.fires && pins_->fifo_put(pe_, n, s.item) && --s.room == 0) P::OutReady(t) = 0;
      }
    });
    ForEach<4>([&](auto n) {
      if constexpr (Bank<Top, n>::kPresent) {
        BankPort& b = bank_[n];
        if (b.writes && pins_->mem_write(pe_, n, b.address, b.word) && b.address == b.cache.address) {
          b.cache.word = b.word;
        }
        ReadWord<n>(t);
      }
    });
  }

  // The outputs the board reads between batches.
  void PinsAfterEval(Top& t) {
    pins_->handshake_out(pe_, t.hs_out & 3u);
    if constexpr (kInterrupt) {
      const bool irq = t.irq != 0;
      if (irq && !irq_) pins_->interrupt(pe_, t.irq_status);
      irq_ = irq;
    }
  }

  // Times written to the VCD file never go back: a dump at a time already written is left to the
  // next one (false), or, `always`, pushed on by a nanosecond.
  bool Dump(std::uint64_t time, bool always) {
    if (dumped_ && time <= lastDump_) {
      if (!always) return false;
      time = lastDump_ + 1;
    }
    vcd_->dump(time + tracerShift_);
    lastDump_ = time;
    dumped_ = true;
    return true;
  }
  void Dump(std::uint64_t time) { Dump(time, true); }

  // What Verilator wrote goes to the board's trace (and the file), standing at `at` (ns). A file
  // that could not be written ends there, and the design with it.
  void Publish(std::uint64_t at = ~std::uint64_t{0}) {
    vcd_->flush();
    signals_->Publish(at);
    if (const int error = signals_->TakeFileError()) {
      throw Fatal("the VCD file " + vcdPath_ + " could not be written (" + std::strerror(error) + "); it ends here");
    }
  }

  vudor1_pe* pe_;
  const vudor1_pe_pins* pins_;
  std::unique_ptr<VerilatedContext> context_;
  std::unique_ptr<Top> top_;
  std::unique_ptr<BoardSignals> signals_;  // before vcd_, which writes into it until it goes
  std::unique_ptr<VerilatedVcdC> vcd_;
  bool toFile_ = false;  // vcd=FILE
  bool traced_ = false;  // the board's trace is being written
  std::string vcdPath_;
  std::string coveragePath_;  // coverage=FILE
  bool registered_ = false;   // in OpenFiles
  std::uint64_t lastDump_ = 0;
  bool dumped_ = false;
  std::uint64_t tracerShift_ = 0;  // added to the times the tracer gets, after a restore
  bool gsr_ = true, gts_ = false;
  bool resetPulse_ = false;  // reset raised gsr without the board holding it
  bool irq_ = false;
  bool ended_ = false;  // the design ran $finish or $stop, or failed; it gets no edge until reset
  InStream in_[8];
  OutStream out_[8];
  BankPort bank_[4];
  std::unique_ptr<DesignSignals> designSignals_;
};

inline constexpr const char* kNoMemory = "not enough memory for the design";

// One of the board's calls of the model. What the design's evaluation throws (a fatal error,
// memory that ran out) stops the model with its message: nothing leaves a C function.
template <class Pe, class F>
void Guarded(void* self, F&& call) {
  Pe& pe = *static_cast<Pe*>(self);
  try {
    call(pe);
  } catch (const std::bad_alloc&) {
    pe.Fail(kNoMemory);
  } catch (const std::exception& e) {
    pe.Fail(e.what());
  }
}

// The table's create, save and restore: `call` gives its reason when it refuses, and what it
// throws is a refusal with its message.
template <class F>
int Refusal(char* error, std::size_t errorSize, F&& call) {
  std::string message;
  try {
    if (call(message)) return 1;
  } catch (const std::bad_alloc&) {
    message = kNoMemory;
  } catch (const std::exception& e) {
    message = e.what();
  }
  std::snprintf(error, errorSize, "%s", message.c_str());
  return 0;
}
template <class Pe>
int SaveOf(void* self, void (*write)(void*, const void*, std::size_t), void* sink, char* error, std::size_t errorSize) {
  return Refusal(error, errorSize, [&](std::string& message) {
    std::vector<std::uint8_t> bytes;
    if (!static_cast<Pe*>(self)->Save(bytes, message)) return false;
    write(sink, bytes.data(), bytes.size());
    return true;
  });
}
template <class Pe>
int RestoreOf(void* self, const void* bytes, std::size_t size, char* error, std::size_t errorSize) {
  return Refusal(error, errorSize, [&](std::string& message) {
    return static_cast<Pe*>(self)->Restore(static_cast<const std::uint8_t*>(bytes), size, message);
  });
}

// The model's table: the name, the FIFO paths the module's streams serve, their queues' depth.
template <class Top>
vudor1_pe_model Table(const char* name, std::uint32_t fifoDepth) {
  using Pe = VerilatedPe<Top>;
  vudor1_pe_model m{};
  m.abi = VUDOR1_PE_MODEL_ABI;
  m.name = name;
  m.fifos = Pe::kServedPaths;
  m.fifo_depth = fifoDepth;
  m.create = [](vudor1_pe* pe, const vudor1_pe_pins* pins, const char* args, char* error,
                std::size_t errorSize) -> void* {
    if (!pins || pins->abi != VUDOR1_PE_MODEL_ABI) {
      std::snprintf(error, errorSize, "the board speaks another boundary version");
      return nullptr;
    }
    // Nothing may leave a C function: a design the memory cannot take, or that fails at once,
    // is a refusal.
    Pe* made = nullptr;
    Refusal(error, errorSize, [&](std::string& message) {
      auto self = std::make_unique<Pe>(pe, pins);
      if (!self->Create(args, message)) return false;
      made = self.release();
      return true;
    });
    return made;
  };
  m.destroy = [](void* self) { delete static_cast<Pe*>(self); };
  m.reset = [](void* self) { Guarded<Pe>(self, [](Pe& pe) { pe.Reset(); }); };
  m.clock = [](void* self, std::uint64_t cycles) { Guarded<Pe>(self, [=](Pe& pe) { pe.Clock(cycles); }); };
  m.lines = [](void* self, int gsr, int gts) { Guarded<Pe>(self, [=](Pe& pe) { pe.Lines(gsr, gts); }); };
#if VUDOR1_SIGNALS
  AddSignalFunctions<Pe>(m);
#endif
  m.save = SaveOf<Pe>;
  m.restore = RestoreOf<Pe>;
  m.tracing = [](void* self, int on) { Guarded<Pe>(self, [=](Pe& pe) { pe.Tracing(on != 0); }); };
  return m;
}

#undef VUDOR1_PORT_TRAIT
#undef VUDOR1_PATH
#undef VUDOR1_BANK

}  // namespace vudor1_verilated

#include "verilated_pe_snapshot.h"
