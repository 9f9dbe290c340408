// The waveform recorder: the simulated card's lines as a VCD file (sim/vcd_writer.h), in the
// board's virtual time.
//
// Time has 1 ns resolution; register access number k happens at k us. What an access changes
// is written at its time; the PE clock of a counted step is drawn inside the microseconds the
// step takes, at the synthesizer's frequency, from the clock_count write on (cycle k rises
// (k - 1/2) periods after it and falls k periods after it). The conf_data writes of a
// configuration join a run of the writer (Collect), so that a traced X1 configuration (3.4
// million accesses) stays within a few times the untraced one.
//
// The lines are the tables below, one per block of the card, each row a line with the function
// that samples it. What is sampled when: after every access but a conf_data write, the lines of
// the blocks that access can have changed (a table per word index below); after everything when
// a model runs, since it acts in every access; what falls due between accesses (a clock edge,
// the end of a step or a readback, the end of an interrupt pulse) when time passes it. A line
// that has no sampler is the recorder's own to drive (clk, cycles, irq, items, the bus). A new
// line of a block is a row of its table.
#include "sim/trace.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/messages.h"
#include "sim/card.h"
#include "sim/vcd_writer.h"
#include "sim/wave_writer.h"

namespace sim {
namespace trace {

bool active = false;
Run run;

namespace {

constexpr std::uint64_t kAccessNs = 1000;
// The cycles of one counted step whose clock edges are drawn; later cycles of a longer step
// show in `cycles` and `clk_run` only. 65536 cycles are about 2 MB of file.
constexpr std::uint64_t kDrawnCycles = 65536;
constexpr std::uint64_t kInterruptPulseNs = 500;
constexpr std::uint64_t kNever = ~std::uint64_t{0};
constexpr std::size_t kRunValues = 4096;  // conf_data values gathered before they are written

// ---- what the models declared, kept while they are attached ----

struct Signal {
  std::string name;  // its scopes under x<n>.model, dot-separated, then its own name
  int width = 1;
  std::uint64_t value = 0;
  int var = -1;  // its variable in the trace being written; -1 when it has none
};

struct Declarations {
  std::vector<Signal> signals;
  std::vector<Signal> pending;  // of a model being created
  bool creating = false;
  std::uint64_t at = ~std::uint64_t{0};  // ns: where the model's values stand (kValuesAt); never: now
};

Declarations models[3];

std::uint64_t WidthMask(int width) { return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1; }

// Signals of PE n's model with their scopes and own names, in the order the header takes them:
// by scope, and within one as they were declared.
struct Placed {
  Signal* signal;
  std::string scope, name;
};
std::vector<Placed> InScopes(int n, std::vector<Signal*> list) {
  std::stable_sort(list.begin(), list.end(), [](const Signal* a, const Signal* b) {
    return a->name.substr(0, a->name.rfind('.') + 1) < b->name.substr(0, b->name.rfind('.') + 1);
  });
  const std::string model = "vudor1.x" + std::to_string(n) + ".model";
  std::vector<Placed> placed;
  for (Signal* s : list) {
    const std::size_t dot = s->name.rfind('.');
    if (dot == std::string::npos) {
      placed.push_back({s, model, s->name});
    } else {
      placed.push_back({s, model + "." + s->name.substr(0, dot), s->name.substr(dot + 1)});
    }
  }
  return placed;
}

// ---- the card's lines as the trace shows them ----

// What PE n drives on its handshake lines: nothing while its model is stopped or GTS is on.
std::uint32_t PeDrives(int n) {
  const Socket& s = card.sockets[n];
  return s.model && (!s.running || s.gts) ? 0 : s.handshakeOut & mask::hdsk_lines;
}

bool ReadbackBusy() {
  const Configuration& c = card.configuration;
  return (c.rbTrig & mask::rb_busy) && !(c.readbackPe >= 0 && card.now >= c.readbackEnd);
}

// What the PEs' samplers share at one moment: their control word, their DONE bits, and whether
// a clock reaches them (it runs freely, or a step runs).
struct PeNow {
  std::uint32_t ctrl;
  std::uint32_t done;
  bool clockRuns;
};

using V = std::uint64_t;
using BoardSampler = V (*)();
using PeSampler = V (*)(const PeNow& now, int n);
using FifoSampler = V (*)(const FifoPath& path);

// A line: its name in its block's scope, its width (vcd::kReal: a real), and what samples it;
// without a sampler the recorder drives it.
template <typename Sampler>
struct Line {
  const char* name;
  int width;
  Sampler sample;
};

// vudor1
constexpr Line<BoardSampler> kBoardLines[] = {
    {"en_fifo", 1, [] () -> V { return (card.lines.enableStatus & mask::en_fifo) != 0; }},
    {"step_busy", 1, [] () -> V { return card.now < card.clocks.stepEnd; }},  // as xn_ctrl_reg reads
    {"rb_busy", 1, [] () -> V { return ReadbackBusy(); }},
    {"pe_clock_mhz", vcd::kReal, [] { return vcd::RealBits(card.clocks.mhz); }},
    {"clk", 1, nullptr},          // the clock of counted steps, drawn from the clock_count write
    {"cycles", 64, nullptr},      // the cycles steps delivered: at each access of a drawn step, at its end
    {"irq", 1, nullptr},          // a pulse at each interrupt
    {"irq_status", 32, nullptr},  // the interrupt status word
};
// vudor1.x0 ... x2
constexpr Line<PeSampler> kPeLines[] = {
    {"gsr", 1, [](const PeNow& t, int n) -> V { return (t.ctrl & (mask::gsr_x0 << n)) != 0; }},
    {"gts", 1, [](const PeNow& t, int n) -> V { return (t.ctrl & (mask::gts_x0 << n)) != 0; }},
    {"done", 1, [](const PeNow& t, int n) -> V { return t.done >> n & 1; }},  // as conf_done reads
    {"prog", 1, [](const PeNow&, int n) -> V { return card.configuration.pe[n].prog; }},
    {"clk_run", 1,
     [](const PeNow& t, int n) -> V { return t.clockRuns && (t.done >> n & 1) && !(t.ctrl & (mask::gsr_x0 << n)); }},
    {"hs_en", 2, [](const PeNow&, int n) -> V { return lines::Enabled(n); }},
    {"hs_host", 2, [](const PeNow&, int n) -> V { return card.lines.hostHandshake[n]; }},
    {"hs_pe", 2, [](const PeNow&, int n) -> V { return PeDrives(n); }},
    {"hs", 2, [](const PeNow&, int n) -> V { return lines::Handshake(n); }},  // what the host reads
};
// vudor1.fifo_a0 ... fifo_b3
constexpr Line<FifoSampler> kFifoLines[] = {
    {"empty", 1, [](const FifoPath& p) -> V { return fifos::Empty(p); }},
    {"full", 1, [](const FifoPath& p) -> V { return fifos::Full(p); }},
    {"item", 64, nullptr},  // the last item that passed, either way
};
// vudor1.bus, when the trace shows it: the last register access
constexpr Line<BoardSampler> kBusLines[] = {
    {"reg_index", 6, nullptr},
    {"reg_value", 32, nullptr},
    {"reg_write", 1, nullptr},
    {"reg_access", 1, nullptr},  // flips with every access
};

template <typename S>
constexpr bool IsNull(S sampler) { return sampler == nullptr; }

template <typename S, std::size_t N>
constexpr std::size_t Row(const Line<S> (&lines)[N], std::string_view name) {
  std::size_t i = 0;
  while (i < N && name != lines[i].name) ++i;
  return i;
}
constexpr std::size_t kStepBusy = Row(kBoardLines, "step_busy"), kRbBusy = Row(kBoardLines, "rb_busy"),
                      kClk = Row(kBoardLines, "clk"), kCycles = Row(kBoardLines, "cycles"),
                      kIrq = Row(kBoardLines, "irq"), kIrqStatus = Row(kBoardLines, "irq_status");
constexpr std::size_t kClkRun = Row(kPeLines, "clk_run");
constexpr std::size_t kItem = Row(kFifoLines, "item");
constexpr std::size_t kRegIndex = Row(kBusLines, "reg_index"), kRegValue = Row(kBusLines, "reg_value"),
                      kRegWrite = Row(kBusLines, "reg_write"), kRegAccess = Row(kBusLines, "reg_access");
static_assert(std::max({kStepBusy, kRbBusy, kClk, kCycles, kIrq, kIrqStatus}) < std::size(kBoardLines) &&
                  kClkRun < std::size(kPeLines) && kItem < std::size(kFifoLines) &&
                  std::max({kRegIndex, kRegValue, kRegWrite, kRegAccess}) < std::size(kBusLines),
              "a line the recorder drives is missing from its table");

std::string FifoScope(int n) { return std::string("vudor1.fifo_") + (n < 4 ? 'a' : 'b') + std::to_string(n % 4); }

// A counted step as the trace draws it: half period j ends at Edge(j) (odd j: a rising edge).
struct Step {
  bool running = false;
  std::uint64_t start = 0;  // ns: the clock_count write
  std::uint64_t cycles = 0;
  std::uint64_t num = 1, den = 1;  // cycles per microsecond, num / den
  std::uint64_t drawn = 0;         // half periods written
  std::uint64_t drawLimit = 0;     // half periods to write
  std::uint64_t base = 0;          // cycles delivered before it

