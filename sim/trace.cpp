// The waveform recorder: the simulated card's lines as a VCD file, in the board's virtual time.
//
// Time has 1 ns resolution; register access number k happens at k us. What an access changes
// is written at its time; the PE clock of a counted step is drawn inside the microseconds the
// step takes, at the synthesizer's frequency, from the clock_count write on (cycle k rises
// (k - 1/2) periods after it and falls k periods after it). Only value changes are written,
// through a buffer of our own formatting, so that a traced X1 configuration (3.4 million
// accesses) stays within a few times the untraced one.
//
// What is sampled when: after every access but a conf_data write, the lines of the blocks that
// access can have changed (a table per word index below); after everything when a model runs,
// since it acts in every access; what falls due between accesses (a clock edge, the end of a
// step or a readback, the end of an interrupt pulse) when time passes it.
#include "sim/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "board/messages.h"
#include "sim/card.h"

#if defined(__GNUC__)
#define TRACE_COLD __attribute__((noinline, cold))
#else
#define TRACE_COLD
#endif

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
constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
constexpr std::size_t kRecordBytes = 96;  // the longest record: a 64-bit vector with its code
// Room in the header for the signals of models attached while the trace is written. A model
// attached again after it was detached takes back the variables of its signals: only names new
// to the trace take room.
constexpr std::size_t kLateRoom = 16384;
constexpr char kRoomOpen[] = "$comment";
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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
};

Declarations models[3];

bool ValidName(const char* name) {
  if (!name || !*name || std::strlen(name) > 200) return false;
  char previous = '.';
  for (const char* c = name; *c; previous = *c++) {
    const bool word = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_';
    if (!word && !(*c == '.' && previous != '.')) return false;
  }
  return previous != '.';
}

// The highest set bit of v; 0 for 0.
int HighestBit(std::uint64_t v) {
#if defined(__GNUC__)
  return v ? 63 - __builtin_clzll(v) : 0;
#else
  int bit = 0;
  while (v >>= 1) ++bit;
  return bit;
#endif
}

std::uint64_t WidthMask(int width) { return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1; }

// ---- the card's lines as the trace shows them ----

bool Counting(std::uint32_t ctrl) {
  return (ctrl & mask::clk2_run) && (ctrl & mask::clk1_run) && !(ctrl & mask::free_run);
}
bool FreeRunning(std::uint32_t ctrl) { return (ctrl & mask::clk1_run) && (ctrl & mask::free_run); }

// What PE n drives on its handshake lines: nothing while its model is stopped or GTS is on.
std::uint32_t PeDrives(int n) {
  const Socket& s = card.sockets[n];
  return s.model && (!s.running || s.gts) ? 0 : s.handshakeOut & mask::hdsk_lines;
}

bool ReadbackBusy() {
  const Configuration& c = card.configuration;
  return (c.rbTrig & mask::rb_busy) && !(c.readbackPe >= 0 && card.now >= c.readbackEnd);
}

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

// ---- the file ----

struct Var {
  char code[4];
  unsigned char codeLength = 0;
  int width = 1;  // 0: a real
  std::uint64_t value = 0;  // a real's bits
  bool known = false;       // false: x
};

class Recorder {
 public:
  Recorder(std::FILE* f, const std::string& p, const TraceOptions& o) : file(f), path(p), options(o) {
    buffer.resize(kBufferBytes);
    confOnBus = options.bus && options.configurationBits;
    run = Run{};
    if (confOnBus) {
      values.resize(4096);
      run.at = values.data();
      run.end = values.data() + values.size();
    }
  }
  ~Recorder() { run = Run{}; }

  // Writes the header and the values of now into the file; false with the reason when it
  // cannot be written.
  bool Start(std::string& reason);
  void Stop();
  void Abandon() { std::fclose(file); }

  void Advance() {
    const std::uint64_t t = card.now * kAccessNs;
    if (t == now) return;
    if (t >= nextEvent) {
      Events(t);
    } else {
      now = t;
    }
  }

