// The simulated card's whole state: one struct per block inside one Card, with the card's own
// register map beside it. The blocks' files act on `card`; the register window's accesses
// arrive in card.cpp, which routes them by word index.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/include/vudor1_pe_model.h"
#include "sim/sim_board.h"

namespace sim {

// ---- the register map, as the card decodes it ----

namespace word {
constexpr int enable_status = 0, delay = 1, revision0 = 2, revision1 = 3;
constexpr int conf_prog = 4, conf_data = 5, conf_done = 6;
constexpr int rb_trig = 8, rb_start = 9, rb_end = 10;
constexpr int ee_start = 12, ee_clock = 13, ee_data = 14, ee_prog = 15;
constexpr int hdsk_en = 16, hdsk_x0 = 17;  // hdsk_x1 18, hdsk_x2 19
constexpr int xn_ctrl_reg = 20, clock_count = 21, clock_synth = 22, pci_counter = 23;
constexpr int interrupt_status = 28, pal_revision = 30, fifo_status = 31;
constexpr int fifo0 = 32;  // FIFO n: 32 + 4n its data's second word, + 1 the first, + 2 its tag
}  // namespace word

namespace mask {
constexpr std::uint32_t en_fifo = 0x40, en_readback = 0x100;
constexpr std::uint32_t clk1_run = 0x1, clk2_run = 0x2, free_run = 0x4, clk4_run = 0x8;
constexpr std::uint32_t step_busy = 0x100;
constexpr std::uint32_t gsr_x0 = 0x10000, gts_x0 = 0x80000;  // X1, X2: shifted left by 1, 2
constexpr std::uint32_t gts_all = 0x380000;
constexpr std::uint32_t rb_busy = 0x8;
constexpr std::uint32_t hdsk_lines = 0x3, fifo_tag = 0xF, rb_address = 0x3FFFF;
}  // namespace mask

constexpr std::uint32_t kPartBits[3] = {1924992, 3373448, 3373448};
constexpr int kBankCount[3] = {2, 4, 4};
constexpr std::uint32_t kBankWords = 0x40000;

// A word the interrupt thread may read while the driving thread writes it; copied like a plain
// word, so that the card stays one assignable struct.
struct SharedWord {
  std::atomic<std::uint32_t> value{0};
  SharedWord() = default;
  SharedWord(const SharedWord& o) : value(o.value.load()) {}
  SharedWord& operator=(const SharedWord& o) {
    value.store(o.value.load());
    return *this;
  }
};

// ---- the blocks ----

struct Lines {  // enable_status, revisions, handshake lines, the interrupt status
  std::uint32_t enableStatus = 0;
  std::uint32_t revision0, revision1;
  std::uint32_t hdskEn = 0;
  std::uint32_t hostHandshake[3] = {};  // hdsk_x0 to hdsk_x2 as the host wrote them
  SharedWord interruptStatus;
  Lines();
};

struct Clocks {  // xn_ctrl_reg, clock_count, the synthesizer behind clock_synth
  std::uint32_t ctrl = 0, count = 0, synthLine = 0;
  std::uint64_t stepEnd = 0;        // virtual time at which the running step ends
  std::uint64_t stepLeft = 0;       // its cycles not yet delivered to the PE models
  std::uint64_t cyclesStepped = 0;  // cycles of every counted step since power-up
  // The synthesizer's shift history (the latest bit in bit 0) and what it was last programmed to.
  std::uint64_t history = 0;
  unsigned bitsSeen = 0;
  double mhz = 0.0;  // 0 before the first complete programming
  // The PE clock in cycles per microsecond as a fraction, and the fraction's carry.
  std::uint64_t rateNumerator = 1, rateDenominator = 1, rateCarry = 0;
};

struct PeConfiguration {
  bool prog = false;  // PROG held asserted
  bool headerOk = true;
  bool done = false;
  std::uint32_t received = 0;
  std::uint32_t lengthCount = 0;
  std::vector<std::uint8_t> bits;  // configuration bits after the header, packed LSB first
  std::uint32_t stored = 0;
  Done force = Done::kNormal;
};

struct Configuration {  // conf_prog, conf_data, conf_done, the readback engine
  std::uint32_t progWord = 0, dataWord = 0;
  PeConfiguration pe[3];
  std::uint32_t configuring = 0;  // PEs receiving a stream since their PROG pulse (PeMask bits)
  std::uint32_t rbTrig = 0, rbStart = 0, rbEnd = 0;
  std::uint64_t readbackEnd = 0;
  int readbackPe = -1;
};

// A queue of FIFO items in a ring of fixed capacity; the caller checks for room and items.
class ItemQueue {
 public:
  ItemQueue() : ItemQueue(1) {}
  explicit ItemQueue(std::uint32_t capacity) : ring_(capacity), capacity_(capacity) {}
  bool empty() const { return count_ == 0; }
  std::uint32_t size() const { return count_; }
  std::uint32_t capacity() const { return capacity_; }
  std::uint64_t front() const { return ring_[head_]; }
  // The k-th oldest item (k below size()).
  std::uint64_t at(std::uint32_t k) const {
    std::uint32_t i = head_ + k;
    if (i >= capacity_) i -= capacity_;
    return ring_[i];
  }
  void push_back(std::uint64_t item) {
    std::uint32_t at = head_ + count_++;
    if (at >= capacity_) at -= capacity_;
    ring_[at] = item;
  }
  void pop_front() {
    if (++head_ == capacity_) head_ = 0;
    --count_;
  }
  void clear() { head_ = count_ = 0; }