  std::uint64_t Edge(std::uint64_t j) const { return start + j * 500 * den / num; }
  std::uint64_t End() const { return Edge(2 * cycles); }
  // Rising edges at or before t.
  std::uint64_t Risen(std::uint64_t t) const {
    if (t < start) return 0;
    const std::uint64_t halves = ((t - start + 1) * num - 1) / (500 * den);
    return (std::min(halves, 2 * cycles) + 1) / 2;
  }
};

// Which blocks an access can change: bit 0 the PEs' lines, bit 1 the board's, bit 2 + n FIFO n.
constexpr unsigned kPes = 1, kBoard = 2, kAllFifos = 0xFF << 2, kAll = kPes | kBoard | kAllFifos;
constexpr unsigned Fifo(int n) { return 4u << n; }

struct Groups {
  unsigned write[kRegisterWords] = {}, read[kRegisterWords] = {};
  constexpr Groups() {
    write[word::enable_status] = kBoard | kAllFifos;
    write[word::conf_prog] = kPes;
    write[word::hdsk_en] = write[word::hdsk_x0] = write[word::hdsk_x0 + 1] = write[word::hdsk_x0 + 2] = kPes;
    write[word::xn_ctrl_reg] = write[word::clock_count] = kPes | kBoard;
    write[word::clock_synth] = write[word::rb_trig] = kBoard;
    read[word::conf_done] = kPes;  // a forced DONE shows when it is read
    read[word::rb_trig] = kBoard;
    for (int n = 0; n < 8; ++n) {
      for (int k = 0; k < 4; ++k) write[word::fifo0 + 4 * n + k] = read[word::fifo0 + 4 * n + k] = Fifo(n);
    }
  }
};
constexpr Groups kGroups;

// A FIFO path's variables in the trace, and what the recorder last saw of it.
struct FifoVars {
  int ids[std::size(kFifoLines)];
  std::uint32_t toPe = 0, toHost = 0;  // the queues' lengths when last sampled
  std::uint32_t firstRead = 0;         // the first word of the item the host is reading
};

}  // namespace

// What Recorder::Save keeps: the writer's mark and the recorder's own state beside it.
struct Position {
  std::uint64_t trace = 0;  // the serial of the trace it belongs to
  vcd::Writer::Mark mark;
  Run run;
  std::uint64_t nextEvent = 0;
  bool toldLeftOut = false;
  Step step;
  std::uint64_t drawnFrom = 1, drawnUntil = 0, irqFall = 0;
  std::array<FifoVars, 8> fifo;
  std::vector<int> vars[3];  // of each model's signals
};

namespace {

// ---- the recorder ----

std::uint64_t traces = 0;  // traces started in this process

class Recorder {
 public:
  const std::uint64_t serial = ++traces;  // tells this trace from those before it