  void Access(bool write, int index, std::uint32_t value) {
    Advance();
    if (write && index == word::conf_data) {
      // Configuration bits come by the million, one access after the other: they are kept as
      // a run of values (Collect) and written together.
      if (confOnBus) {
        if (RunLength()) WriteRun();
        runStart = now;
        *run.at++ = value;
      }
      run.next = card.now + 1;
      return;
    }
    if (!options.bus) return;
    Stamp();
    char* p = Room(4 * kRecordBytes);
    Var& flip = vars[regAccess];  // changes with every access
    p = Change(p, flip, flip.known ? flip.value ^ 1 : 1);
    p = Change(p, vars[regWrite], write);
    p = Change(p, vars[regIndex], static_cast<std::uint64_t>(index));
    p = Change(p, vars[regValue], value);
    used = static_cast<std::size_t>(p - buffer.data());
  }

  void Sample(bool write, int index, std::uint32_t value) {
    Advance();
    if (index < 0 || index >= kRegisterWords) return;
    if (write && index == word::clock_count && Counting(card.clocks.ctrl)) StartStep(now);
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
        Set(fifo[n].item, item);
      }
    } else if (!write && index >= word::fifo0 && (index - word::fifo0) % 4 == 1) {
      fifo[n].firstRead = value;
    }
    Lines(groups);
  }

  // An item the model of a PE put into path n.
  void Item(int n, std::uint64_t item) {
    Advance();
    Set(fifo[n].item, item);
  }

  void Changed() {
    Advance();
    Lines(kAll);
  }

  void Interrupt(std::uint32_t status) {
    Advance();
    Set(irqStatus, status);
    Set(irq, 1);
    irqFall = now + kInterruptPulseNs;
    Schedule();
  }

  void SignalValue(Signal& s) {
    if (s.var < 0) return;
    Advance();
    Set(s.var, s.value);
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
      if (s.var < 0) continue;
      Var& v = vars[s.var];
      Stamp();
      v.known = false;
      Put(v);
      try {
        retired[pe].push_back({s.name, s.var});
      } catch (const std::bad_alloc&) {
        // That variable stays at x for the rest of the trace.
      }
    }
  }

 private:
  // -- formatting --
  TRACE_COLD void Flush() {
    if (used && !failed && std::fwrite(buffer.data(), 1, used, file) != used) Fail();
    used = 0;
  }
  void Fail() {
    failed = true;
    PrintErr("trace %s: the file could not be written (%s); it ends here\n", path.c_str(), std::strerror(errno));
  }
  char* Room(std::size_t n) {
    if (used + n > buffer.size()) Flush();
    return buffer.data() + used;
  }
  // t in decimal at p; returns the end.
  static char* Decimal(char* p, std::uint64_t t) {
    char digits[20];
    int n = 20;
    for (; t >= 100; t /= 100) std::memcpy(digits + (n -= 2), kPairs + 2 * (t % 100), 2);
    if (t >= 10) {
      std::memcpy(digits + (n -= 2), kPairs + 2 * t, 2);
    } else {
      digits[--n] = static_cast<char>('0' + t);
    }
    std::memcpy(p, digits + n, static_cast<std::size_t>(20 - n));
    return p + 20 - n;
  }

  void Stamp() {
    if (RunLength()) WriteRun();
    TimeStamp();
  }
  void TimeStamp() {
    if (written == now) return;
    char* p = Room(24);
    *p++ = '#';
    p = Decimal(p, now);
    *p++ = '\n';
    used = static_cast<std::size_t>(p - buffer.data());
    written = now;
  }

  std::size_t RunLength() const { return run.at ? static_cast<std::size_t>(run.at - values.data()) : 0; }

  // The run's accesses, in order, one microsecond apart from its first at runStart.
  void WriteRun() {
    const std::size_t count = RunLength();
    const std::uint64_t at = now;
    run.at = values.data();
    run.next = ~std::uint64_t{0};
    now = runStart;
    TimeStamp();
    char* p = Room(4 * kRecordBytes);
    Var &flip = vars[regAccess], &value = vars[regValue];
    p = Change(p, flip, flip.known ? flip.value ^ 1 : 1);
    p = Change(p, vars[regWrite], 1);
    p = Change(p, vars[regIndex], word::conf_data);
    p = Change(p, value, values[0]);
    // Time stamps as microseconds: the digits above the last four change once in 10000.
    std::uint64_t us = runStart / kAccessNs;
    std::uint64_t high = us / 10000;
    unsigned pairs[2] = {static_cast<unsigned>(us / 100 % 100), static_cast<unsigned>(us % 100)};
    char highText[24] = {};
    std::size_t highLength = static_cast<std::size_t>(Decimal(highText, high) - highText);
    char* const limit = buffer.data() + buffer.size() - 2 * (kRecordBytes + 24);
    for (std::size_t k = 1; k < count; ++k) {
      if (p > limit) {
        used = static_cast<std::size_t>(p - buffer.data());
        Flush();
        p = buffer.data();
      }
      if (++pairs[1] == 100) {
        pairs[1] = 0;
        if (++pairs[0] == 100) {
          pairs[0] = 0;
          highLength = static_cast<std::size_t>(Decimal(highText, ++high) - highText);
        }
      }
      *p++ = '#';
      if (high) {
        std::memcpy(p, highText, 16);
        p += highLength;
        std::memcpy(p, kPairs + 2 * pairs[0], 2);
        std::memcpy(p + 2, kPairs + 2 * pairs[1], 2);
        p += 4;
      } else {
        p = Decimal(p, pairs[0] * 100 + pairs[1]);
      }
      std::memcpy(p, "000\n", 4);
      p += 4;
      flip.value ^= 1;
      *p++ = static_cast<char>('0' + flip.value);
      std::memcpy(p, flip.code, sizeof flip.code);
      p += flip.codeLength;
      *p++ = '\n';
      p = Change(p, value, values[k]);
    }
    used = static_cast<std::size_t>(p - buffer.data());
    written = runStart + (count - 1) * kAccessNs;
    now = at;
  }

  // Writes v's value at p; returns the end.
  static char* Put(char* p, const Var& v) {
    if (v.width == 1) {
      *p++ = v.known ? static_cast<char>('0' + (v.value & 1)) : 'x';
    } else if (v.width == 0) {
      double d;
      std::memcpy(&d, &v.value, sizeof d);
      p += std::snprintf(p, 40, "r%.17g ", d);
    } else {
      *p++ = 'b';
      if (!v.known) {
        *p++ = 'x';
      } else {
        for (int bit = HighestBit(v.value); bit >= 0; --bit) *p++ = static_cast<char>('0' + (v.value >> bit & 1));
      }
      *p++ = ' ';
    }
    std::memcpy(p, v.code, sizeof v.code);
    p += v.codeLength;
    *p++ = '\n';
    return p;
  }
  void Put(const Var& v) { used = static_cast<std::size_t>(Put(Room(kRecordBytes), v) - buffer.data()); }
  // v's new value at p, when it is one.
  static char* Change(char* p, Var& v, std::uint64_t value) {
    if (v.known && v.value == value) return p;
    v.value = value;
    v.known = true;
    return Put(p, v);
  }
  void Set(int id, std::uint64_t value) {
    Var& v = vars[id];
    if (v.known && v.value == value) return;
    Stamp();
    v.value = value;
    v.known = true;
    Put(v);
  }
  void SetReal(int id, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Set(id, bits);
  }

  // -- declarations --
  int NewVar(std::string& out, const std::string& name, int width) {
    Var v;
    int i = static_cast<int>(vars.size());
    do {
      v.code[v.codeLength++] = static_cast<char>('!' + i % 94);
      i /= 94;
    } while (i && v.codeLength < sizeof v.code);
    v.width = width;
    out += width ? "$var wire " + std::to_string(width) : std::string("$var real 64");
    out += ' ';
    out.append(v.code, v.codeLength);
    out += ' ' + name;
    if (width > 1) out += " [" + std::to_string(width - 1) + ":0]";
    out += " $end\n";
    vars.push_back(v);
    return static_cast<int>(vars.size()) - 1;
  }
  // Declares `list`, signals of PE pe's model, in their scopes under x<pe>.model; with the
  // scopes above them when `outer`.
  void DeclareModel(std::string& out, int pe, bool outer, std::vector<Signal*> list);
  // The signals could not be declared: said once a trace.
  void LeftOut(int pe);

  // -- the lines --
  void Lines(unsigned groups);
  void StartStep(std::uint64_t at);
  void StepEnded();
  void Events(std::uint64_t t);
  void Schedule();

  std::FILE* file;
  std::string path;
  TraceOptions options;
  std::vector<char> buffer;
  std::size_t used = 0;
  bool failed = false;
  std::vector<Var> vars;
  std::uint64_t now = 0;          // ns: the time of what is written next
  std::uint64_t written = kNever;  // ns: the file's last time stamp
  std::uint64_t nextEvent = 0;     // ns: the earliest that anything falls due
  long roomAt = -1;                // where the header's room starts in the file
  std::size_t roomUsed = 0;
  // The variables of detached models' signals, per PE, by the signal's name.
  struct Retired {
    std::string name;
    int var;
  };
  std::vector<Retired> retired[3];
  bool toldLeftOut = false;
  Step step;
  std::uint64_t irqFall = kNever;
  bool confOnBus;  // the configuration bits are shown
  std::vector<std::uint32_t> values;  // of the run: conf_data values not yet written
  std::uint64_t runStart = 0;         // ns: the run's first access

  struct PeVars {
    int gsr, gts, done, prog, clkRun, hsEn, hsHost, hsPe, hs;
  } pe[3];
  struct FifoVars {
    int empty, full, item;
    std::uint32_t toPe = 0, toHost = 0;  // the queues' lengths when last sampled
    std::uint32_t firstRead = 0;         // the first word of the item the host is reading
  } fifo[8];
  int enFifo, stepBusy, rbBusy, mhz, cycles, irq, irqStatus, clk;
  int regIndex = -1, regValue = -1, regWrite = -1, regAccess = -1;
};

