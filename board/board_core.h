// What every board of the family shares: the register members, the control lines, the clocks,
// configuration and the bitstream readers; the virtual destructor and slots 19 to 29.
//
// Operations are defined in the folder of their subsystem, and their contracts stated beside
// them: the control lines here (board/control_lines.cpp), the clocks in clocks/clocks.h,
// configuration and bitstream files in config/config.h. Nothing here takes a lock.
#pragma once

#include <cstdint>

#include "board/board_api.h"
#include "board/pe_table.h"
#include "board/register_map.h"
#include "board/registers.h"

// PeMask and the facts of each PE: board/pe_table.h.

// Display text of a PeMask: the names of its PEs, the highest first, joined by " / "; "IF" for
// the interface FPGA; "INVALID_PE" for anything else. No access, prints nothing; in
// board/control_lines.cpp.
const char* PeName(std::int32_t peMask);

// Clock masks for Run and Stop.
constexpr std::int32_t kClock1 = 0x1;
constexpr std::int32_t kClock2 = 0x2;
constexpr std::int32_t kClock4 = 0x4;

// Enable feature bits for Enable and Disable.
constexpr std::int32_t kFeatureConfig = 0x1;    // en_config
constexpr std::int32_t kFeatureBit3 = 0x2;
constexpr std::int32_t kFeatureBit4 = 0x4;
constexpr std::int32_t kFeatureFifo = 0x8;      // en_fifo
constexpr std::int32_t kFeatureReadback = 0x10; // en_readback
constexpr std::int32_t kFeatureBit9 = 0x20;
constexpr std::int32_t kFeatureBit10 = 0x40;
constexpr std::int32_t kFeatureBit11 = 0x80;
constexpr std::int32_t kFeatureBit7 = 0x1000;
constexpr std::int32_t kFeatureBit5 = 0x2000;

class BoardCore : public NullBoard {
 public:
  // Names the FIFO tag registers; no access (the concrete board places the registers). The
  // destructor releases nothing. Both in board/board_core.cpp.
  BoardCore(std::int32_t& id, std::int32_t boardNumber);
  virtual ~BoardCore();  // slot 18