  Recorder(const std::string& p, const TraceOptions& o) : path(p), options(o) {
    confOnBus = options.bus && options.configurationBits;
    run = Run{};
  }
  ~Recorder() { run = Run{}; }

  // Opens the file, FST or VCD as the path's extension says; false with the reason.
  bool Open(std::string& reason) {
    return out.Open(path, [this](int error) { Failed(error); }, reason);
  }
  // Writes the header and the values of now into the file; false with the reason when it
  // cannot be written.
  bool Start(std::string& reason);
  void Stop();

  void Advance() {
    const std::uint64_t t = card.now * kAccessNs;
    if (t == out.Time()) return;
    if (t >= nextEvent) {
      Events(t);
    } else {
      out.SetTime(t);
    }
  }

  void Access(bool write, int index, std::uint32_t value) {
    Advance();
    if (write && index == word::conf_data) {
      // Configuration bits come by the million, one access after the other: they are kept as
      // a run of values (Collect) and written together.
      if (confOnBus) out.StartRun(value);
      run.next = card.now + 1;
      return;
    }
    if (!options.bus) return;
    using A = vcd::Writer::Assign;  // reg_access flips, so that an access like the one before shows
    out.Event(bus[kRegAccess], A{bus[kRegWrite], write}, A{bus[kRegIndex], V(index)}, A{bus[kRegValue], value});
  }

