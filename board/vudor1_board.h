// The concrete board: the device connection, the register map on the mapped register window,
// the table of memory windows and the board's life cycle.
//
// Life cycle and register-word access are in board/, and their contracts here. The other
// operations are defined in the folder of their subsystem, whose header states their contracts:
// device connection, interface revision, interrupts and the EEPROM in device/device.h; timing in
// clocks/clocks.h; FIFOs and memory in datapaths/datapaths.h; readback capture in
// config/config.h.
//
// "One transaction of r" is one Load and one Commit of register r (one read, then one write of
// the word with the staged fields); messages go to standard output. Nothing here takes a lock:
// one thread drives a board at a time (the native layer's board lock sees to it); only the
// interrupt service thread runs beside it.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/board_core.h"
#include "device/interface_revision.h"
#include "platform/platform.h"

// Banks lie 1 MiB apart in the memory windows.
constexpr std::uint32_t kBankBytes = 0x100000;
constexpr std::int32_t kBankWords = 0x40000;

using InterruptCallback = void (*)(std::int32_t status);

// How Fatal ends the process once the device is closed; the C library's exit when null. The
// library loaded by a Java VM sets it, so that the VM ends through its own exit.
using ProcessExit = void (*)(std::int32_t code);
extern ProcessExit processExit;

// Ids of boards built by the constructors that take none.
extern std::int32_t defaultBoardId;

class Vudor1Board : public BoardCore {
 public:
  // Bring-up (board/vudor1_board.cpp): OpenBoard, which ends the process when the board cannot
  // be opened; the memory-window table and the registers placed; StopClocks, ResetFifos, one
  // read each of revision0 and revision1, CheckRelease, three more enable_status transactions
  // around one read of conf_done (en_fifo on only when X0 holds a configuration), then
  // SetHandshake(7, 0, 0). Blocks only in OpenBoard. Prints OpenBoard's and CheckRelease's
  // messages, the revision's skew warning if due, and "Vudor1Board constructed!". Constructors
  // without an id pass defaultBoardId as the id variable; exclusive asks for sole access.
  Vudor1Board();
  explicit Vudor1Board(bool exclusive);
  Vudor1Board(std::int32_t& id, std::int32_t boardNumber);
  Vudor1Board(std::int32_t& id, std::int32_t boardNumber, bool exclusive);
  // Stops the interrupt service threads (device/device.h), prints "Closing board...",
  // CloseBoard. No register access; in board/vudor1_board.cpp.
  ~Vudor1Board() override;

