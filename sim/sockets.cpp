// The PE sockets: the model in each PE, the pins it reaches the card through, and when it runs.
//
// A socket without an attached model holds the built-in one, which drives the handshake lines
// with what SetPeHandshake gives it and serves no FIFO path (those keep the loop-back). An
// attached model runs while its PE holds a configuration: DONE rising starts it from reset, a
// PROG pulse stops it. The PE clock reaches running models once per register access, with the
// cycles of the microsecond that access stands for.
#include <cstdio>
#include <cstring>

#include "sim/card.h"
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

vudor1_pe* Pe(int n) { return reinterpret_cast<vudor1_pe*>(&card.sockets[n]); }
int Index(vudor1_pe* pe) { return static_cast<int>(reinterpret_cast<Socket*>(pe) - card.sockets); }
Socket& Of(vudor1_pe* pe) { return *reinterpret_cast<Socket*>(pe); }

// A path the socket's model serves, or null.
FifoPath* Served(vudor1_pe* pe, int fifo) {
  if (fifo < 0 || fifo > 7 || card.fifos.path[fifo].servedBy != Index(pe)) return nullptr;
  fifos::HoldEmptyIfDisabled();
  return &card.fifos.path[fifo];
}

int FifoTake(vudor1_pe* pe, int fifo, std::uint64_t* item) {
  FifoPath* p = Served(pe, fifo);
  if (!p || p->toPe.empty() || !item) return 0;
  *item = p->toPe.front();
  p->toPe.pop_front();
  fifos::Refresh(fifo);
  return 1;
}

int FifoPeek(vudor1_pe* pe, int fifo, std::uint64_t* item) {
  const FifoPath* p = Served(pe, fifo);
  if (!p || p->toPe.empty() || !item) return 0;
  *item = p->toPe.front();
  return 1;
}

int FifoPut(vudor1_pe* pe, int fifo, std::uint64_t item) {
  FifoPath* p = Served(pe, fifo);
  if (!p || Of(pe).gts || p->toHost.size() >= p->depth ||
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
  return p ? static_cast<int>(p->toPe.size()) : 0;
}

int FifoRoom(vudor1_pe* pe, int fifo) {
  const FifoPath* p = Served(pe, fifo);
  return p ? static_cast<int>(p->depth - p->toHost.size()) : 0;
}

std::uint32_t HandshakeIn(vudor1_pe* pe) {
  const int n = Index(pe);
  return card.lines.hostHandshake[n] & lines::Enabled(n);
}

void HandshakeOut(vudor1_pe* pe, std::uint32_t value) { Of(pe).handshakeOut = value & mask::hdsk_lines; }

bool BankWord(vudor1_pe* pe, int bank, std::uint32_t offset) {
  return bank >= 0 && bank < kBankCount[Index(pe)] && offset < kBankWords && !HostHoldsMemories();
}

int MemRead(vudor1_pe* pe, int bank, std::uint32_t offset, std::uint32_t* word) {
  if (!word || !BankWord(pe, bank, offset)) return 0;
  *word = Bank(Index(pe), bank)[offset];
  return 1;
}

int MemWrite(vudor1_pe* pe, int bank, std::uint32_t offset, std::uint32_t word) {
  if (!BankWord(pe, bank, offset) || Of(pe).gts) return 0;
  Bank(Index(pe), bank)[offset] = word;
  return 1;
}

void Interrupt(vudor1_pe* pe, std::uint32_t status) {
  if (Of(pe).gts) return;
  card.lines.interruptStatus.value.store(status);
  if (trace::active) trace::Interrupt(status);
  SignalInterruptEvent();
}

std::uint64_t TimeNs(vudor1_pe*) { return card.now * 1000; }

int TraceSignal(vudor1_pe* pe, const char* name, int width) { return trace::DeclareSignal(Index(pe), name, width); }
void TraceValue(vudor1_pe* pe, int id, std::uint64_t value) { trace::SignalValue(Index(pe), id, value); }

const vudor1_pe_pins kPins = {VUDOR1_PE_MODEL_ABI, FifoTake,     FifoPeek, FifoPut,  FifoWaiting,
                              FifoRoom,            HandshakeIn,  HandshakeOut, MemRead, MemWrite,
                              Interrupt,           TimeNs,       TraceSignal,  TraceValue};

bool GsrOf(int n) { return (card.clocks.ctrl & (mask::gsr_x0 << n)) != 0; }
bool GtsOf(int n) { return (card.clocks.ctrl & (mask::gts_x0 << n)) != 0; }

void Start(int n) {
  Socket& s = card.sockets[n];
  if (!s.model || s.running) return;
  s.running = true;
  ++card.modelsRunning;
  s.gsr = GsrOf(n);
  s.gts = GtsOf(n);
  s.model->reset(s.self);
  if (s.model->lines) s.model->lines(s.self, s.gsr, s.gts);
}

void Stop(int n) {
  Socket& s = card.sockets[n];
  if (!s.running) return;
  s.running = false;
  --card.modelsRunning;
  s.handshakeOut = 0;
}

template <class... Args>
bool Refuse(std::string& error, const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  error = text;
  return false;
}

}  // namespace