  void Sample(bool write, int index, std::uint32_t value) {
    Advance();
    if (index < 0 || index >= kRegisterWords) return;
    if (write && index == word::clock_count && clocks::Counting(card.clocks.ctrl)) StartStep(out.Time());
    unsigned groups = (write ? kGroups.write : kGroups.read)[index];
    if (card.modelsRunning) groups = kAll;
    // The host's side of an item: a write of the second word completes it, a read of the
    // second word after the first takes it out.
    const int n = (index - word::fifo0) / 4;
    if (index >= word::fifo0 && (index - word::fifo0) % 4 == 0) {
      const FifoPath& p = card.fifos.path[n];
      const std::uint64_t item = write ? std::uint64_t{p.pendingFirst} << 32 | value
                                       : std::uint64_t{fifo[n].firstRead} << 32 | value;
      if (write ? p.toPe.size() > fifo[n].toPe || p.toHost.size() > fifo[n].toHost
                : p.toHost.size() < fifo[n].toHost) {
        out.Set(fifo[n].ids[kItem], item);
      }
    } else if (!write && index >= word::fifo0 && (index - word::fifo0) % 4 == 1) {
      fifo[n].firstRead = value;
    }
    Lines(groups);
  }

  // An item the model of a PE put into path n.
  void Item(int n, std::uint64_t item) {
    Advance();
    out.Set(fifo[n].ids[kItem], item);
  }

  void Changed() {
    Advance();
    Lines(kAll);
  }

  void Interrupt(std::uint32_t status) {
    Advance();
    out.Set(board[kIrqStatus], status);
    out.Set(board[kIrq], 1);
    irqFall = out.Time() + kInterruptPulseNs;
    Schedule();
  }

  // A value of a model's signal at time `at`: at that edge of the clock the trace draws, else at
  // the present access.
  void SignalValue(Signal& s, std::uint64_t at) {
    if (s.var < 0) return;
    if (at >= drawnFrom && at <= drawnUntil && at < card.now * kAccessNs) {
      const std::uint64_t t = std::max(at, out.Time());
      if (t != out.Time()) {
        if (t >= nextEvent) {
          Events(t, false);
        } else {
          out.SetTime(t);
        }
      }
    } else {
      Advance();
    }
    out.Set(s.var, s.value);
  }

  // "#drawn": the last half period, relative to the end of the batch being clocked, whose edge
  // the trace draws; INT_MIN when it draws none.
  int DrawnRelative() const {
    const Clocks& c = card.clocks;
    if (!clocks::Counting(c.ctrl) || drawnUntil < drawnFrom || step.cycles != c.count) return INT_MIN;
    const std::uint64_t delivered = c.count - c.stepLeft - sockets::edgesAfterBatch;
    const std::int64_t r = static_cast<std::int64_t>(step.drawLimit) - 2 * static_cast<std::int64_t>(delivered);
    return static_cast<int>(std::clamp<std::int64_t>(r, INT_MIN + 1, INT_MAX));
  }

  // Gives the model of PE pe's signals that have no variable yet one: the variable a detached
  // model's signal of the same name had, or a new one in the header's room. What cannot be
  // declared is left out of the trace, and said once.
  void DeclareLate(int pe);
  // PE pe's model is gone: its signals read x from now on, and their variables wait for a
  // model that declares the same names.
  void Unknown(int pe) {
    Advance();
    for (Signal& s : models[pe].signals) {
      if (s.var >= 0) out.Retire(s.var);
    }
  }

  // A VCD trace's position now (false with the reason when its file does not take what is
  // pending), and going back to one of its positions.
  bool Save(Position& p, std::string& reason);
  bool Load(const Position& p, std::string& reason);
  // What a position keeps of the recorder, from one into the other: their members of the same
  // names.
  template <class To, class From>
  static void State(To& to, const From& from) {
    to.nextEvent = from.nextEvent;
    to.toldLeftOut = from.toldLeftOut;
    to.step = from.step;
    to.drawnFrom = from.drawnFrom;
    to.drawnUntil = from.drawnUntil;
    to.irqFall = from.irqFall;
    to.fifo = from.fifo;
  }
  bool IsVcd() { return out.Vcd() != nullptr; }

 private:
  void Failed(int error) {
    PrintErr("trace %s: the file could not be written (%s); it ends here\n", path.c_str(), std::strerror(error));
  }
  // The signals could not be declared: said once a trace.
  void LeftOut(int pe);