std::unique_ptr<Recorder> recorder;

void Recorder::DeclareModel(std::string& out, int n, bool outer, std::vector<Signal*> list) {
  if (list.empty()) return;
  std::stable_sort(list.begin(), list.end(), [](const Signal* a, const Signal* b) {
    return a->name.substr(0, a->name.rfind('.') + 1) < b->name.substr(0, b->name.rfind('.') + 1);
  });
  if (outer) out += "$scope module vudor1 $end\n$scope module x" + std::to_string(n) + " $end\n";
  out += "$scope module model $end\n";
  std::vector<std::string> open;  // the scopes open below model
  for (Signal* s : list) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
      const std::size_t dot = s->name.find('.', from);
      parts.push_back(s->name.substr(from, dot - from));
      if (dot == std::string::npos) break;
      from = dot + 1;
    }
    const std::string own = parts.back();
    parts.pop_back();
    std::size_t same = 0;
    while (same < open.size() && same < parts.size() && open[same] == parts[same]) ++same;
    for (std::size_t k = open.size(); k > same; --k) out += "$upscope $end\n";
    open.resize(same);
    for (std::size_t k = same; k < parts.size(); ++k) {
      out += "$scope module " + parts[k] + " $end\n";
      open.push_back(parts[k]);
    }
    s->var = NewVar(out, own, s->width);
  }
  for (std::size_t k = 0; k < open.size(); ++k) out += "$upscope $end\n";
  out += "$upscope $end\n";
  if (outer) out += "$upscope $end\n$upscope $end\n";
}