  // Virtual operations implemented here (an override keeps its base's slot, whatever the
  // order here). Memory and the FIFO paths: datapaths/datapaths.h.
  bool Read(void* buffer, MemoryAddress& address, std::int32_t byteCount) override;
  bool Write(const void* buffer, MemoryAddress& address, std::int32_t byteCount) override;
  bool Enqueue(const void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  bool Dequeue(void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  bool EnqueueNoWait(const void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  bool DequeueNoWait(void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  // One item as those move it, for a caller that moves many and has checked fifo (0 to 7) once:
  // in, the full flag (fifo_status) and, when there is room, the item's two writes of the data
  // port, the upper half first; out, the empty flag and, when there is an item, its two reads.
  // False, with nothing written or read, when the FIFO was full or empty.
  bool OfferItem(std::int32_t fifo, std::uint64_t item) {
    if (fifo_status.Fetch(fifo_status.full, fifo)) return false;
    fifoData[fifo].WriteItem(static_cast<std::uint32_t>(item >> 32), static_cast<std::uint32_t>(item));
    return true;
  }
  bool PollItem(std::int32_t fifo, std::uint64_t& item) {
    if (fifo_status.Fetch(fifo_status.empty, fifo)) return false;
    const std::uint32_t first = fifoData[fifo].ReadFirst();
    item = std::uint64_t{first} << 32 | fifoData[fifo].ReadSecond();
    return true;
  }
  // Timing: clocks/clocks.h.
  std::int32_t Sleep(std::int32_t ms) override;
  std::int32_t BusDelay(std::int32_t count) override;
  // The device connection and the services not provided: device/device.h.
  bool Open() override;
  void CloseBoard() override;
  bool Reserved9(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override;
  bool Readback(std::uint32_t) override;
  bool EnableInterrupts(std::uint32_t) override;
  // One transaction of enable_status: the field of every feature bit set in features goes on
  // (Enable) or off (Disable); bits without a field are ignored. Prints nothing;
  // board/vudor1_board.cpp, as are Initialize and ConfigureBoard.
  void Enable(std::int32_t features) override;
  void Disable(std::int32_t features) override;
  // StopClocks, SetGSR(7, true); for mhz > 0 SetClock(mhz) and RunClocks; SetHandshake(7, 0, 0),
  // SetGTS(7, false), ResetFifos, SetGSR(7, false). Blocks only in SetClock's Sleep(10). Prints
  // "Clocks and FIFOS enabled.", "GSR and GTS deasserted.", "Handshake lines tri-stated.".
  void Initialize(double mhz) override;
  // StopClocks, SetGSR and SetGTS of all PEs on; then for X0, X1, X2 in turn LoadBitstream and
  // Configure of its file, or Configure of no data (un-configure) for a null path or one over
  // 255 bytes ("ConfigureBoard: path of %s is longer than %d bytes: '%.40s...'"); then
  // Initialize(mhz) and en_config off. Blocks on the files and in the sleeps of Configure and
  // Initialize. The results of the loads and Configures are not reported.
  void ConfigureBoard(const char* x0Path, const char* x1Path, const char* x2Path,
                      double mhz) override;

  // Life cycle and register words (board/vudor1_board.cpp). Apart from the two NoClock forms,
  // none of them blocks or prints.
  // ResetFifos: Disable, then Enable of en_fifo: two transactions of enable_status.
  void ResetFifos();
  // Initialize(0.0) and ConfigureBoard(..., 0.0), with their contracts: the clocks are neither
  // programmed nor run.
  void InitializeNoClock();
  void ConfigureBoardNoClock(const char* x0Path, const char* x1Path, const char* x2Path);
  // Programs one PE as the Java side does: clocks stopped, every PE held in GSR and GTS,
  // Configure, Initialize(0.0), clocks stopped, the PE alone held in GSR. The accesses,
  // messages and blocking of those operations; returns what Configure returned.
  bool ProgramPe(const Bitstream& record);
  // One read or one write of register word i; i is not checked.
  std::uint32_t ReadRegisterWord(std::int32_t i);
  void WriteRegisterWord(std::int32_t i, std::uint32_t v);
  // Enable or Disable of feature 0x1000 (enable_status bit7): one transaction.
  void SetFeature1000(bool on);

  // Device connection, interface revision, interrupts, the EEPROM: device/device.h.
  bool OpenBoard(bool exclusive);
  [[noreturn]] void Fatal(std::int32_t code);
  void CheckRelease();
  InterfaceRevision* GetInterfaceRevision() { return interfaceRevision; }
  bool StartInterruptThread(InterruptCallback callback);
  bool AwaitInterruptThreadStart(unsigned milliseconds);
  InterruptCallback GetInterruptCallback() const { return interruptCallback.load(); }
  std::uint32_t ReadConfigEeprom();

  // Memory: datapaths/datapaths.h.
  bool TransferMemory(void* buffer, MemoryAddress& address, std::int32_t byteCount, bool isWrite);
  void SetHostMemoryAccess(bool toHost);
  std::uint32_t ReadWord(MemoryAddress address);
  bool WriteWord(MemoryAddress address, std::uint32_t value);
  bool HostHasMemory() const { return hostHasMemory; }
  DeviceWord* WindowOf(const MemoryAddress& address) const {
    return memoryWindows[address.pe * 4 + address.bank] + address.offset;
  }

  // Readback capture: config/config.h.
  std::uint8_t* CaptureReadback(std::int32_t peMask, std::int32_t& length);

 private:
  friend struct BoardInternals;      // the tests' view of the members (tests/test_support.h)
  friend struct InterfaceRevision;   // decodes revision0 and revision1

  // Registers of this board, in member order, and its state.
  EnableStatusReg enable_status{register_map::enable_status.name};
  Revision0Reg revision0{register_map::revision0.name};
  Revision1Reg revision1{register_map::revision1.name};
  std::int32_t boardNumber = 0;
  char configName[32] = {};
  platform::Handle deviceHandle = platform::InvalidHandle();
  platform::Handle interruptEvent = nullptr;
  DeviceWord* ifMemoryWindow = nullptr;
  DeviceWord* peMemoryWindow = nullptr;
  DeviceWord* registerWindow = nullptr;
  bool hostHasMemory = false;
  DeviceWord* memoryWindows[36] = {};
  FifoDataReg fifoData[8];
  PalRevisionReg pal_revision{register_map::pal_revision.name};
  PciCounterReg pci_counter{register_map::pci_counter.name};
  InterfaceRevision* interfaceRevision = nullptr;
  std::atomic<InterruptCallback> interruptCallback{nullptr};

  // The interrupt service threads this board started; stopped and released with the board.
  struct InterruptThread;
  InterruptThread* interruptThreads = nullptr;

  // The memory hand-over's values (SetHostMemoryAccess): written on the way to the host, used on
  // the way back.
  std::int32_t memoryWaitReads = 0;
  std::uint32_t ctrlBefore = 0;
  std::uint32_t ctrlStopped = 0;
  std::uint32_t ctrlStoppedClk4 = 0;
  std::uint32_t ctrlTristated = 0;
  std::uint32_t ctrlTristatedClk4 = 0;

  void BringUp(std::int32_t boardNumber, bool exclusive);
  void StopInterruptThreads();
};