  template <typename S, std::size_t N>
  void DeclareLines(const Line<S> (&lines)[N], const std::string& scope, int (&ids)[N]) {
    for (std::size_t i = 0; i < N; ++i) ids[i] = out.Declare(scope, lines[i].name, lines[i].width);
  }
  // The sampled lines of a table; unrolled, so that each sampler is a direct call.
  template <const auto& lines, std::size_t I, typename... Args>
  void SampleLine(const int* ids, const Args&... args) {
    if constexpr (!IsNull(lines[I].sample)) out.Set(ids[I], lines[I].sample(args...));
  }
  template <const auto& lines, typename... Args, std::size_t... I>
  void SampleLines(const int* ids, std::index_sequence<I...>, const Args&... args) {
    (SampleLine<lines, I>(ids, args...), ...);
  }
  template <const auto& lines, typename... Args>
  void SampleLines(const int* ids, const Args&... args) {
    SampleLines<lines>(ids, std::make_index_sequence<std::size(lines)>(), args...);
  }
  PeNow PeSampling() const {
    const std::uint32_t ctrl = card.clocks.ctrl;
    return PeNow{ctrl, configuration::DoneBits(), clocks::FreeRunning(ctrl) || step.running};
  }

  void Lines(unsigned groups);
  void StartStep(std::uint64_t at);
  void StepEnded();
  // What falls due up to t; with `cycles`, the counter at t too.
  void Events(std::uint64_t t, bool cycles = true);
  void Schedule();

  wave::Writer out;  // VCD or FST
  std::string path;
  TraceOptions options;
  bool confOnBus;  // the configuration bits are shown
  std::uint64_t nextEvent = 0;  // ns: the earliest that anything falls due
  bool toldLeftOut = false;
  Step step;
  // ns: the first and last edge of the last counted step whose clock is drawn; none: from > until
  std::uint64_t drawnFrom = 1, drawnUntil = 0;
  std::uint64_t irqFall = kNever;

