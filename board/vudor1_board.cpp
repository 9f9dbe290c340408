// The board's life cycle: construction and bring-up, destruction, the enable features,
// Initialize and ConfigureBoard, and direct register-word access.
#include "board/vudor1_board.h"
#include "board/messages.h"

#include <cstdio>
#include <cstring>
#include <new>

// Takes a board from opening through configuration to shutdown. All the constructors lead into
// BringUp, which opens the device first, because the memory-window table and the registers are
// computed from the mapped windows, and only then accesses registers. Feature changes share one
// load, stage and commit of enable_status. Initialize, ConfigureBoard and ProgramPe combine those
// changes with the clock, GSR and GTS operations, and each stops the clocks before it does
// anything else.
std::int32_t defaultBoardId = 0;

Vudor1Board::Vudor1Board() : BoardCore(defaultBoardId, 0) { BringUp(0, false); }

Vudor1Board::Vudor1Board(bool exclusive) : BoardCore(defaultBoardId, 0) { BringUp(0, exclusive); }

Vudor1Board::Vudor1Board(std::int32_t& id, std::int32_t boardNumber) : BoardCore(id, boardNumber) {
  BringUp(boardNumber, false);
}

Vudor1Board::Vudor1Board(std::int32_t& id, std::int32_t boardNumber, bool exclusive)
    : BoardCore(id, boardNumber) {
  BringUp(boardNumber, exclusive);
}

void Vudor1Board::BringUp(std::int32_t number, bool exclusive) {
  boardNumber = number;
  std::snprintf(configName, sizeof configName, "%s", "[unconfigured]");

  OpenBoard(exclusive);

  // Offsets are in bytes, hence the detour through a byte pointer: adding them to a DeviceWord
  // pointer would scale them by the word size and land four times too far.
  auto bank = [](DeviceWord* window, std::uint32_t bytes) {
    return reinterpret_cast<DeviceWord*>(reinterpret_cast<volatile std::uint8_t*>(window) + bytes);
  };
  for (const PeFacts& pe : kPeFacts) {
    for (int b = 0; b < pe.banks; ++b) {
      // The slot is computed from the PE's mask, not its position in kPeFacts, and must match
      // WindowOf. Mask 2 with b = 1 gives slot 9. Slots that neither loop fills stay null.
      memoryWindows[pe.mask * 4 + b] = bank(peMemoryWindow, (pe.firstBank + b) * kBankBytes);
    }
  }
  for (int b = 0; b < kIfBanks; ++b) memoryWindows[kPeIf * 4 + b] = bank(ifMemoryWindow, b * kBankBytes);

  // Valid only after OpenBoard; until then registerWindow is null and the registers would be
  // placed on a null base.
  DeviceWord* w = registerWindow;
  auto place = [w](Register& r, const register_map::Word& word) { r.Place(w, word.index); };
  place(enable_status, register_map::enable_status);
  place(revision0, register_map::revision0);
  place(revision1, register_map::revision1);
  place(conf_prog, register_map::conf_prog);
  place(conf_data, register_map::conf_data);
  place(conf_done, register_map::conf_done);
  place(rb_trig, register_map::rb_trig);
  place(rb_start, register_map::rb_start);
  place(rb_end, register_map::rb_end);
  place(ee_start, register_map::ee_start);
  place(ee_clock, register_map::ee_clock);
  place(ee_data, register_map::ee_data);
  place(ee_prog, register_map::ee_prog);
  place(hdsk_en, register_map::hdsk_en);
  place(hdsk_x0, register_map::hdsk_x0);
  place(hdsk_x1, register_map::hdsk_x1);
  place(hdsk_x2, register_map::hdsk_x2);
  place(xn_ctrl_reg, register_map::xn_ctrl_reg);
  place(clock_count, register_map::clock_count);
  place(clock_synth, register_map::clock_synth);
  place(pci_counter, register_map::pci_counter);
  place(pal_revision, register_map::pal_revision);
  place(fifo_status, register_map::fifo_status);
  for (int n = 0; n < 8; ++n) {
    place(fifoData[n], register_map::fifo_data[n]);
    fifoData[n].SetFirstIndex(register_map::FifoDataFirstWord(n));
    place(fifoTags[n], register_map::fifo_tag[n]);
    fifoData[n].SetName(register_map::fifo_data[n].name);
  }

  StopClocks();
  hostHasMemory = false;
  ResetFifos();
  // Needs revision0 and revision1 placed, since InterfaceRevision decodes them. When memory runs
  // out the pointer is null instead of an exception leaving the constructor.
  interfaceRevision = new (std::nothrow) InterfaceRevision(*this);
  CheckRelease();
  Enable(kFeatureBit5 | kFeatureBit10 | kFeatureBit4 | kFeatureBit3);
  // ResetFifos has left en_fifo on, so the else branch is what turns it off for an unconfigured
  // X0.
  if (IsConfigured(kPeX0)) {
    Enable(kFeatureFifo);
  } else {
    Disable(kFeatureFifo);
  }
  Disable(kFeatureBit7 | kFeatureReadback | kFeatureConfig);
  SetHandshake(kPeAll, 0, 0);
  Print("Vudor1Board constructed!\n");
  interruptCallback = nullptr;
}

// The service threads run beside the caller, so they are stopped before CloseBoard takes the
// device away from them.
Vudor1Board::~Vudor1Board() {
  StopInterruptThreads();
  Print("Closing board...\n");
  CloseBoard();
  delete interfaceRevision;
}