bool Recorder::Start(std::string& reason) {
  now = card.now * kAccessNs;
  std::string h = "$version javatv1, the simulated Vudor1 board $end\n$timescale 1ns $end\n";
  h += "$scope module vudor1 $end\n";
  enFifo = NewVar(h, "en_fifo", 1);
  stepBusy = NewVar(h, "step_busy", 1);
  rbBusy = NewVar(h, "rb_busy", 1);
  mhz = NewVar(h, "pe_clock_mhz", 0);
  clk = NewVar(h, "clk", 1);
  cycles = NewVar(h, "cycles", 64);
  irq = NewVar(h, "irq", 1);
  irqStatus = NewVar(h, "irq_status", 32);
  for (int n = 0; n < 3; ++n) {
    h += "$scope module x" + std::to_string(n) + " $end\n";
    PeVars& v = pe[n];
    v.gsr = NewVar(h, "gsr", 1);
    v.gts = NewVar(h, "gts", 1);
    v.done = NewVar(h, "done", 1);
    v.prog = NewVar(h, "prog", 1);
    v.clkRun = NewVar(h, "clk_run", 1);
    v.hsEn = NewVar(h, "hs_en", 2);
    v.hsHost = NewVar(h, "hs_host", 2);
    v.hsPe = NewVar(h, "hs_pe", 2);
    v.hs = NewVar(h, "hs", 2);
    std::vector<Signal*> signals;
    for (Signal& s : models[n].signals) signals.push_back(&s);
    DeclareModel(h, n, false, std::move(signals));
    h += "$upscope $end\n";
  }
  for (int n = 0; n < 8; ++n) {
    h += std::string("$scope module fifo_") + (n < 4 ? 'a' : 'b') + std::to_string(n % 4) + " $end\n";
    fifo[n].empty = NewVar(h, "empty", 1);
    fifo[n].full = NewVar(h, "full", 1);
    fifo[n].item = NewVar(h, "item", 64);
    h += "$upscope $end\n";
  }
  if (options.bus) {
    h += "$scope module bus $end\n";
    regIndex = NewVar(h, "reg_index", 6);
    regValue = NewVar(h, "reg_value", 32);
    regWrite = NewVar(h, "reg_write", 1);
    regAccess = NewVar(h, "reg_access", 1);
    h += "$upscope $end\n";
  }
  h += "$upscope $end\n";
  roomAt = static_cast<long>(h.size());
  h += kRoomOpen + std::string(kLateRoom, ' ') + "$end\n$enddefinitions $end\n";
  if (std::fwrite(h.data(), 1, h.size(), file) != h.size()) {
    reason = std::strerror(errno);
    return false;
  }

  // A step in progress is drawn from where it stands.
  const Clocks& c = card.clocks;
  step.base = c.cyclesStepped;
  if (Counting(c.ctrl) && card.now < c.stepEnd) {
    const double micros = c.count / (c.mhz > 0.0 ? c.mhz : 1.0);
    step.base -= c.count;
    StartStep((c.stepEnd - static_cast<std::uint64_t>(micros) - 1) * kAccessNs);
    while (step.drawn < step.drawLimit && step.Edge(step.drawn + 1) <= now) ++step.drawn;
  }

  Stamp();
  std::memcpy(Room(12), "$dumpvars\n", 10);
  used += 10;
  Set(clk, step.drawn & 1);
  Set(cycles, step.base + (step.running ? step.Risen(now) : 0));
  Set(irq, 0);
  Set(irqStatus, card.lines.interruptStatus.value.load());
  Lines(kAll);
  for (const Declarations& d : models) {
    for (const Signal& s : d.signals) Set(s.var, s.value);
  }
  for (const Var& v : vars) {
    if (!v.known) Put(v);  // x: the bus before its first access, a FIFO no item has passed
  }
  std::memcpy(Room(8), "$end\n", 5);
  used += 5;
  if (std::fwrite(buffer.data(), 1, used, file) != used || std::fflush(file) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  used = 0;
  Schedule();
  return true;
}

void Recorder::Stop() {
  Advance();
  Stamp();  // the file ends at the time it was stopped
  Flush();
  if (std::fclose(file) != 0 && !failed) Fail();
  for (Declarations& d : models) {
    for (Signal& s : d.signals) s.var = -1;
  }
}

void Recorder::DeclareLate(int n) {
  std::vector<Signal*> fresh, joined;
  const std::size_t first = vars.size();
  bool leftOut = false;
  try {
    fresh.reserve(models[n].signals.size());
    joined.reserve(models[n].signals.size());
    std::vector<Retired>& old = retired[n];
    for (Signal& s : models[n].signals) {
      if (s.var >= 0) continue;
      auto r = std::find_if(old.begin(), old.end(), [&](const Retired& r) { return r.name == s.name; });
      if (r == old.end()) {
        fresh.push_back(&s);
      } else if (vars[r->var].width == s.width) {
        s.var = r->var;  // a name the trace has seen takes its variable back
        joined.push_back(&s);
        old.erase(r);
      } else {
        leftOut = true;  // the trace has the name with another width
      }
    }
    std::string text;
    DeclareModel(text, n, true, fresh);
    if (!text.empty()) {
      bool placed = false;
      if (roomUsed + text.size() <= kLateRoom) {
        Flush();
        text += kRoomOpen;
        placed = !failed && std::fseek(file, roomAt + static_cast<long>(roomUsed), SEEK_SET) == 0 &&
                 std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (std::fseek(file, 0, SEEK_END) != 0 && !failed) Fail();
        if (placed) roomUsed += text.size() - std::strlen(kRoomOpen);
      }
      if (placed) {
        joined.insert(joined.end(), fresh.begin(), fresh.end());
      } else {
        for (Signal* s : fresh) s->var = -1;
        vars.resize(first);
        leftOut = true;
      }
    }
  } catch (const std::bad_alloc&) {
    for (Signal& s : models[n].signals) {
      if (s.var >= static_cast<int>(first)) s.var = -1;
    }
    vars.resize(first);
    leftOut = true;
  }
  if (leftOut) LeftOut(n);
  if (joined.empty()) return;
  Advance();
  for (Signal* s : joined) Set(s->var, s->value);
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
  if (step.running) step.base += step.Risen(now);
  step.running = true;
  step.start = at;
  step.cycles = c.count;
  step.num = c.rateNumerator;
  step.den = c.rateDenominator;
  step.drawn = 0;
  // Edges 1 ns apart at least: above 500 MHz the clock is not drawn.
  step.drawLimit = 500 * step.den >= step.num ? 2 * std::min<std::uint64_t>(step.cycles, kDrawnCycles) : 0;
}

void Recorder::StepEnded() {
  step.base += step.Risen(now);
  step.running = false;
  Set(cycles, step.base);
  if (clk >= 0) Set(clk, 0);
  for (int n = 0; n < 3; ++n) {
    const bool clocked = FreeRunning(card.clocks.ctrl) && (configuration::DoneBits() >> n & 1) &&
                         !(card.clocks.ctrl & (mask::gsr_x0 << n));
    Set(pe[n].clkRun, clocked);
  }
}

void Recorder::Lines(unsigned groups) {
  const std::uint32_t ctrl = card.clocks.ctrl;
  if (groups & kBoard) {
    if (step.running && !Counting(ctrl)) StepEnded();  // counting mode left: no more cycles
    Set(enFifo, (card.lines.enableStatus & mask::en_fifo) != 0);
    Set(stepBusy, card.now < card.clocks.stepEnd);
    Set(rbBusy, ReadbackBusy());
    SetReal(mhz, card.clocks.mhz);
  }
  if (groups & kPes) {
    const std::uint32_t done = configuration::DoneBits();
    const bool clockRuns = FreeRunning(ctrl) || step.running;
    for (int n = 0; n < 3; ++n) {
      const PeVars& v = pe[n];
      const bool gsr = (ctrl & (mask::gsr_x0 << n)) != 0;
      Set(v.gsr, gsr);
      Set(v.gts, (ctrl & (mask::gts_x0 << n)) != 0);
      Set(v.done, done >> n & 1);
      Set(v.prog, card.configuration.pe[n].prog);
      Set(v.clkRun, clockRuns && (done >> n & 1) && !gsr);
      Set(v.hsEn, lines::Enabled(n));
      Set(v.hsHost, card.lines.hostHandshake[n]);
      Set(v.hsPe, PeDrives(n));
      Set(v.hs, lines::Handshake(n));
    }
  }
  for (int n = 0; n < 8; ++n) {
    if (!(groups & Fifo(n))) continue;
    const FifoPath& p = card.fifos.path[n];
    FifoVars& v = fifo[n];
    v.toPe = p.toPe.size();
    v.toHost = p.toHost.size();
    Set(v.empty, fifos::Empty(p));
    Set(v.full, fifos::Full(p));
  }
  // Raised by a control call that the recorder does not hear of: seen by its status word.
  const std::uint32_t status = card.lines.interruptStatus.value.load();
  if (status != vars[irqStatus].value) Interrupt(status);
  Schedule();
}

void Recorder::Events(std::uint64_t t) {
  enum { kNone, kEdge, kStepEnd, kStepBusy, kReadbackBusy, kPulseEnd };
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
    if (vars[stepBusy].value) consider(card.clocks.stepEnd * kAccessNs, kStepBusy);
    if (vars[rbBusy].value && card.configuration.readbackPe >= 0) {
      consider(card.configuration.readbackEnd * kAccessNs, kReadbackBusy);
    }
    consider(irqFall, kPulseEnd);
    if (at > t) break;
    now = std::max(now, at);
    switch (what) {
      case kEdge: ++step.drawn; Set(clk, step.drawn & 1); break;
      case kStepEnd: StepEnded(); break;
      case kStepBusy: Set(stepBusy, 0); break;
      case kReadbackBusy: Set(rbBusy, 0); break;
      case kPulseEnd: Set(irq, 0); irqFall = kNever; break;
      default: break;
    }
  }
  now = t;
  if (step.running) Set(cycles, step.base + step.Risen(t));
  Schedule();
}