  int board[std::size(kBoardLines)];
  int pe[3][std::size(kPeLines)];
  std::array<FifoVars, 8> fifo;
  int bus[std::size(kBusLines)];
};

std::unique_ptr<Recorder> recorder;

bool Recorder::Start(std::string& reason) {
  out.SetTime(card.now * kAccessNs);
  DeclareLines(kBoardLines, "vudor1", board);
  for (int n = 0; n < 3; ++n) {
    DeclareLines(kPeLines, "vudor1.x" + std::to_string(n), pe[n]);
    std::vector<Signal*> signals;
    for (Signal& s : models[n].signals) signals.push_back(&s);
    for (const Placed& p : InScopes(n, std::move(signals))) p.signal->var = out.Declare(p.scope, p.name, p.signal->width);
  }
  for (int n = 0; n < 8; ++n) DeclareLines(kFifoLines, FifoScope(n), fifo[n].ids);
  if (options.bus) DeclareLines(kBusLines, "vudor1.bus", bus);
  // Stress in force is named in the header: a $comment in a VCD file, the version's end in FST.
  std::string version = "javatv1, the simulated Vudor1 board";
  std::uint64_t seed = 0;
  double stall = 0.0;
  if (StressInForce(seed, stall)) version += (wave::IsFst(path) ? "; " : " $end\n$comment ") + StressText();
  if (!out.WriteHeader(version, reason)) return false;
  if (confOnBus) {
    vcd::Writer::Run conf;
    conf.value = bus[kRegValue];
    conf.strobe = bus[kRegAccess];
    conf.with = {{bus[kRegWrite], 1}, {bus[kRegIndex], word::conf_data}};
    conf.written = [] { run.next = kNever; };  // the next write starts a run of its own
    out.Runs(std::move(conf), kRunValues, run.at, run.end);
  }

  // A step in progress is drawn from where it stands.
  const Clocks& c = card.clocks;
  step.base = c.cyclesStepped;
  if (clocks::Counting(c.ctrl) && card.now < c.stepEnd) {
    const double micros = c.count / (c.mhz > 0.0 ? c.mhz : 1.0);
    step.base -= c.count;
    StartStep((c.stepEnd - static_cast<std::uint64_t>(micros) - 1) * kAccessNs);
    while (step.drawn < step.drawLimit && step.Edge(step.drawn + 1) <= out.Time()) ++step.drawn;
  }

  out.BeginDump();
  out.Set(board[kClk], step.drawn & 1);
  out.Set(board[kCycles], step.base + (step.running ? step.Risen(out.Time()) : 0));
  out.Set(board[kIrq], 0);
  out.Set(board[kIrqStatus], card.lines.interruptStatus.value.load());
  Lines(kAll);
  for (const Declarations& d : models) {
    for (const Signal& s : d.signals) out.Set(s.var, s.value);
  }
  if (!out.EndDump(reason)) return false;  // x: the bus before its first access, a FIFO no item has passed
  Schedule();
  return true;
}

void Recorder::Stop() {
  Advance();
  out.Finish();
  for (Declarations& d : models) {
    for (Signal& s : d.signals) s.var = -1;
  }
}

bool Recorder::Save(Position& p, std::string& reason) {
  if (!out.Vcd()->TakeMark(p.mark, reason)) return false;
  p.trace = serial;
  p.run = run;
  State(p, *this);
  for (int n = 0; n < 3; ++n) {
    p.vars[n].clear();
    for (const Signal& s : models[n].signals) p.vars[n].push_back(s.var);
  }
  return true;
}

bool Recorder::Load(const Position& p, std::string& reason) {
  if (!out.Vcd()->BackTo(p.mark, reason)) return false;
  run = p.run;
  State(*this, p);
  for (int n = 0; n < 3; ++n) {
    std::vector<Signal>& signals = models[n].signals;
    for (std::size_t k = 0; k < signals.size(); ++k) signals[k].var = k < p.vars[n].size() ? p.vars[n][k] : -1;
  }
  return true;
}

void Recorder::DeclareLate(int n) {
  std::vector<Signal*> waiting;  // in the order declared
  std::vector<Placed> placed;
  try {
    for (Signal& s : models[n].signals) {
      if (s.var < 0) waiting.push_back(&s);
    }
    placed = InScopes(n, waiting);
  } catch (const std::bad_alloc&) {
    LeftOut(n);
    return;
  }
  const int first = out.Variables();
  bool leftOut = false;
  out.BeginLate();
  for (const Placed& p : placed) {
    // A name the trace has seen takes its variable back; -1: it has another width there.
    p.signal->var = out.Declare(p.scope, p.name, p.signal->width);
    leftOut |= p.signal->var < 0;
  }
  if (!out.EndLate()) {
    for (Signal* s : waiting) {
      if (s->var >= first) s->var = -1;
    }
    leftOut = true;
  }
  if (leftOut) LeftOut(n);
  // Their values: first those of variables taken back, then the new ones.
  bool any = false;
  for (const Signal* s : waiting) any |= s->var >= 0;
  if (!any) return;
  Advance();
  for (const Signal* s : waiting) {
    if (s->var >= 0 && s->var < first) out.Set(s->var, s->value);
  }
  for (const Signal* s : waiting) {
    if (s->var >= first) out.Set(s->var, s->value);
  }
}

void Recorder::LeftOut(int n) {
  if (toldLeftOut) return;
  toldLeftOut = true;
  PrintErr("trace %s: signals of the model of PE %d could not be declared (no room left in the header, or a "
           "name an earlier model declared with another width); the trace leaves them out\n",
           path.c_str(), n);
}

void Recorder::StartStep(std::uint64_t at) {
  const Clocks& c = card.clocks;
  if (step.running) step.base += step.Risen(out.Time());
  step.running = true;
  step.start = at;
  step.cycles = c.count;
  step.num = c.rateNumerator;
  step.den = c.rateDenominator;
  step.drawn = 0;
  // Edges 1 ns apart at least: above 500 MHz the clock is not drawn.
  step.drawLimit = 500 * step.den >= step.num ? 2 * std::min<std::uint64_t>(step.cycles, kDrawnCycles) : 0;
  drawnFrom = step.drawLimit ? step.start : 1;
  drawnUntil = step.drawLimit ? step.Edge(step.drawLimit) : 0;
}

void Recorder::StepEnded() {
  step.base += step.Risen(out.Time());
  step.running = false;
  out.Set(board[kCycles], step.base);
  out.Set(board[kClk], 0);
  const PeNow t = PeSampling();
  for (int n = 0; n < 3; ++n) out.Set(pe[n][kClkRun], kPeLines[kClkRun].sample(t, n));
}

void Recorder::Lines(unsigned groups) {
  if (groups & kBoard) {
    if (step.running && !clocks::Counting(card.clocks.ctrl)) StepEnded();  // counting mode left: no more cycles
    SampleLines<kBoardLines>(board);
  }
  if (groups & kPes) {
    const PeNow t = PeSampling();
    for (int n = 0; n < 3; ++n) SampleLines<kPeLines>(pe[n], t, n);
  }
  for (int n = 0; n < 8; ++n) {
    if (!(groups & Fifo(n))) continue;
    const FifoPath& p = card.fifos.path[n];
    fifo[n].toPe = p.toPe.size();
    fifo[n].toHost = p.toHost.size();
    SampleLines<kFifoLines>(fifo[n].ids, p);
  }
  // Raised by a control call that the recorder does not hear of: seen by its status word.
  const std::uint32_t status = card.lines.interruptStatus.value.load();
  if (status != out.Value(board[kIrqStatus])) Interrupt(status);
  Schedule();
}

void Recorder::Events(std::uint64_t t, bool cycles) {
  enum { kNone, kEdge, kStepEnd, kStepBusyEnd, kReadbackBusyEnd, kPulseEnd };
  for (;;) {
    std::uint64_t at = kNever;
    int what = kNone;
    auto consider = [&](std::uint64_t time, int event) {
      if (time < at) {
        at = time;
        what = event;
      }
    };
    if (step.running) {
      if (step.drawn < step.drawLimit) consider(step.Edge(step.drawn + 1), kEdge);
      consider(step.End(), kStepEnd);
    }
    if (out.Value(board[kStepBusy])) consider(card.clocks.stepEnd * kAccessNs, kStepBusyEnd);
    if (out.Value(board[kRbBusy]) && card.configuration.readbackPe >= 0) {
      consider(card.configuration.readbackEnd * kAccessNs, kReadbackBusyEnd);
    }
    consider(irqFall, kPulseEnd);
    if (at > t) break;
    out.SetTime(std::max(out.Time(), at));
    switch (what) {
      case kEdge: ++step.drawn; out.Set(board[kClk], step.drawn & 1); break;
      case kStepEnd: StepEnded(); break;
      case kStepBusyEnd: out.Set(board[kStepBusy], 0); break;
      case kReadbackBusyEnd: out.Set(board[kRbBusy], 0); break;
      case kPulseEnd: out.Set(board[kIrq], 0); irqFall = kNever; break;
      default: break;
    }
  }
  out.SetTime(t);
  if (step.running && cycles && step.drawn < step.drawLimit) out.Set(board[kCycles], step.base + step.Risen(t));
  Schedule();
}

void Recorder::Schedule() {
  nextEvent = irqFall;
  if (step.running) {
    // `cycles` moves with every access while the clock is drawn; after that at the step's end.
    nextEvent = step.drawn < step.drawLimit ? 0 : std::min(nextEvent, step.End());
  }
  if (out.Value(board[kStepBusy])) nextEvent = std::min(nextEvent, card.clocks.stepEnd * kAccessNs);
  if (out.Value(board[kRbBusy]) && card.configuration.readbackPe >= 0) {
    nextEvent = std::min(nextEvent, card.configuration.readbackEnd * kAccessNs);
  }
  run.limit = nextEvent / kAccessNs + (nextEvent % kAccessNs != 0);  // the first access at or after it
}

void StopAtExit() { StopTrace(); }

// "#edge": how many ns before the present access half period r (relative to the end of the
// batch being clocked) of the counted step ends, in the time base of the drawn clock; -1 when no
// counted step clocks the batch.
int EdgeBefore(int r) {
  const Clocks& c = card.clocks;
  if (!clocks::Counting(c.ctrl)) return -1;
  const double micros = c.count / (c.mhz > 0.0 ? c.mhz : 1.0);
  Step s;
  s.start = (c.stepEnd - static_cast<std::uint64_t>(micros) - 1) * kAccessNs;  // the clock_count write
  s.num = c.rateNumerator;
  s.den = c.rateDenominator;
  const std::int64_t j = 2 * static_cast<std::int64_t>(c.count - c.stepLeft - sockets::edgesAfterBatch) + r;
  const std::uint64_t now = card.now * kAccessNs;
  const std::uint64_t at = j <= 0 ? s.start : std::min(s.Edge(static_cast<std::uint64_t>(j)), now);
  return static_cast<int>(std::min<std::uint64_t>(now - std::min(at, now), INT_MAX));
}

}  // namespace

void Advance() { recorder->Advance(); }
void Access(bool write, int index, std::uint32_t value) { recorder->Access(write, index, value); }
void Sample(bool write, int index, std::uint32_t value) { recorder->Sample(write, index, value); }
void Item(int fifo, std::uint64_t item) { recorder->Item(fifo, item); }
void Changed() { recorder->Changed(); }
void Interrupt(std::uint32_t status) { recorder->Interrupt(status); }

bool ValidName(const char* name) {
  if (!name || !*name || std::strlen(name) > 200) return false;
  char previous = '.';
  for (const char* c = name; *c; previous = *c++) {
    const bool word = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_';
    if (!word && !(*c == '.' && previous != '.')) return false;
  }
  return previous != '.';
}

int DeclareSignal(int pe, const char* name, int width) {
  if (name && name[0] == '#') {
    if (std::strcmp(name, "#edge") == 0) return EdgeBefore(width);
    if (std::strcmp(name, "#drawn") == 0) return active ? recorder->DrawnRelative() : INT_MIN;
    return -1;
  }
  if (pe < 0 || pe > 2 || width < 1 || width > 64 || !ValidName(name)) return -1;
  Declarations& d = models[pe];
  std::vector<Signal>& list = d.creating ? d.pending : d.signals;
  for (const Signal& s : list) {
    if (s.name == name) return -1;
  }
  try {
    Signal s;
    s.name = name;
    s.width = width;
    list.push_back(std::move(s));
  } catch (const std::bad_alloc&) {
    return -1;  // a pin: nothing may leave it
  }
  if (active && !d.creating) recorder->DeclareLate(pe);
  return static_cast<int>(list.size()) - 1;
}

void SignalValue(int pe, int id, std::uint64_t value) {
  if (pe < 0 || pe > 2) return;
  Declarations& d = models[pe];
  if (id == kValuesAt) {
    d.at = value;
    return;
  }
  std::vector<Signal>& list = d.creating ? d.pending : d.signals;
  if (id < 0 || id >= static_cast<int>(list.size())) return;
  Signal& s = list[static_cast<std::size_t>(id)];
  s.value = value & WidthMask(s.width);
  if (active && !d.creating) recorder->SignalValue(s, d.at);
}

void Creating(int pe) {
  models[pe].pending.clear();
  models[pe].at = kNever;
  models[pe].creating = true;
}

void Created(int pe, bool attached) {
  Declarations& d = models[pe];
  d.creating = false;
  if (attached) {
    d.signals.swap(d.pending);
    if (active) recorder->DeclareLate(pe);
  }
  d.pending.clear();
}

void Detached(int pe) {
  if (active) recorder->Unknown(pe);
  models[pe].signals.clear();
}

bool Mark(std::shared_ptr<const Position>& position, std::string& reason) {
  position.reset();
  if (!active || !recorder->IsVcd()) return true;
  auto p = std::make_shared<Position>();
  if (!recorder->Save(*p, reason)) return false;
  position = std::move(p);
  return true;
}

bool MayGoBack(const Position* position, std::string& reason) {
  if (!active || (position && position->trace == recorder->serial && recorder->IsVcd())) return true;
  reason = "a trace cannot go back in time; stop it first";
  return false;
}

bool GoBack(const Position* position, std::string& reason) {
  if (!active || !position) return true;
  if (recorder->Load(*position, reason)) return true;
  reason = "the trace file cannot be cut back: " + reason;
  StopTrace();
  return false;
}

std::vector<DeclaredSignal> Declared(int pe) {
  std::vector<DeclaredSignal> list;
  for (const Signal& s : models[pe].signals) list.push_back({s.name, s.width, s.value});
  return list;
}

void SetDeclared(int pe, const std::vector<DeclaredSignal>& signals) {
  std::vector<Signal>& list = models[pe].signals;
  list.resize(signals.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    list[k].name = signals[k].name;
    list[k].width = signals[k].width;
    list[k].value = signals[k].value & WidthMask(signals[k].width);
    list[k].var = -1;
  }
}

}  // namespace trace

bool TraceTo(const std::string& path, TraceOptions options, std::string& error) {
  StopTrace();
  std::string reason;
  static const bool registered = std::atexit(trace::StopAtExit) == 0;
  (void)registered;
  trace::recorder = std::make_unique<trace::Recorder>(path, options);
  sockets::Tracing(true);  // the models' values as they stand, for the first dump
  if (trace::recorder->Open(reason) && trace::recorder->Start(reason)) {
    trace::active = true;
    return true;
  }
  trace::recorder.reset();  // the file closed as it stands
  sockets::Tracing(false);
  error = "cannot write the trace " + path + ": " + reason;
  return false;
}

void StopTrace() {
  if (!trace::active) return;
  trace::active = false;
  trace::recorder->Stop();
  trace::recorder.reset();
  sockets::Tracing(false);
}

}  // namespace sim
