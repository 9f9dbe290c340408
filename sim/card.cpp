// The card and its register window: every register access of the library arrives here. It
// advances virtual time (and with it the PE models' clock), is recorded when a test asks, and
// acts on the block that owns the word; unmapped words hold what is written.
#include <cstring>

#include "platform/bus.h"
#include "sim/card.h"
#include "sim/trace.h"

namespace sim {

Card card;

namespace {

std::uint32_t Read(int index) {
  switch (index) {
    case word::enable_status: return card.lines.enableStatus;
    case word::delay: return 0;  // carries nothing
    case word::revision0: return card.lines.revision0;
    case word::revision1: return card.lines.revision1;
    case word::conf_prog: return card.configuration.progWord;
    case word::conf_data: return card.configuration.dataWord;
    case word::conf_done: return configuration::DoneBits();
    case word::rb_trig: return configuration::ReadTrigger();
    case word::rb_start: return card.configuration.rbStart;
    case word::rb_end: return card.configuration.rbEnd;
    case word::ee_start: return card.eeprom.start;
    case word::ee_clock: return card.eeprom.clock;
    case word::ee_data: return card.eeprom.data;
    case word::ee_prog: return card.eeprom.prog;
    case word::hdsk_en: return card.lines.hdskEn & 0x3F;
    case word::hdsk_x0: case word::hdsk_x0 + 1: case word::hdsk_x0 + 2:
      return lines::Handshake(index - word::hdsk_x0);
    case word::xn_ctrl_reg: return clocks::ReadCtrl();
    case word::clock_count: return card.clocks.count;
    case word::clock_synth: return card.clocks.synthLine;
    case word::pci_counter: return static_cast<std::uint32_t>(card.now);  // free-running bus cycles
    case word::interrupt_status: return card.lines.interruptStatus.value.load();
    case word::pal_revision: return card.eeprom.dataLine;
    case word::fifo_status: return fifos::Status();
    default: break;
  }
  if (index > word::fifo_status && index < kRegisterWords) {
    const int n = (index - word::fifo0) / 4;
    switch ((index - word::fifo0) % 4) {
      case 0: return fifos::ReadSecond(n);
      case 1: return fifos::ReadFirst(n);
      case 2: fifos::HoldEmptyIfDisabled(); return card.fifos.path[n].tag;
      default: return 0xFFFFFFFFu;
    }
  }
  return index >= 0 && index < kRegisterWords ? card.otherWords[index] : 0xFFFFFFFFu;
}

void Write(int index, std::uint32_t value) {
  switch (index) {
    case word::enable_status:
      card.lines.enableStatus = value;
      fifos::HoldEmptyIfDisabled();  // en_fifo low empties every path at once
      return;
    case word::delay: case word::revision0: case word::revision1: case word::conf_done:
    case word::pci_counter: case word::interrupt_status: case word::pal_revision:
    case word::fifo_status:
      return;  // read only
    case word::conf_prog: configuration::WriteProg(value); return;
    case word::conf_data: configuration::ShiftData(value); return;
    case word::rb_trig: configuration::WriteTrigger(value); return;
    case word::rb_start: card.configuration.rbStart = value; return;
    case word::rb_end: card.configuration.rbEnd = value; return;
    case word::ee_start: case word::ee_clock: case word::ee_data: case word::ee_prog:
      eeprom::Write(index, value);
      return;
    case word::hdsk_en: card.lines.hdskEn = value; return;
    case word::hdsk_x0: case word::hdsk_x0 + 1: case word::hdsk_x0 + 2:
      card.lines.hostHandshake[index - word::hdsk_x0] = value & mask::hdsk_lines;
      return;
    case word::xn_ctrl_reg: clocks::WriteCtrl(value); return;
    case word::clock_count: clocks::WriteCount(value); return;
    case word::clock_synth: clocks::ShiftSynthesizer(value); return;
    default: break;
  }
  if (index > word::fifo_status && index < kRegisterWords) {
    const int n = (index - word::fifo0) / 4;
    switch ((index - word::fifo0) % 4) {
      case 0: fifos::WriteSecond(n, value); return;
      case 1: fifos::WriteFirst(n, value); return;
      case 2: fifos::HoldEmptyIfDisabled(); card.fifos.path[n].tag = value & mask::fifo_tag; return;
      default: return;
    }
  }
  if (index >= 0 && index < kRegisterWords) card.otherWords[index] = value;
}

// The stored word behind register i, for PokeRegister: what the block keeps and reads back.
std::uint32_t* StoredWord(int i) {
  switch (i) {
    case word::enable_status: return &card.lines.enableStatus;
    case word::conf_prog: return &card.configuration.progWord;
    case word::conf_data: return &card.configuration.dataWord;
    case word::rb_trig: return &card.configuration.rbTrig;
    case word::rb_start: return &card.configuration.rbStart;
    case word::rb_end: return &card.configuration.rbEnd;
    case word::ee_start: return &card.eeprom.start;
    case word::ee_clock: return &card.eeprom.clock;
    case word::ee_data: return &card.eeprom.data;
    case word::ee_prog: return &card.eeprom.prog;
    case word::hdsk_en: return &card.lines.hdskEn;
    case word::hdsk_x0: case word::hdsk_x0 + 1: case word::hdsk_x0 + 2:
      return &card.lines.hostHandshake[i - word::hdsk_x0];
    case word::xn_ctrl_reg: return &card.clocks.ctrl;
    case word::clock_count: return &card.clocks.count;
    case word::clock_synth: return &card.clocks.synthLine;
    default: break;
  }
  if (i > word::fifo_status && (i - word::fifo0) % 4 == 2) return &card.fifos.path[(i - word::fifo0) / 4].tag;
  return &card.otherWords[i];  // also the words the card computes: poking them changes nothing
}

int IndexOf(const DeviceWord* w) {
  return static_cast<int>(reinterpret_cast<const volatile std::uint32_t*>(w) - card.memories.registers);
}

// One microsecond of board time passes with every access.
inline void Tick() {
  ++card.now;
  ++card.accesses;
}

// True when the microsecond can bring the models cycles; a test of three words otherwise.
inline bool ClocksModels() { return card.modelsRunning && clocks::MayDeliverCycles(); }

// The recorder of accesses and the waveform trace see every access; one test while neither is on.
inline bool Observed() { return card.recorder.on | trace::active; }

void Observe(bool write, int index, std::uint32_t value) {
  if (card.recorder.on) card.recorder.accesses.push_back({write, index, value});
  if (trace::active) trace::Access(write, index, value);
}

// A read and a write while the recorder or the trace watches.
std::uint32_t ObservedRead(int index) {
  if (trace::active) trace::Advance();
  const std::uint32_t value = Read(index);
  Observe(false, index, value);
  if (trace::active) trace::Sample(false, index, value);
  return value;
}

void ObservedWrite(int index, std::uint32_t value) {
  Observe(true, index, value);
  Write(index, value);
  if (trace::active) trace::Sample(true, index, value);
}

// An access that clocks the models or is watched, out of the way of the others, whose path then
// makes no call but the block's own.
__attribute__((noinline)) std::uint32_t SlowRead(int index, bool clocksModels) {
  if (clocksModels) sockets::Tick();
  return Observed() ? ObservedRead(index) : Read(index);
}

__attribute__((noinline)) void SlowWrite(int index, std::uint32_t value, bool clocksModels) {
  if (clocksModels) sockets::Tick();
  if (Observed()) {
    ObservedWrite(index, value);
  } else {
    Write(index, value);
  }
}

}  // namespace

std::uint32_t RegisterRead(const DeviceWord* w) {
  const int index = IndexOf(w);
  // The interrupt thread reads word 28 while the driving thread works the board: it touches
  // nothing else of the card.
  if (index == word::interrupt_status) return card.lines.interruptStatus.value.load();
  Tick();
  const bool clocksModels = ClocksModels();
  return clocksModels || Observed() ? SlowRead(index, clocksModels) : Read(index);
}

void RegisterWrite(DeviceWord* w, std::uint32_t value) {
  const int index = IndexOf(w);
  Tick();
  const bool clocksModels = ClocksModels();
  if (index == word::conf_data) {  // every configuration bit: straight to its block
    if (clocksModels) sockets::Tick();
    // A trace takes the bits of a configuration as a run of values (Collect), not as accesses.
    if (Observed() && !(!card.recorder.on && trace::Collect(card.now, value))) {
      Observe(true, index, value);
    }
    configuration::ShiftData(value);
  } else if (clocksModels || Observed()) {
    SlowWrite(index, value, clocksModels);
  } else {
    Write(index, value);
  }
}

void StartRecording() {
  card.recorder.accesses.clear();
  card.recorder.on = true;
}

std::vector<Access> StopRecording() {
  card.recorder.on = false;
  std::vector<Access> result;
  result.swap(card.recorder.accesses);
  return result;
}

std::uint64_t VirtualTime() { return card.now; }
std::uint64_t AccessCount() { return card.accesses; }

std::uint32_t PeekRegister(int i) {
  if (i < 0 || i >= kRegisterWords) return 0xFFFFFFFFu;
  const std::uint32_t value = Read(i);
  if (trace::active) trace::Sample(false, i, value);  // what a bus read takes out shows, at no time
  return value;
}

void PokeRegister(int i, std::uint32_t value) {
  if (i < 0 || i >= kRegisterWords) return;
  *StoredWord(i) = value;
  if (i == word::xn_ctrl_reg) sockets::LinesChanged();
  if (trace::active) trace::Changed();
}

void Reset() {
  // Power-up. What the process holds of the driver (its open handles) and what the EEPROM
  // holds survive it, as they do on the card; the windows stay mapped and are cleared. A trace
  // being written ends here.
  StopTrace();
  sockets::DetachAll();
  Card powerUp;
  powerUp.driver.handles = card.driver.handles;
  powerUp.driver.nextHandle = card.driver.nextHandle;
  powerUp.driver.exclusiveOwner = card.driver.exclusiveOwner;
  powerUp.eeprom.word = card.eeprom.word;
  powerUp.memories = MappedWindows();
  card = powerUp;
  std::memset(card.memories.ifMemory, 0, kIfMemoryBytes);
  std::memset(card.memories.peMemory, 0, kPeMemoryBytes);
}

}  // namespace sim
