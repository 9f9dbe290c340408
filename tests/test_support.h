// What the C++ tests share: a board opened on a freshly reset simulated card, the recorder's
// access sequences, and captured output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/vudor1_board.h"
#include "sim/sim_board.h"

// The members a board keeps to itself, for tests that state what it holds: references to them
// under their own names. The boards name it their friend.
struct BoardInternals {
  explicit BoardInternals(const Vudor1Board& board)
      : BoardInternals(const_cast<Vudor1Board&>(board)) {}
  explicit BoardInternals(Vudor1Board& b)
      : xn_ctrl_reg(b.xn_ctrl_reg), conf_prog(b.conf_prog), conf_data(b.conf_data),
        conf_done(b.conf_done), rb_trig(b.rb_trig), rb_start(b.rb_start), rb_end(b.rb_end),
        ee_start(b.ee_start), ee_clock(b.ee_clock), ee_data(b.ee_data), ee_prog(b.ee_prog),
        hdsk_en(b.hdsk_en), hdsk_x0(b.hdsk_x0), hdsk_x1(b.hdsk_x1), hdsk_x2(b.hdsk_x2),
        clock_synth(b.clock_synth), clock_count(b.clock_count), fifo_status(b.fifo_status),
        fifoTags(b.fifoTags), enable_status(b.enable_status), revision0(b.revision0),
        revision1(b.revision1), boardNumber(b.boardNumber), configName(b.configName),
        deviceHandle(b.deviceHandle), ifMemoryWindow(b.ifMemoryWindow),
        peMemoryWindow(b.peMemoryWindow), registerWindow(b.registerWindow),
        hostHasMemory(b.hostHasMemory), memoryWindows(b.memoryWindows), fifoData(b.fifoData),
        pal_revision(b.pal_revision), pci_counter(b.pci_counter),
        interfaceRevision(b.interfaceRevision) {}

  XnCtrlReg& xn_ctrl_reg;
  PeBitsReg& conf_prog;
  PeBitsReg& conf_data;
  PeBitsReg& conf_done;
  RbTrigReg& rb_trig;
  Addr18Reg& rb_start;
  Addr18Reg& rb_end;
  EeStartReg& ee_start;
  EeClockReg& ee_clock;
  EeDataReg& ee_data;
  EeProgReg& ee_prog;
  HdskEnReg& hdsk_en;
  HdskValueReg& hdsk_x0;
  HdskValueReg& hdsk_x1;
  HdskValueReg& hdsk_x2;
  ClockSynthReg& clock_synth;
  ClockCountReg& clock_count;
  FifoStatusReg& fifo_status;
  FifoTagReg (&fifoTags)[8];
  EnableStatusReg& enable_status;
  Revision0Reg& revision0;
  Revision1Reg& revision1;
  std::int32_t& boardNumber;
  char (&configName)[32];
  platform::Handle& deviceHandle;
  DeviceWord*& ifMemoryWindow;
  DeviceWord*& peMemoryWindow;
  DeviceWord*& registerWindow;
  bool& hostHasMemory;
  DeviceWord* (&memoryWindows)[36];
  FifoDataReg (&fifoData)[8];
  PalRevisionReg& pal_revision;
  PciCounterReg& pci_counter;
  InterfaceRevision*& interfaceRevision;
};

namespace sim {
// So that a differing access sequence prints readably.
std::ostream& operator<<(std::ostream& os, const Access& a);
}  // namespace sim

namespace testsupport {

using Accesses = std::vector<sim::Access>;

inline sim::Access R(int index, std::uint32_t value) { return {false, index, value}; }
inline sim::Access W(int index, std::uint32_t value) { return {true, index, value}; }

// The register accesses that fn makes, in order.
Accesses Record(const std::function<void()>& fn);

// What fn prints on standard output / standard error.
std::string Stdout(const std::function<void()>& fn);
std::string Stderr(const std::function<void()>& fn);

// A Vudor1Board on a simulated card reset to power-up, built with its output swallowed.
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Destroys the board (output swallowed) so that a test can build one itself.
  void DropBoard();

  std::unique_ptr<Vudor1Board> board;
};

// Configures PE pe (0, 1 or 2) with a packed stream, its output swallowed; Configure's result.
bool ConfigurePacked(Vudor1Board& board, int pe, const std::vector<std::uint8_t>& stream);
// The same with the well-formed stream of the PE's part that the generator makes from seed 1.
bool ConfigureWellFormed(Vudor1Board& board, int pe);

// A snapshot of the board, and a restore of one, each expected to succeed.
sim::Snapshot Snap();
void Restore(const sim::Snapshot& snapshot);

// The bytes of the file at path; none when it cannot be read.
std::vector<std::uint8_t> FileBytes(const std::string& path);

// The values written to register word index, in order.
std::vector<std::uint32_t> WritesTo(const Accesses& accesses, int index);

#if !defined(_WIN32)
// While it lives, a file the process writes may grow to `bytes` at most, as on a full disk: a
// write past it fails (EFBIG), and SIGXFSZ, which would end the process, is ignored from then on.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long saved;
};
#endif

// A directory of its own under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path; }
  std::string Path(const std::string& name) const;
  // Writes bytes into the file name of the directory; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::string path;
};

}  // namespace testsupport