 private:
  std::vector<std::uint64_t> ring_;
  std::uint32_t capacity_;
  std::uint32_t head_ = 0, count_ = 0;
};

struct FifoPath {
  int servedBy = -1;  // the socket whose model serves it; -1: the one-item loop-back
  std::uint32_t depth = 1;
  ItemQueue toPe, toHost;  // a loop-back path keeps its item in toHost
  bool firstWritten = false;  // word 0 of the next item has arrived
  std::uint32_t pendingFirst = 0;
  bool firstRead = false;  // word 0 of the oldest item has been read
  std::uint32_t tag = 0;
};

struct Fifos {
  FifoPath path[8];
  std::uint32_t status = 0x11111111;  // fifo_status as the paths stand: kept by fifos::Refresh
};

struct Eeprom {  // ee_start, ee_clock, ee_data, ee_prog, pal_revision
  std::uint32_t start = 0, clock = 0, data = 0, prog = 0;
  std::uint32_t word = 0;  // what it holds; kept across power-up
  int nextBit = 0;         // bits shifted out since the select line rose
  std::uint32_t dataLine = 0;
};

struct Memories {  // the windows, mapped once per process where 32-bit addresses reach them
  std::uint32_t* registers = nullptr;
  std::uint8_t* ifMemory = nullptr;
  std::uint8_t* peMemory = nullptr;
};

struct Driver {  // the device, its handles and answers
  std::set<platform::Handle> handles;  // kept across power-up: the process still holds them
  std::uintptr_t nextHandle = 0x5D000000;
  platform::Handle exclusiveOwner = nullptr;
  bool cardPresent = true;
  bool injectOpenStatus = false;
  std::int32_t injectedOpenStatus = 0;
  bool failNextOpenRequest = false;
  std::uint32_t failNextOpenRequestError = 0;
  bool failNextClose = false;
  std::uint32_t failNextCloseError = 0;
  bool refuseInterruptRequest = false;
  // The event the interrupt request handed over and the handle that handed it; forgotten when
  // that handle closes (on Windows a closed handle's value is reused).
  platform::Handle interruptEvent = nullptr;
  platform::Handle interruptEventOwner = nullptr;
};

// A PE's socket: the model in it (the built-in one when none is attached) and its outputs.
struct Socket {
  const vudor1_pe_model* model = nullptr;  // null: the built-in behaviour
  void* self = nullptr;
  void* library = nullptr;  // the shared object it came from, if any
  bool running = false;     // the PE holds a configuration and the model is started
  bool gsr = false, gts = false;
  std::uint32_t handshakeOut = 0;  // what the PE drives
};

struct Recorder {
  bool on = false;
  std::vector<Access> accesses;
};

struct Card {
  // Virtual time, one tick (1 us of board time) per register access, and the accesses counted.
  // Reads of word 28, the interrupt status, neither tick nor count, and are not recorded: the
  // interrupt service thread makes them beside the thread that drives the board, so they must
  // leave the card's time and state to that thread.
  std::uint64_t now = 0;
  std::uint64_t accesses = 0;
  int modelsRunning = 0;       // sockets whose attached model runs
  Recorder recorder;
  Lines lines;
  Clocks clocks;
  Configuration configuration;
  Fifos fifos;
  Eeprom eeprom;
  Memories memories;
  Driver driver;
  Socket sockets[3];
  std::uint32_t otherWords[64] = {};  // words no block decodes: they hold what is written
};

extern Card card;

// ---- what the blocks offer each other and the dispatch ----

// The windows, mapped at the first call.
const Memories& MappedWindows();

namespace clocks {
std::uint32_t ReadCtrl();
void WriteCtrl(std::uint32_t value);
void WriteCount(std::uint32_t value);
void ShiftSynthesizer(std::uint32_t value);
// The cycles of the PE clock in the microsecond that just passed, for the models.
std::uint64_t CyclesThisTick();
// The clock's modes in xn_ctrl_reg: counting a step's cycles, or running free.
inline bool Counting(std::uint32_t ctrl) {
  return (ctrl & mask::clk2_run) && (ctrl & mask::clk1_run) && !(ctrl & mask::free_run);
}
inline bool FreeRunning(std::uint32_t ctrl) { return (ctrl & mask::clk1_run) && (ctrl & mask::free_run); }
// False when CyclesThisTick would give 0 and change nothing: no step is being delivered and the
// clock does not run free. Every register access asks, so that an idle clock costs it a test.
inline bool MayDeliverCycles() {
  return card.clocks.stepLeft != 0 || FreeRunning(card.clocks.ctrl);
}
}  // namespace clocks

namespace configuration {
void WriteProg(std::uint32_t value);
void ShiftData(std::uint32_t value);  // a conf_data write: one bit into every configuring PE
std::uint32_t DoneBits();
std::uint32_t ReadTrigger();
void WriteTrigger(std::uint32_t value);
}  // namespace configuration

namespace fifos {
std::uint32_t Status();
// The data port of path fifo: its first word (33 + 4n), then its second (32 + 4n).
std::uint32_t ReadFirst(int fifo);
std::uint32_t ReadSecond(int fifo);
void WriteFirst(int fifo, std::uint32_t value);
void WriteSecond(int fifo, std::uint32_t value);
// Empties every path; HoldEmptyIfDisabled does while en_fifo is low.
void EmptyEveryPath();
inline void HoldEmptyIfDisabled() {
  if (!(card.lines.enableStatus & mask::en_fifo)) EmptyEveryPath();
}
// What a path's full and empty flags say to the host.
bool Full(const FifoPath& p);
bool Empty(const FifoPath& p);
// Brings fifo_status up to date after path n changed.
void Refresh(int n);
}  // namespace fifos

namespace eeprom {
void Write(int index, std::uint32_t value);
}  // namespace eeprom

namespace lines {
std::uint32_t Enabled(int pe);    // PE pe's lines the host drives (enabled in hdsk_en)
std::uint32_t Handshake(int pe);  // what the host reads on PE pe's lines
}  // namespace lines

namespace sockets {
// The models' clock for the microsecond that just passed (only while a model runs).
void Tick();
// DONE of PE pe rose / PE pe lost its configuration (a PROG pulse).
void Configured(int pe);
void Unconfigured(int pe);
// GSR and GTS as xn_ctrl_reg now holds them.
void LinesChanged();
// While stress clocks the models one edge at a time: the edges of the access after the one being
// clocked, which a model's questions about its batch's place in the step ("#edge", "#drawn")
// count as not yet delivered; 0 otherwise.
extern std::uint64_t edgesAfterBatch;
// The board's trace starts (before its first values are taken) or has ended: the models that
// ask are told.
void Tracing(bool on);
// Detaches every model.
void DetachAll();

// What the sockets keep beside the card, for snapshots: each socket's stop (its running model
// said stop) and the stress in force with its generators (sim::Stress).
struct StressState {
  bool on = false;
  std::uint64_t seed = 0;
  double stall = 0.0;
  std::uint64_t threshold = 0;  // a draw below it stalls
  std::uint64_t state[8] = {};
  bool inStall[8] = {};
  bool outStall[8] = {};
};
struct Kept {
  bool stopped[3] = {};
  StressState stress;
};
Kept& KeptState();

// Who the model in socket n is: its table's name, the file it came from (empty for a table of
// the program's own) and its args; all empty for the built-in model.
struct Identity {
  std::string name, file, args;
  bool operator==(const Identity& o) const { return name == o.name && file == o.file && args == o.args; }
};
const Identity& IdentityOf(int pe);
}  // namespace sockets

// Signals the event the interrupt request handed over, if any.
bool SignalInterruptEvent();

}  // namespace sim
