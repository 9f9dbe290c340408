// The concrete board: the device connection, the register map on the mapped register window,
// the table of memory windows and the board's life cycle.
//
// Life cycle and register-word access are in board/; device connection, interface revision,
// interrupts and the EEPROM in device/; timing in clocks/; FIFOs and memory in datapaths/;
// readback capture in config/.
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
  Vudor1Board();
  explicit Vudor1Board(bool exclusive);
  Vudor1Board(std::int32_t& id, std::int32_t boardNumber);
  Vudor1Board(std::int32_t& id, std::int32_t boardNumber, bool exclusive);
  ~Vudor1Board() override;

  // Virtual operations implemented here.
  bool Read(void* buffer, MemoryAddress& address, std::int32_t byteCount) override;
  bool Write(const void* buffer, MemoryAddress& address, std::int32_t byteCount) override;
  bool Reserved9(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override;
  bool Readback(std::uint32_t) override;
  bool Enqueue(const void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  bool Dequeue(void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  void Enable(std::int32_t features) override;
  void Disable(std::int32_t features) override;
  void Initialize(double mhz) override;
  void ConfigureBoard(const char* x0Path, const char* x1Path, const char* x2Path,
                      double mhz) override;
  bool EnableInterrupts(std::uint32_t) override;
  bool EnqueueNoWait(const void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  bool DequeueNoWait(void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  std::int32_t Sleep(std::int32_t ms) override;
  std::int32_t BusDelay(std::int32_t count) override;
  bool Open() override;
  void CloseBoard() override;

  // Life cycle and register words.
  void ResetFifos();
  void InitializeNoClock();
  void ConfigureBoardNoClock(const char* x0Path, const char* x1Path, const char* x2Path);
  std::uint32_t ReadRegisterWord(std::int32_t i);
  void WriteRegisterWord(std::int32_t i, std::uint32_t v);
  void SetFeature1000(bool on);

  // Device connection.
  bool OpenBoard(bool exclusive);
  [[noreturn]] void Fatal(std::int32_t code);

  // Interface revision.
  void CheckRelease();
  InterfaceRevision* GetInterfaceRevision() { return interfaceRevision; }

  // Interrupts.
  bool StartInterruptThread(InterruptCallback callback);
  InterruptCallback GetInterruptCallback() const { return interruptCallback.load(); }

  // Configuration EEPROM.
  std::uint32_t ReadConfigEeprom();

  // Memory.
  bool TransferMemory(void* buffer, MemoryAddress& address, std::int32_t byteCount, bool isWrite);
  void SetHostMemoryAccess(bool toHost);
  std::uint32_t ReadWord(MemoryAddress address);
  bool WriteWord(MemoryAddress address, std::uint32_t value);

  // Readback: a heap buffer of length + 10 bytes owned by the caller, or null when the engine
  // never finished.
  std::uint8_t* CaptureReadback(std::int32_t peMask, std::int32_t& length);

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

 private:
  void BringUp(std::int32_t boardNumber, bool exclusive);
  void StopInterruptThreads();
};