void Recorder::Schedule() {
  nextEvent = irqFall;
  if (step.running) nextEvent = 0;  // `cycles` moves with every access
  if (vars[stepBusy].value) nextEvent = std::min(nextEvent, card.clocks.stepEnd * kAccessNs);
  if (vars[rbBusy].value && card.configuration.readbackPe >= 0) {
    nextEvent = std::min(nextEvent, card.configuration.readbackEnd * kAccessNs);
  }
  run.limit = nextEvent / kAccessNs + (nextEvent % kAccessNs != 0);  // the first access at or after it
}

// A regular file for the trace, created or emptied; not a pipe or a device, whose open may
// wait and which cannot take the header's late declarations.
std::FILE* OpenTraceFile(const std::string& path, std::string& error) {
  auto refuse = [&](const char* reason) -> std::FILE* {
    error = "cannot write the trace " + path + ": " + reason;
    return nullptr;
  };
  if (path.empty() || path.find('\0') != std::string::npos) return refuse("not a file name");
#if defined(_WIN32)
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (n <= 0) return refuse("not a file name");
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], n);
  std::FILE* f = _wfopen(wide.c_str(), L"wb");
  if (!f) return refuse(std::strerror(errno));
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
    std::fclose(f);
    return refuse("not a regular file");
  }
  return f;
