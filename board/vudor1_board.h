// The concrete board: the device connection, the register map on the mapped register window,
// the table of memory windows and the board's life cycle.
//
// Life cycle and register-word access are in board/; device connection, interface revision,
// interrupts and the EEPROM in device/; timing in clocks/; FIFOs and memory in datapaths/;
// readback capture in config/. Each contract names its file.
//
// Contracts are stated as in board/board_core.h: "one transaction of r" is one Load and one
// Commit of register r, messages go to standard output unless said. Nothing here takes a lock:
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
  // Stops the interrupt service threads (waits up to 5 s for each that is not inside its
  // callback; "Interrupt service thread did not end within 5000 ms; leaving it running."; one
  // inside its callback ends by itself when the callback returns), prints "Closing board...",
  // CloseBoard.
  // No register access; in board/vudor1_board.cpp.
  ~Vudor1Board() override;

  // Virtual operations implemented here.
  // Read, Write: TransferMemory of byteCount bytes (below); in datapaths/memory_access.cpp.
  bool Read(void* buffer, MemoryAddress& address, std::int32_t byteCount) override;
  bool Write(const void* buffer, MemoryAddress& address, std::int32_t byteCount) override;
  // Reserved9: true, nothing else. Readback: "Vudor1 readback not implemented.", true; no
  // access. Both in device/unimplemented_services.cpp.
  bool Reserved9(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override;
  bool Readback(std::uint32_t) override;
  // FIFO paths (datapaths/fifo_paths.cpp). Per 64-bit item: Enqueue polls fifo_status (one read
  // each) until the FIFO's full flag reads clear, then writes the word at 33 + 4n, then the word
  // at 32 + 4n; Dequeue polls the empty flag, then reads the two words in that order. Blocks:
  // gives up when a flag stays set for 10 s ("Enqueue: FIFO %d stayed full for 10 seconds;
  // giving up.", "Dequeue: ... empty ..."), false; the items before have moved. Refused before any
  // access, with false: a byteCount not a multiple of 8 ("Enqueue:  Invalid byte-count: '%d'.
  // ..."), a FIFO outside 0 to 7 ("Enqueue: invalid FIFO specifier '%d'."; Dequeue's alike).
  bool Enqueue(const void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  bool Dequeue(void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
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
  // 255 characters ("ConfigureBoard: path of %s is longer than 255 characters: ..."); then
  // Initialize(mhz) and en_config off. Blocks on the files and in the sleeps of Configure and
  // Initialize. The results of the loads and Configures are not reported.
  void ConfigureBoard(const char* x0Path, const char* x1Path, const char* x2Path,
                      double mhz) override;
  // "Vudor1 interrupts not implemented.", true; no access. In device/unimplemented_services.cpp.
  bool EnableInterrupts(std::uint32_t) override;
  // Enqueue and Dequeue without the flag polls: two accesses per item, never blocking.
  bool EnqueueNoWait(const void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  bool DequeueNoWait(void* buffer, std::int32_t byteCount, std::int32_t fifo) override;
  // Timing (clocks/timing.cpp). Sleep: blocks for ms milliseconds (0 yields the time slice; ms
  // is taken as unsigned); no access; returns 0. BusDelay: ceil(count / 150) reads of register
  // word 1 (none for count 0 or less), returning their sum; does not otherwise block.
  std::int32_t Sleep(std::int32_t ms) override;
  std::int32_t BusDelay(std::int32_t count) override;
  // Device connection (device/device_connection.cpp). Open: OpenBoard(false), over the handle
  // already held, which is not closed first. CloseBoard: closes the device handle if one is
  // open ("Board closed." or "ERROR: CloseHandle returns %0x."); no register access, no wait.
  bool Open() override;
  void CloseBoard() override;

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

  // Device connection (device/device_connection.cpp).
  // OpenBoard: opens the driver's device and sends one open request, blocking until the driver
  // answers; no register access. Prints "In OpenBoard()" and "Device found, handle open.". A
  // failure prints why (CreateFile's on standard output, the driver's refusals and the
  // open-handles warning on standard error) and ends in Fatal(1). Returns true.
  bool OpenBoard(bool exclusive);
  // CloseBoard, processExit(code) when set, then the C library's exit. Never returns.
  [[noreturn]] void Fatal(std::int32_t code);

  // Interface revision (device/interface_revision.cpp).
  // Reads revision0 and revision1 once if no revision record exists yet, then compares it with
  // release 1.9.10: the release banner or "* WARNING *  The IF PROM is revision ..." with its
  // advice, on standard error. Does not block.
  void CheckRelease();
  // The record read at bring-up; null only when it could not be allocated. No access.
  InterfaceRevision* GetInterfaceRevision() { return interfaceRevision; }

  // Interrupts (device/interrupts.cpp).
  // Creates an event, hands it to the driver with one interrupt request (blocking until the
  // driver answers), starts the service thread and returns at once; false on any failure,
  // after "Failed to set up interrupt service thread!" when the event or request failed. The
  // thread prints its start and a line per wake ("Got a WAIT_OBJECT_0." ...) and calls
  // callback with one read of register word 28.
  bool StartInterruptThread(InterruptCallback callback);
  // No access, does not block.
  InterruptCallback GetInterruptCallback() const { return interruptCallback.load(); }

  // Configuration EEPROM (device/config_eeprom.cpp): the EEPROM's 32-bit word, first bit read
  // the most significant. 71 WriteThroughs (one read, one write each) of ee_prog and ee_clock
  // and one read of pal_revision per bit. Does not block, prints nothing.
  std::uint32_t ReadConfigEeprom();

  // Memory (datapaths/memory_access.cpp). None blocks.
  // TransferMemory: for PE memory the hand-over (SetHostMemoryAccess, unless the host holds the
  // memories already), one window access per word in ascending order, the hand-back. Refuses
  // before any access, with false: a buffer not aligned to 4 bytes or a count not a multiple of 4
  // ("Read: buffer is not a DWORD buffer ...", "Read: byte count is not a multiple of '4'. ...";
  // "Write: ..." for writes), and whatever CheckMemorySpan refuses.
  bool TransferMemory(void* buffer, MemoryAddress& address, std::int32_t byteCount, bool isWrite);
  // Nothing when the host already has (or has not) the PE memories. To the host: one read and
  // five writes of xn_ctrl_reg (clocks stopped, then GTS of all PEs on), 22 / currentFrequency
  // settle reads of it (none unprogrammed), BusDelay(5000) before the last write. Back: five
  // writes of xn_ctrl_reg ending with the word read, and the settle reads. Prints nothing.
  void SetHostMemoryAccess(bool toHost);
  // Read or Write of the one word; ReadWord gives 0 when Read refuses.
  std::uint32_t ReadWord(MemoryAddress address);
  bool WriteWord(MemoryAddress address, std::uint32_t value);

  // Readback (config/readback.cpp): en_readback on; writes of rb_start (0), rb_end and rb_trig
  // (0), the PE's trigger set in rb_trig (one read, one write; none for a mask other than 1, 2
  // or 4), BusDelay(1000); a poll of the busy flag of rb_trig; "Waited %d bus cycles for
  // readback to complete."; Read of IF bank 0 (120312 words for X0, 210841 otherwise); en_readback
  // off. Blocks: gives up after 10 s ("CaptureReadback: the readback of %s did not end within
  // 10 seconds; giving up."). Returns a heap buffer of length + 10 bytes (length 240624 for X0,
  // 421681 otherwise) that the caller delete[]s, or null when the engine never finished or
  // memory ran out ("CaptureReadback: out of memory ...").
  std::uint8_t* CaptureReadback(std::int32_t peMask, std::int32_t& length);

  // Whether the host holds the PE memories (SetHostMemoryAccess); no access.
  bool HostHasMemory() const { return hostHasMemory; }
  // Where the word at address lies in the memory windows; address is not checked (CheckMemorySpan
  // checks it). No access.
  DeviceWord* WindowOf(const MemoryAddress& address) const {
    return memoryWindows[address.pe * 4 + address.bank] + address.offset;
  }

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
