// What every board of the family shares: the register members, the control lines, the clocks,
// configuration and the bitstream readers; the virtual destructor and slots 19 to 29.
//
// Operations are defined in the folder of their subsystem: control lines in board/, clocks in
// clocks/, configuration and bitstream files in config/. Each group below names its file.
//
// Contracts: "one transaction of r" is one Load and one Commit of register r (one read, then
// one write of the word with the staged fields); every access is one 32-bit access of the
// register window. Messages go to standard output. A refusal touches nothing unless its
// contract says otherwise. Nothing here takes a lock.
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
  // Configure (config/configure.cpp). Refuses a mask outside 0 to 7 before any access
  // ("Configure: invalid PE specifier '%d'.", false). Accesses: en_fifo off (X0 only) and
  // en_config on, one enable_status transaction each; conf_prog written with the mask, then 0;
  // one read of conf_done. Only a record with data and a nonzero length goes on: one conf_data
  // write per configuration bit (none for a negative length), one read of conf_done, en_config
  // off and, for a configured X0, en_fifo on. Blocks in Sleep(0) after each conf_prog write and
  // in Sleep(20) before the stream. Prints the byte-stream note and the size warning if due,
  // "Un-configuring PE %s" or "Loading configuration ... ==> ", and the verdict: "Success --
  // DONE is asserted." (true), "** Configuration failed!!  DONE is not asserted!" (false), or,
  // when DONE is still high after PROG, "Configuration failed because DONE bit is asserted ..."
  // (false, en_config left on). An un-configure returns true and leaves en_config on.
  bool Configure(const Bitstream& bitstream) override;
  bool Readback(std::uint32_t) override = 0;
  // SetClock (clocks/clock_synth.cpp): when the frequency differs from the last request,
  // programs the table entry at or below it ("Invalid frequency, using 500 KHz!" outside 0.5 to
  // 100 MHz): 64 bits through ShiftClockBits, blocking in Sleep(10) after the 50th. Then
  // StartStep for steps > 0. Always true.
  // GetClock: copies currentFrequency and reportedSteps; no access, always true.
  bool SetClock(const ClockSpec& clock) override;
  bool GetClock(ClockSpec& clock) override;
  // Run(kClock1 | kClock2): one transaction of xn_ctrl_reg; true. In clocks/clock_run.cpp.
  bool RunClocks() override;
  bool Enqueue(const void* buffer, std::int32_t byteCount, std::int32_t fifo) override = 0;
  bool Dequeue(void* buffer, std::int32_t byteCount, std::int32_t fifo) override = 0;

  // Slots 19 to 29 are the concrete board's; their contracts are in board/vudor1_board.h.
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

  // Control lines (board/control_lines.cpp). None of them blocks.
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

  // Clock run, stop and step (clocks/clock_run.cpp). A clock mask outside 0 to 7 is refused
  // with "Stop:  Invalid clock value." or "Run:  Invalid clock value." and false.
  // Stop: one transaction of xn_ctrl_reg clearing clk1_run and clk4_run (for 0x1 or 0x4) and
  // clk2_run (for 0x2). Run: one setting the selected run fields and free_run. True.
  bool Stop(std::int32_t clockMask);
  bool Run(std::int32_t clockMask);
  // Stop(kClock1 | kClock2): one transaction of xn_ctrl_reg; true.
  bool StopClocks();
  // One read of xn_ctrl_reg; while a step runs (clk2_run, step_busy, no free_run): "Step::Cannot
  // set the clock counter: a previous step command is still running!", false. Otherwise writes
  // it back with clk1_run and clk2_run on and free_run off, then cycles to clock_count. True.
  bool StartStep(std::int32_t cycles);
  // StartStep, settle reads of xn_ctrl_reg ((f + 20) / f of them at the programmed f MHz, 13
  // unprogrammed), then a poll of step_busy. Blocks: gives up after the step's duration at f
  // (unprogrammed: 0.5 MHz) plus 5 s, with "Step: the board did not end a step of %u cycles
  // within %.0f seconds; giving up." and false.
  bool Step(std::int32_t cycles);

  // One write of clock_synth per character (0 for '0', 1 for any other), last character first,
  // each followed by BusDelay(1200): 8 reads of word 1. Prints nothing; clocks/clock_synth.cpp.
  void ShiftClockBits(const char* bits);

  // Bitstream files (config/bitstream_files.cpp). No board access; they block only on the file
  // system.
  // LoadBitstream: readHexFile for a name ending in ".hex", else readBitFile; sets data and
  // length, not path. Prints "Read %d bits from file '%s'." after the reader's messages.
  static void LoadBitstream(const char* path, Bitstream& bitstream);
  // What LoadBitstream does for a file that cannot be opened, for a path that can name no file
  // (shownPath is how the messages show it): touches no file, leaves no data.
  static void LoadNoBitstream(const char* shownPath, Bitstream& bitstream);
  // The whole file in one read, from its first 0xFF byte (hex: its first "ff" pair, converted),
  // as a heap buffer the caller delete[]s; null and length 0 after a message naming the reader
  // ("Couldn't open file", "Unable to find start-byte marker", ...).
  static std::uint8_t* readBitFile(const char* path, std::int32_t& length);
  static std::uint8_t* readHexFile(const char* path, std::int32_t& length);
  // True when the text after the path's last '.' (not its first character) is exactly "hex";
  // false for null.
  static bool IsHexFileName(const char* path);
  // One byte per bit of packed into out, most significant bit first: value for 1, 0 for 0.
  // Returns the bytes written, 8 per packed byte.
  static std::int32_t ExpandBits(const std::uint8_t* packed, std::uint8_t* out, std::uint8_t value,
                                 std::int32_t byteCount);

  // DONE of the PEs (config/configure.cpp): one read of conf_done. ConfiguredPes gives the
  // PeMask of those that hold a configuration; IsConfigured whether a PE of peMask does.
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