namespace sockets {

void Tick() {
  const std::uint64_t cycles = clocks::CyclesThisTick();
  if (!cycles) return;
  for (Socket& s : card.sockets) {
    if (s.running && !s.gsr) s.model->clock(s.self, cycles);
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
    if (resetNow) s.model->reset(s.self);
    if (s.model->lines) s.model->lines(s.self, gsr, gts);
  }
}

void DetachAll() {
  for (int n = 0; n < 3; ++n) DetachModel(n);
}

}  // namespace sockets

bool AttachModel(int pe, const vudor1_pe_model* model, const std::string& args, std::string& error) {
  if (pe < 0 || pe > 2) return Refuse(error, "a PE numbered %d does not exist", pe);
  if (!model) return Refuse(error, "PE %d: no model given", pe);
  if (model->abi != VUDOR1_PE_MODEL_ABI) {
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
  static const char* const kPath[8] = {"A0", "A1", "A2", "A3", "B0", "B1", "B2", "B3"};
  for (int f = 0; f < 8; ++f) {
    const int owner = card.fifos.path[f].servedBy;
    if ((model->fifos >> f & 1) && owner >= 0 && owner != pe) {
      return Refuse(error, "PE %d: the model wants FIFO path %s, which the model of PE %d serves", pe,
                    kPath[f], owner);
    }
  }
  char message[256] = "";
  trace::Creating(pe);
  void* self = model->create(Pe(pe), &kPins, args.c_str(), message, sizeof message);
  if (!self) {
    trace::Created(pe, false);
    message[sizeof message - 1] = 0;
    return Refuse(error, "PE %d: the model refused to start: %s", pe, message[0] ? message : "no reason given");
  }

  DetachModel(pe);
  Socket& s = card.sockets[pe];
  s.model = model;
  s.self = self;
  for (int f = 0; f < 8; ++f) {
    if (!(model->fifos >> f & 1)) continue;
    FifoPath& p = card.fifos.path[f];
    p.servedBy = pe;
    p.depth = model->fifo_depth;
    p.toPe = ItemQueue(p.depth);
    p.toHost = ItemQueue(p.depth);
    p.firstWritten = p.firstRead = false;
    fifos::Refresh(f);
  }
  trace::Created(pe, true);
  // A PE that already holds a configuration starts its new model at once.
  if (card.configuration.pe[pe].done) Start(pe);
  if (trace::active) trace::Changed();
  return true;
}

void DetachModel(int pe) {
  if (pe < 0 || pe > 2) return;
  Socket& s = card.sockets[pe];
  if (!s.model) return;
  Stop(pe);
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
  if (trace::active) trace::Changed();
}

bool AttachModelFile(int pe, const std::string& path, const std::string& args, std::string& error) {
  if (pe < 0 || pe > 2) return Refuse(error, "a PE numbered %d does not exist", pe);
  void* library = nullptr;
  const vudor1_pe_model* model = OpenModelLibrary(path, library, error);
  if (!model) return false;
  if (!AttachModel(pe, model, args, error)) {
    CloseModelLibrary(library);
    return false;
  }
  card.sockets[pe].library = library;
  return true;
}

// The built-in model's one output: what the user sets it to drive, through the same pin an
// attached model drives the lines with.
void SetPeHandshake(int pe, std::uint32_t value) {
  if (pe >= 0 && pe < 3) kPins.handshake_out(Pe(pe), value);
  if (trace::active) trace::Changed();
}

}  // namespace sim