#else
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse("not a regular file");
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return refuse(std::strerror(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse("not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return refuse(std::strerror(errno));
  }
  return f;
#endif
}

void StopAtExit() { StopTrace(); }

}  // namespace

void Advance() { recorder->Advance(); }
void Access(bool write, int index, std::uint32_t value) { recorder->Access(write, index, value); }
void Sample(bool write, int index, std::uint32_t value) { recorder->Sample(write, index, value); }
void Item(int fifo, std::uint64_t item) { recorder->Item(fifo, item); }
void Changed() { recorder->Changed(); }
void Interrupt(std::uint32_t status) { recorder->Interrupt(status); }

int DeclareSignal(int pe, const char* name, int width) {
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
  std::vector<Signal>& list = d.creating ? d.pending : d.signals;
  if (id < 0 || id >= static_cast<int>(list.size())) return;
  Signal& s = list[static_cast<std::size_t>(id)];
  s.value = value & WidthMask(s.width);
  if (active && !d.creating) recorder->SignalValue(s);
}

void Creating(int pe) {
  models[pe].pending.clear();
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

}  // namespace trace

bool TraceTo(const std::string& path, TraceOptions options, std::string& error) {
  StopTrace();
  std::FILE* f = trace::OpenTraceFile(path, error);
  if (!f) return false;
  static const bool registered = std::atexit(trace::StopAtExit) == 0;
  (void)registered;
  trace::recorder = std::make_unique<trace::Recorder>(f, path, options);
  std::string reason;
  if (!trace::recorder->Start(reason)) {
    trace::recorder->Abandon();
    trace::recorder.reset();
    error = "cannot write the trace " + path + ": " + reason;
    return false;
  }
  trace::active = true;
  return true;
}

void StopTrace() {
  if (!trace::active) return;
  trace::active = false;
  trace::recorder->Stop();
  trace::recorder.reset();
}

}  // namespace sim
