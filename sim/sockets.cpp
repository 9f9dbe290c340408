// The PE sockets: the model in each PE, the pins it reaches the card through, and when it runs.
//
// A socket without an attached model holds the built-in one, which drives the handshake lines
// with what SetPeHandshake gives it and serves no FIFO path (those keep the loop-back). An
// attached model runs while its PE holds a configuration: DONE rising starts it from reset, a
// PROG pulse stops it. The PE clock reaches running models once per register access, with the
// cycles of the microsecond that access stands for. A model that ends or fails (the stop pin)
// gets no more calls until its PE is reset.
//
// Each instance of a model (and the built-in model of each socket) reaches its socket through a
// handle of its own: the socket's number and a serial. A pin called with the handle of an
// instance that has been destroyed, or whose create refused, finds another handle in the socket
// and does nothing, so a model's late call never acts on what came after it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "board/messages.h"
#include "sim/card.h"
#include "sim/refusal.h"
#include "sim/model_library.h"
#include "sim/trace.h"

namespace sim {
namespace {

// The bank b of PE n in the PE memory window, as the driver maps it.
std::uint32_t* Bank(int n, int b) {
  static constexpr int kFirstBank[3] = {1, 3, 7};  // in 1 MiB steps from the window's start
  return reinterpret_cast<std::uint32_t*>(MappedWindows().peMemory +
                                          (kFirstBank[n] + b) * std::size_t{0x100000});
}

// The host holds the PE memories from its hand-over (all GTS asserted, then clk4_run raised and
// left high) until it gives them back.
bool HostHoldsMemories() {
  const std::uint32_t ctrl = card.clocks.ctrl;
  return (ctrl & mask::clk4_run) && (ctrl & mask::gts_all) == mask::gts_all;
}

// A handle is serial * 4 + the socket's number; serials only grow (past 2^30 on a 32-bit host
// they wrap, a billion instances later). They survive a reset of the card: a handle of a model
// that the reset detached stays dead.
std::uintptr_t nextSerial = 2;
std::uintptr_t current[3] = {4, 5, 6};  // the handle of what the socket holds
std::uintptr_t creating[3] = {};        // the handle of a model being created in it, or 0
sockets::Kept kept;
bool (&stopped)[3] = kept.stopped;  // the running model said stop: no calls until a reset
sockets::Identity identity[3];

std::uintptr_t NewHandle(int n) { return nextSerial++ * 4 + static_cast<std::uintptr_t>(n); }
vudor1_pe* Pe(int n) { return reinterpret_cast<vudor1_pe*>(current[n]); }

// The socket a live handle reaches, or -1 when its instance has gone.
int Live(vudor1_pe* pe) {
  const auto h = reinterpret_cast<std::uintptr_t>(pe);
  const int n = static_cast<int>(h & 3);
  return n < 3 && (h == current[n] || h == creating[n]) ? n : -1;
}

// Stress (sim::Stress): while on, every edge each path a model serves hides its waiting item
// (inStall) and its room (outStall) from the design with probability `stall`, drawn from a
// splitmix64 generator of the path's own seeded by the seed and the path's number. The pins
// answer "nothing there" and "no room" for that edge; the board delivers one edge per clock()
// call so that an edge's answer holds for that edge only.
sockets::StressState& stress = kept.stress;

std::uint64_t NextDraw(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Draws this edge's stalls for the paths socket n's model serves.
void DrawStalls(int n) {
  for (int f = 0; f < 8; ++f) {
    if (card.fifos.path[f].servedBy != n) continue;
    stress.inStall[f] = NextDraw(stress.state[f]) < stress.threshold;
    stress.outStall[f] = NextDraw(stress.state[f]) < stress.threshold;
  }
}

void ClearStalls() {
  for (int f = 0; f < 8; ++f) stress.inStall[f] = stress.outStall[f] = false;
}

// A path the socket's live model serves, or null.
FifoPath* Served(vudor1_pe* pe, int fifo) {
  const int n = Live(pe);
  if (n < 0 || fifo < 0 || fifo > 7 || card.fifos.path[fifo].servedBy != n) return nullptr;
  fifos::HoldEmptyIfDisabled();
  return &card.fifos.path[fifo];
}

int FifoTake(vudor1_pe* pe, int fifo, std::uint64_t* item) {
  FifoPath* p = Served(pe, fifo);
  if (!p || p->toPe.empty() || !item || stress.inStall[fifo]) return 0;
  *item = p->toPe.front();
  p->toPe.pop_front();
  fifos::Refresh(fifo);
  return 1;
}

int FifoPeek(vudor1_pe* pe, int fifo, std::uint64_t* item) {
  const FifoPath* p = Served(pe, fifo);
  if (!p || p->toPe.empty() || !item || stress.inStall[fifo]) return 0;
  *item = p->toPe.front();
  return 1;
}

int FifoPut(vudor1_pe* pe, int fifo, std::uint64_t item) {
  FifoPath* p = Served(pe, fifo);
  if (!p || card.sockets[p->servedBy].gts || p->toHost.size() >= p->depth || stress.outStall[fifo] ||
      !(card.lines.enableStatus & mask::en_fifo)) {
    return 0;
  }
  p->toHost.push_back(item);
  fifos::Refresh(fifo);
  if (trace::active) trace::Item(fifo, item);
  return 1;
}

int FifoWaiting(vudor1_pe* pe, int fifo) {
  const FifoPath* p = Served(pe, fifo);
  return p && !stress.inStall[fifo] ? static_cast<int>(p->toPe.size()) : 0;
}

int FifoRoom(vudor1_pe* pe, int fifo) {
  const FifoPath* p = Served(pe, fifo);
  return p && !stress.outStall[fifo] ? static_cast<int>(p->depth - p->toHost.size()) : 0;
}

std::uint32_t HandshakeIn(vudor1_pe* pe) {
  const int n = Live(pe);
  return n < 0 ? 0 : card.lines.hostHandshake[n] & lines::Enabled(n);
}

void HandshakeOut(vudor1_pe* pe, std::uint32_t value) {
  const int n = Live(pe);
  if (n >= 0) card.sockets[n].handshakeOut = value & mask::hdsk_lines;
}

// The socket of a live handle whose PE may reach word `offset` of bank `bank` now, or -1.
int BankWord(vudor1_pe* pe, int bank, std::uint32_t offset) {
  const int n = Live(pe);
  return n >= 0 && bank >= 0 && bank < kBankCount[n] && offset < kBankWords && !HostHoldsMemories() ? n : -1;
}

int MemRead(vudor1_pe* pe, int bank, std::uint32_t offset, std::uint32_t* word) {
  const int n = BankWord(pe, bank, offset);
  if (!word || n < 0) return 0;
  *word = Bank(n, bank)[offset];
  return 1;
}

int MemWrite(vudor1_pe* pe, int bank, std::uint32_t offset, std::uint32_t word) {
  const int n = BankWord(pe, bank, offset);
  if (n < 0 || card.sockets[n].gts) return 0;
  Bank(n, bank)[offset] = word;
  return 1;
}

void Interrupt(vudor1_pe* pe, std::uint32_t status) {
  const int n = Live(pe);
  if (n < 0 || card.sockets[n].gts) return;
  card.lines.interruptStatus.value.store(status);
  if (trace::active) trace::Interrupt(status);
  SignalInterruptEvent();
}

std::uint64_t TimeNs(vudor1_pe*) { return card.now * 1000; }

int TraceSignal(vudor1_pe* pe, const char* name, int width) {
  const int n = Live(pe);
  return n < 0 ? -1 : trace::DeclareSignal(n, name, width);
}
void TraceValue(vudor1_pe* pe, int id, std::uint64_t value) {
  const int n = Live(pe);
  if (n >= 0) trace::SignalValue(n, id, value);
}

// The model's message, its first line and at most 1000 bytes of it (a model's string need not
// end where it should), with the PE's name. A model being created is reset before it runs.
void Stopped(vudor1_pe* pe, int failed, const char* message) {
  const int n = Live(pe);
  if (n < 0) return;
  const char* text = message ? message : "no reason given";
  int length = 0;
  while (length < 1000 && text[length] && text[length] != '\n') ++length;
  if (failed) {
    PrintErr("X%d model failed: %.*s\n", n, length, text);
  } else {
    Print("X%d model finished: %.*s\n", n, length, text);
  }
  if (reinterpret_cast<std::uintptr_t>(pe) == current[n]) stopped[n] = true;
}

constexpr vudor1_pe_pins Pins(std::uint32_t abi) {
  return {abi,     FifoTake, FifoPeek,  FifoPut, FifoWaiting, FifoRoom,   HandshakeIn, HandshakeOut,
          MemRead, MemWrite, Interrupt, TimeNs,  TraceSignal, TraceValue, Stopped};
}
// The pins of each version, by the abi a model checks for; a pin a model of version 1 does not
// know is there all the same.
const vudor1_pe_pins kPinsOf[VUDOR1_PE_MODEL_ABI] = {Pins(1), Pins(2), Pins(3)};
const vudor1_pe_pins& kPins = kPinsOf[VUDOR1_PE_MODEL_ABI - 1];

// The attached models' tables, each as long as the latest version's: what an earlier version's
// table lacks is null. Outside the card, which refers to them.
vudor1_pe_model tables[3];

bool GsrOf(int n) { return (card.clocks.ctrl & (mask::gsr_x0 << n)) != 0; }
bool GtsOf(int n) { return (card.clocks.ctrl & (mask::gts_x0 << n)) != 0; }

// Resets the running model of socket n and tells it the lines, unless the reset stopped it.
void ResetModel(int n) {
  Socket& s = card.sockets[n];
  stopped[n] = false;
  s.model->reset(s.self);
  if (s.model->lines && !stopped[n]) s.model->lines(s.self, s.gsr, s.gts);
}

void Start(int n) {
  Socket& s = card.sockets[n];
  if (!s.model || s.running) return;
  s.running = true;
  ++card.modelsRunning;
  s.gsr = GsrOf(n);
  s.gts = GtsOf(n);
  ResetModel(n);
}

void Stop(int n) {
  Socket& s = card.sockets[n];
  if (!s.running) return;
  s.running = false;
  --card.modelsRunning;
  s.handshakeOut = 0;
}

}  // namespace

namespace sockets {

void Tick() {
  const std::uint64_t cycles = clocks::CyclesThisTick();
  if (!cycles) return;
  for (int n = 0; n < 3; ++n) {
    Socket& s = card.sockets[n];
    if (!(s.running && !s.gsr && !stopped[n])) continue;
    if (!stress.on) {
      s.model->clock(s.self, cycles);
      continue;
    }
    // Each edge is a batch of its own, at its place in the step (edgesAfterBatch).
    for (std::uint64_t i = 0; i < cycles && s.running && !s.gsr && !stopped[n]; ++i) {
      DrawStalls(n);
      edgesAfterBatch = cycles - 1 - i;
      s.model->clock(s.self, 1);
    }
    edgesAfterBatch = 0;
    ClearStalls();
  }
  if (trace::active) trace::Changed();  // also inside a conf_data write, which is not sampled
}

void Configured(int pe) {
  Start(pe);
  if (trace::active) trace::Changed();  // DONE rose in a conf_data write
}

void Unconfigured(int pe) { Stop(pe); }

void LinesChanged() {
  for (int n = 0; n < 3; ++n) {
    Socket& s = card.sockets[n];
    if (!s.running) continue;
    const bool gsr = GsrOf(n), gts = GtsOf(n);
    if (gsr == s.gsr && gts == s.gts) continue;
    const bool resetNow = gsr && !s.gsr;
    s.gsr = gsr;
    s.gts = gts;
    if (resetNow) {
      ResetModel(n);
    } else if (s.model->lines && !stopped[n]) {
      s.model->lines(s.self, gsr, gts);
    }
  }
}

std::uint64_t edgesAfterBatch = 0;

void Tracing(bool on) {
  for (int n = 0; n < 3; ++n) {
    const Socket& s = card.sockets[n];
    if (s.model && s.model->tracing) s.model->tracing(s.self, on);
  }
}

void DetachAll() {
  for (int n = 0; n < 3; ++n) DetachModel(n);
  Stress(0, 0.0);  // power-up: no stress
}

Kept& KeptState() { return kept; }
const Identity& IdentityOf(int pe) { return identity[pe]; }

}  // namespace sockets

namespace {

// The queues of the paths a model serves, made before anything of the socket changes.
struct Queues {
  ItemQueue toPe, toHost;
};

bool Attach(int pe, const vudor1_pe_model* model, const std::string& args, std::string& error) {
  if (pe < 0 || pe > 2) return Refuse(error, "a PE numbered %d does not exist", pe);
  if (!model) return Refuse(error, "PE %d: no model given", pe);
  if (model->abi < 1 || model->abi > VUDOR1_PE_MODEL_ABI) {
    return Refuse(error, "PE %d: the model is of boundary version %u; this board speaks version %d",
                  pe, static_cast<unsigned>(model->abi), VUDOR1_PE_MODEL_ABI);
  }
  if (!model->create || !model->destroy || !model->reset || !model->clock) {
    return Refuse(error, "PE %d: the model's table lacks create, destroy, reset or clock", pe);
  }
  if (model->fifos > 0xFF) return Refuse(error, "PE %d: the model serves FIFO paths that do not exist", pe);
  if (model->fifos && model->fifo_depth < 16) {
    return Refuse(error, "PE %d: the model's FIFO depth is below 16 items", pe);
  }
  if (model->fifos && model->fifo_depth > VUDOR1_PE_MODEL_MAX_FIFO_DEPTH) {
    return Refuse(error, "PE %d: the model's FIFO depth of %u items is above the most, %u", pe,
                  static_cast<unsigned>(model->fifo_depth), static_cast<unsigned>(VUDOR1_PE_MODEL_MAX_FIFO_DEPTH));
  }
  static const char* const kPath[8] = {"A0", "A1", "A2", "A3", "B0", "B1", "B2", "B3"};
  for (int f = 0; f < 8; ++f) {
    const int owner = card.fifos.path[f].servedBy;
    if ((model->fifos >> f & 1) && owner >= 0 && owner != pe) {
      return Refuse(error, "PE %d: the model wants FIFO path %s, which the model of PE %d serves", pe,
                    kPath[f], owner);
    }
  }
  std::vector<Queues> queues;
  try {
    for (int f = 0; f < 8; ++f) {
      if (model->fifos >> f & 1) queues.push_back({ItemQueue(model->fifo_depth), ItemQueue(model->fifo_depth)});
    }
  } catch (const std::bad_alloc&) {
    return Refuse(error, "PE %d: no memory for the model's FIFO queues of %u items", pe,
                  static_cast<unsigned>(model->fifo_depth));
  }

  char message[256] = "";
  trace::Creating(pe);
  creating[pe] = NewHandle(pe);
  void* self = model->create(reinterpret_cast<vudor1_pe*>(creating[pe]), &kPinsOf[model->abi - 1], args.c_str(),
                             message, sizeof message);
  const std::uintptr_t handle = creating[pe];
  creating[pe] = 0;
  if (!self) {
    trace::Created(pe, false);
    message[sizeof message - 1] = 0;
    return Refuse(error, "PE %d: the model refused to start: %s", pe, message[0] ? message : "no reason given");
  }

  // The model is in. Below, only the loop-back's one-item queues and the trace's bookkeeping
  // allocate, and the trace keeps a failure of its own to itself.
  DetachModel(pe);
  Socket& s = card.sockets[pe];
  tables[pe] = vudor1_pe_model{};
  std::memcpy(&tables[pe], model, VUDOR1_PE_MODEL_TABLE_SIZE(model->abi));
  s.model = &tables[pe];
  s.self = self;
  identity[pe] = {model->name ? model->name : "", "", args};
  current[pe] = handle;
  Queues* next = queues.data();
  for (int f = 0; f < 8; ++f) {
    if (!(model->fifos >> f & 1)) continue;
    FifoPath& p = card.fifos.path[f];
    p.servedBy = pe;
    p.depth = model->fifo_depth;
    p.toPe = std::move(next->toPe);
    p.toHost = std::move(next->toHost);
    ++next;
    p.firstWritten = p.firstRead = false;
    fifos::Refresh(f);
  }
  trace::Created(pe, true);
  if (s.model->tracing) s.model->tracing(self, trace::active);
  // A PE that already holds a configuration starts its new model at once.
  if (card.configuration.pe[pe].done) Start(pe);
  if (trace::active) trace::Changed();
  return true;
}

// Runs an attach: an allocation that fails on its way is a refusal like the others, and
// leaves the socket as it was.
template <class F>
bool Guarded(int pe, std::string& error, F&& attach) {
  try {
    return attach();
  } catch (const std::bad_alloc&) {
    try {
      Refuse(error, "PE %d: not enough memory to attach the model", pe);
    } catch (const std::bad_alloc&) {
      error.clear();
    }
    return false;
  }
}

}  // namespace

bool AttachModel(int pe, const vudor1_pe_model* model, const std::string& args, std::string& error) {
  return Guarded(pe, error, [&] { return Attach(pe, model, args, error); });
}

void DetachModel(int pe) {
  if (pe < 0 || pe > 2) return;
  Socket& s = card.sockets[pe];
  if (!s.model) return;
  Stop(pe);
  current[pe] = NewHandle(pe);  // the built-in's: the instance's pins do nothing from now on
  s.model->destroy(s.self);
  for (int f = 0; f < 8; ++f) {
    FifoPath& p = card.fifos.path[f];
    if (p.servedBy != pe) continue;
    const std::uint32_t tag = p.tag;
    p = FifoPath{};  // back to the loop-back, empty
    p.tag = tag;
    fifos::Refresh(f);
  }
  trace::Detached(pe);
  CloseModelLibrary(s.library);
  s = Socket{};
  identity[pe] = sockets::Identity{};
  if (trace::active) trace::Changed();
}

bool AttachModelFile(int pe, const std::string& path, const std::string& args, std::string& error) {
  if (pe < 0 || pe > 2) return Refuse(error, "a PE numbered %d does not exist", pe);
  void* library = nullptr;
  const vudor1_pe_model* model = nullptr;
  if (!Guarded(pe, error, [&] { return (model = OpenModelLibrary(path, library, error)) != nullptr; })) return false;
  if (!AttachModel(pe, model, args, error)) {
    CloseModelLibrary(library);
    return false;
  }
  card.sockets[pe].library = library;
  identity[pe].file = path;
  return true;
}

ModelState ModelStateOf(int pe) {
  if (pe < 0 || pe > 2 || !card.sockets[pe].model) return ModelState::kNone;
  if (!card.sockets[pe].running) return ModelState::kWaiting;
  return stopped[pe] ? ModelState::kStopped : ModelState::kRunning;
}

bool Stress(std::uint64_t seed, double stall) {
  if (!(stall >= 0.0 && stall < 1.0)) return false;
  stress = sockets::StressState{};
  if (seed == 0 && stall == 0.0) return true;
  stress.on = true;
  stress.seed = seed;
  stress.stall = stall;
  stress.threshold = static_cast<std::uint64_t>(std::ldexp(stall, 64));
  for (int f = 0; f < 8; ++f) stress.state[f] = seed ^ (0xD1B54A32D192ED03ull * static_cast<std::uint64_t>(f + 1));
  return true;
}

bool StressInForce(std::uint64_t& seed, double& stall) {
  seed = stress.seed;
  stall = stress.stall;
  return stress.on;
}

std::string StressText() {
  if (!stress.on) return "stress: off";
  char stall[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(stall, sizeof stall, "%.*g", digits, stress.stall);
    if (std::strtod(stall, nullptr) == stress.stall) break;
  }
  return "stress: seed " + std::to_string(static_cast<std::int64_t>(stress.seed)) + ", stall " + stall;
}

// The built-in model's one output: what the user sets it to drive, through the same pin an
// attached model drives the lines with.
void SetPeHandshake(int pe, std::uint32_t value) {
  if (pe >= 0 && pe < 3) kPins.handshake_out(Pe(pe), value);
  if (trace::active) trace::Changed();
}

}  // namespace sim