  // Slots 2, 3, 9, 11, 15 and 16 belong to the concrete board again.
  bool Read(void* buffer, MemoryAddress& address, std::int32_t byteCount) override = 0;
  bool Write(const void* buffer, MemoryAddress& address, std::int32_t byteCount) override = 0;
  // Reset: SetGSR(peMask, level != 0). PulseReset: SetGSR(peMask, true), then SetGSR(peMask,
  // false), so an invalid mask prints the GSR refusal twice. Both always return true; in
  // board/control_lines.cpp.
  bool Reset(std::int32_t peMask, std::int32_t level) override;
  bool PulseReset(std::int32_t peMask) override;
  bool Reserved9(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override = 0;
  bool Configure(const Bitstream& bitstream) override;  // config/config.h
  bool Readback(std::uint32_t) override = 0;
  bool SetClock(const ClockSpec& clock) override;  // clocks/clocks.h
  bool GetClock(ClockSpec& clock) override;        // clocks/clocks.h
  bool RunClocks() override;                       // clocks/clocks.h
  bool Enqueue(const void* buffer, std::int32_t byteCount, std::int32_t fifo) override = 0;
  bool Dequeue(void* buffer, std::int32_t byteCount, std::int32_t fifo) override = 0;

  // Slots 19 to 29 are the concrete board's; their contracts are in board/vudor1_board.h and
  // in the subsystem headers it names.
  //
  // The slots keep their numbers, and Reserved6 to Reserved9 their places, because code built
  // against this class reaches an operation by its slot, not by its name: a program or another
  // board library of the family compiled against these headers calls through the table, so an
  // operation moved, added in between or taken out would make it call another. New operations
  // go after slot 29. tests/board_api_test.cpp checks the order.
  virtual void Enable(std::int32_t features) = 0;                                        // 19
  virtual void Disable(std::int32_t features) = 0;                                       // 20
  virtual void Initialize(double mhz) = 0;                                               // 21
  virtual void ConfigureBoard(const char* x0Path, const char* x1Path, const char* x2Path,
                              double mhz) = 0;                                           // 22
  virtual bool EnableInterrupts(std::uint32_t) = 0;                                      // 23
  virtual bool EnqueueNoWait(const void* buffer, std::int32_t byteCount, std::int32_t fifo) = 0;  // 24
  virtual bool DequeueNoWait(void* buffer, std::int32_t byteCount, std::int32_t fifo) = 0;  // 25
  virtual std::int32_t Sleep(std::int32_t ms) = 0;                                       // 26
  virtual std::int32_t BusDelay(std::int32_t count) = 0;                                 // 27
  virtual bool Open() = 0;                                                               // 28
  virtual void CloseBoard() = 0;                                                         // 29

  // Control lines (board/control_lines.cpp). None of them blocks. "One transaction of r" is one
  // Load and one Commit of register r: one read, then one write of the word with the staged
  // fields. Messages go to standard output; a refusal touches nothing unless said.
  // SetGSR, SetGTS: one transaction of xn_ctrl_reg driving the lines of the PEs in peMask to
  // level. A mask outside 0 to 7: "GSR: invalid PE specifier '%d'." (or "GTS: ..."), false.
  bool SetGSR(std::int32_t peMask, bool level);
  bool SetGTS(std::int32_t peMask, bool level);
  // One read of hdsk_en, one write of hdsk_x0, hdsk_x1, hdsk_x2 for each PE in peMask, X0 first,
  // then one write of hdsk_en. A mask or value above 3 is refused first ("SetHandshake:  Invalid
  // handshake mask value '%d'", "... value '%d'"), a peMask outside 0 to 7 after the read
  // ("SetHandshake: invalid PE specifier '%d'.").
  void SetHandshake(std::int32_t peMask, std::uint32_t mask, std::uint32_t value);
  // One read of hdsk_en (mask) or of the PE's hdsk_x register (value). pe is 1, 2 or 4; any other
  // is refused with "GetHandshake:  Invalid PE specifier '%d'" and 0.
  std::uint32_t GetHandshakeMask(std::int32_t pe);
  std::uint32_t GetHandshakeValue(std::int32_t pe);
  // One read of fifo_status. A number outside 0 to 7: "IsFifoEmpty: invalid FIFO specifier
  // '%d'." (or "IsFifoFull: ..."), false.
  bool IsFifoEmpty(std::int32_t fifo);
  bool IsFifoFull(std::int32_t fifo);
  // One read, or one write of the tag's low four bits, of FIFO fifo's tag register. A number
  // outside 0 to 7: "ReadFifoTag: invalid FIFO specifier '%d'." (WriteFifoTag's too), 0.
  std::uint32_t ReadFifoTag(std::int32_t fifo);
  void WriteFifoTag(std::int32_t fifo, std::uint32_t tag);

  // Clock run, stop and step, and the synthesizer's line: clocks/clocks.h.
  bool Stop(std::int32_t clockMask);
  bool Run(std::int32_t clockMask);
  bool StopClocks();
  bool StartStep(std::int32_t cycles);
  bool Step(std::int32_t cycles);
  void ShiftClockBits(const char* bits);

  // Bitstream files: config/config.h.
  static void LoadBitstream(const char* path, Bitstream& bitstream);
  static void LoadNoBitstream(const char* shownPath, Bitstream& bitstream);
  static std::uint8_t* readBitFile(const char* path, std::int32_t& length);
  static std::uint8_t* readHexFile(const char* path, std::int32_t& length);
  static bool IsHexFileName(const char* path);
  static std::int32_t ExpandBits(const std::uint8_t* packed, std::uint8_t* out, std::uint8_t value,
                                 std::int32_t byteCount);

  // DONE of the PEs: config/config.h.
  std::int32_t ConfiguredPes();
  bool IsConfigured(std::int32_t peMask);

 protected:
  // Registers, in member order; the concrete board places them on its register window, the
  // operations above work on them, and tests reach them through BoardInternals.
  XnCtrlReg xn_ctrl_reg{register_map::xn_ctrl_reg.name};
  PeBitsReg conf_prog{register_map::conf_prog.name};
  PeBitsReg conf_data{register_map::conf_data.name};
  PeBitsReg conf_done{register_map::conf_done.name};
  RbTrigReg rb_trig{register_map::rb_trig.name};
  Addr18Reg rb_start{register_map::rb_start.name};
  Addr18Reg rb_end{register_map::rb_end.name};
  EeStartReg ee_start{register_map::ee_start.name};
  EeClockReg ee_clock{register_map::ee_clock.name};
  EeDataReg ee_data{register_map::ee_data.name};
  EeProgReg ee_prog{register_map::ee_prog.name};
  HdskEnReg hdsk_en{register_map::hdsk_en.name};
  HdskValueReg hdsk_x0{register_map::hdsk_x0.name};
  HdskValueReg hdsk_x1{register_map::hdsk_x1.name};
  HdskValueReg hdsk_x2{register_map::hdsk_x2.name};
  ClockSynthReg clock_synth{register_map::clock_synth.name};
  ClockCountReg clock_count{register_map::clock_count.name};
  FifoStatusReg fifo_status{register_map::fifo_status.name};
  FifoTagReg fifoTags[8];

 public:
  // Clock state.
  double currentFrequency = 0.0;    // MHz of the table entry last programmed
  double requestedFrequency = 0.0;  // the last differing request given to SetClock
  std::int32_t reportedSteps = 0;   // what GetClock reports; nothing sets it

 private:
  friend struct BoardInternals;  // the tests' view of the members (tests/test_support.h)

  // hdsk_x0, hdsk_x1, hdsk_x2: the handshake value register of PE number n.
  static HdskValueReg BoardCore::* const kHandshakeValues[kPeCount];
};