namespace {

// The enable features in the order Enable and Disable apply them, with their fields.
struct Feature {
  std::int32_t bit;
  EnableStatusReg::Field EnableStatusReg::*field;
};
const Feature kFeatures[] = {
    {kFeatureBit3, &EnableStatusReg::bit3},     {kFeatureConfig, &EnableStatusReg::en_config},
    {kFeatureBit9, &EnableStatusReg::bit9},     {kFeatureBit5, &EnableStatusReg::bit5},
    {kFeatureFifo, &EnableStatusReg::en_fifo},  {kFeatureBit7, &EnableStatusReg::bit7},
    {kFeatureBit10, &EnableStatusReg::bit10},   {kFeatureReadback, &EnableStatusReg::en_readback},
    {kFeatureBit4, &EnableStatusReg::bit4},     {kFeatureBit11, &EnableStatusReg::bit11},
};

// Loading first keeps the fields that are not selected: Commit writes the whole word, so a stale
// copy would overwrite them. All selected fields change in a single write, whatever their order in
// the table.
void SwitchFeatures(EnableStatusReg& r, std::int32_t features, bool on) {
  r.Load();
  for (const Feature& f : kFeatures) {
    if (features & f.bit) r.Stage(r.*f.field, on);
  }
  r.Commit();
}

}  // namespace

void Vudor1Board::Enable(std::int32_t features) { SwitchFeatures(enable_status, features, true); }

void Vudor1Board::Disable(std::int32_t features) { SwitchFeatures(enable_status, features, false); }

// Two separate commits, so that the board sees en_fifo go low; staging both values in one
// transaction would lose the pulse. The FIFOs end up enabled even if they were off before.
void Vudor1Board::ResetFifos() {
  Disable(kFeatureFifo);
  Enable(kFeatureFifo);
}

void Vudor1Board::Initialize(double mhz) {
  StopClocks();
  SetGSR(kPeAll, true);
  // Zero or a negative value skips this, leaving the clocks stopped and the synthesizer as it was.
  if (mhz > 0.0) {
    SetClock(ClockSpec{mhz, 0});
    RunClocks();
  }
  Print("Clocks and FIFOS enabled.\n");
  SetHandshake(kPeAll, 0, 0);
  SetGTS(kPeAll, false);
  ResetFifos();
  // Released last, so the PEs stay in GSR while clocks, handshake lines, GTS and FIFOs change.
  SetGSR(kPeAll, false);
  Print("GSR and GTS deasserted.\n");
  Print("Handshake lines tri-stated.\n");
}

void Vudor1Board::InitializeNoClock() { Initialize(0.0); }

void Vudor1Board::ConfigureBoard(const char* x0Path, const char* x1Path, const char* x2Path,
                                 double mhz) {
  StopClocks();
  SetGSR(kPeAll, true);
  SetGTS(kPeAll, true);
  const char* paths[kPeCount] = {x0Path, x1Path, x2Path};
  for (int pe = 0; pe < kPeCount; ++pe) {
    // Made anew for each PE, so no data or path carries over from the one before; with no path it
    // reaches Configure without data.
    Bitstream record{};
    record.peMask = kPeFacts[pe].mask;
    const char* path = paths[pe];
    if (path && std::strlen(path) > static_cast<std::size_t>(kMaxBitstreamPath)) {
      // Does not fit the record: treated like a file that cannot be read.
      Print("ConfigureBoard: path of %s is longer than %d bytes: '%.40s...'\n",
                  kPeFacts[pe].name, kMaxBitstreamPath, path);
      path = nullptr;
    }
    if (path) {
      LoadBitstream(path, record);
      std::snprintf(record.path, sizeof record.path, "%s", path);
      Configure(record);
      // The array filled in by LoadBitstream is this loop's to free; if there is none, deleting
      // null does nothing.
      delete[] record.data;
    } else {
      Configure(record);
    }
  }
  Initialize(mhz);
  Disable(kFeatureConfig);
}

void Vudor1Board::ConfigureBoardNoClock(const char* x0Path, const char* x1Path, const char* x2Path) {
  ConfigureBoard(x0Path, x1Path, x2Path, 0.0);
}

// Initialize releases GSR for every PE, so the programmed one has to be put back into it
// afterwards, while the others stay released. Configure's result is kept aside because these steps
// must run whether or not it succeeded.
bool Vudor1Board::ProgramPe(const Bitstream& record) {
  StopClocks();
  SetGSR(kPeAll, true);
  SetGTS(kPeAll, true);
  const bool configured = Configure(record);
  Initialize(0.0);
  StopClocks();
  SetGSR(record.peMask, true);
  return configured;
}

// Counts words, not bytes: i = 3 reads at byte offset 12.
std::uint32_t Vudor1Board::ReadRegisterWord(std::int32_t i) {
  return bus::ReadRegister(registerWindow + i);
}

// Goes past the Register objects, so a register's cached copy of this word stays old until its
// next Load.
void Vudor1Board::WriteRegisterWord(std::int32_t i, std::uint32_t v) {
  bus::WriteRegister(registerWindow + i, v);
}

void Vudor1Board::SetFeature1000(bool on) {
  if (on) {
    Enable(kFeatureBit7);
  } else {
    Disable(kFeatureBit7);
  }
}
