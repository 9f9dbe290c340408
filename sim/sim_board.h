// The simulated Vudor1 card behind its simulated driver: what tests and users control and
// observe. The library itself never includes this; it reaches the card only through the
// platform seams like it reaches the real one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct vudor1_pe_model;

namespace sim {

namespace trace {
struct Position;
}

// ---- control ----

// Back to power-up: card present, driver answering normally, PROM 1.9.10, nothing configured,
// memories and registers 0, recorder and stress off. Handles the process holds stay open, and
// the EEPROM keeps its word, as a real one does.
void Reset();

// With false, the next open of the device fails with system error 2 (file not found).
void SetCardPresent(bool present);

// The driver answers the next open request with this openStatus (once).
void SetNextOpenStatus(std::int32_t status);

// The driver fails the next open request itself (DeviceIoControl returns false) with this error.
void FailNextOpenRequest(std::uint32_t error);

// The next CloseHandle of a device handle fails with this system error (once).
void FailNextCloseHandle(std::uint32_t error);

// The driver refuses the interrupt request while this is set.
void RefuseInterruptRequest(bool refuse);

// What the revision registers report from now on.
void SetPromRevision(int major, int minor, int patch);
void SetRevisionWords(std::uint32_t revision0, std::uint32_t revision1);

// What PE number pe (0, 1, 2) drives on its handshake lines.
void SetPeHandshake(int pe, std::uint32_t value);

// The word the configuration EEPROM holds.
void SetEepromWord(std::uint32_t word);

// Sets register word 28 and signals the event the interrupt request handed over, if any.
// False when no event was handed over.
bool RaiseInterrupt(std::uint32_t status);

// DONE of a PE: as the configuration made it, or stuck.
enum class Done { kNormal, kStuckLow, kStuckHigh };
void ForceDone(int pe, Done mode);

// ---- PE models (sim/include/vudor1_pe_model.h is their boundary) ----

// Puts a model into PE pe's socket (0, 1, 2): a table of the program's own, or the one a
// model's shared object gives. False, with the reason in error and the socket unchanged, for a
// PE that does not exist, a file that is missing or no model, a table of another boundary
// version or lacking functions, a FIFO path another socket's model serves, or a model that
// refuses args. The model starts when its PE's DONE rises, or at once when it holds a
// configuration already. The table must stay valid while it is attached.
bool AttachModel(int pe, const vudor1_pe_model* model, const std::string& args, std::string& error);
bool AttachModelFile(int pe, const std::string& path, const std::string& args, std::string& error);

// Back to the built-in behaviour; the FIFO paths the model served loop back again, empty.
// Reset() detaches every model.
void DetachModel(int pe);

// What PE pe's socket holds: no attached model (the built-in behaviour; also for a PE that does
// not exist), a model waiting for its PE's DONE, a model that runs (held in reset while the PE's
// GSR is asserted), or one that finished or failed and gets nothing until its PE is reset.
enum class ModelState { kNone, kWaiting, kRunning, kStopped };
ModelState ModelStateOf(int pe);

// Stress on the FIFO paths models serve: from now on, at every edge each such path hides its
// waiting item from the design (fifo_take, fifo_peek and fifo_waiting answer that nothing is
// there) and its room (fifo_put and fifo_room answer that there is none) with probability
// `stall`, each path drawing from a generator of its own seeded by `seed` and its number, so
// that the same seed gives the same run. The host sees the same items, later. While it is on
// the board clocks the models one edge per call of clock(). Stress(0, 0) turns it off, as
// Reset() does. False, and nothing changed, for a stall outside 0 (inclusive) to 1 (exclusive).
bool Stress(std::uint64_t seed, double stall);
// The stress in force: true with its seed and stall while on; false and 0, 0 while off.
bool StressInForce(std::uint64_t& seed, double& stall);
// "stress: off", or "stress: seed S, stall P" (S the seed as a signed 64-bit number, P the
// shortest decimal that reads back as the stall).
std::string StressText();

// ---- the design's signals (sim/signals.cpp) ----

// A signal of the design in a PE's socket: its hierarchical name, as the board's trace shows it
// under x<n>.model (`accumulate.sum`), its width in bits, and whether Poke may set it.
struct DesignSignal {
  std::string name;
  std::uint32_t width = 0;
  bool writable = false;
};

// Every signal of PE pe's model, sorted by name (byte order). A name the trace would not take
// (letters, digits and _ apart by single dots, at most 200 bytes) is left out, and so is a
// signal wider than kMaxSignalBits. False, with the reason in error, for a PE that does not
// exist, an empty socket, or a model that gives no signals. None of the three calls takes
// board time, touches a register or changes anything but the poked signal; they work in every
// state of an attached model (waiting for DONE, running, stopped).
bool Signals(int pe, std::vector<DesignSignal>& signals, std::string& error);

// The value of a signal now: `words`, (width + 31) / 32 of them, the least significant first.
// False, with the reason, as Signals, and for a name the model does not have: the reason then
// names the closest names it has (up to three, by edit distance).
bool Peek(int pe, const std::string& name, DesignSignal& signal, std::vector<std::uint32_t>& words,
          std::string& error);

// Sets a signal now to `words` (as Peek gives them; missing words are 0). A signal the design
// drives takes what the design gives it at its next evaluation; a register keeps the value
// until its next clock edge changes it. The value shows in the board's trace the next time the
// model gives its values. False, with the reason, as Peek, and for a value with a bit set at or
// above the signal's width, a signal the model does not let be set, or a model that sets none.
bool Poke(int pe, const std::string& name, const std::vector<std::uint32_t>& words, std::string& error);

// The widest signal the board shows: no design the PEs can hold has a wider one.
constexpr std::uint32_t kMaxSignalBits = 1u << 20;

// ---- observation ----

double ClockFrequency();           // MHz of the last complete synthesizer programming; 0 before
std::uint64_t CyclesStepped();      // PE clock cycles delivered by counted steps since power-up
bool IsConfigured(int pe);          // DONE of PE number 0, 1 or 2
int OpenDeviceHandles();            // device handles the driver counts as open
// Register accesses since power-up (1 access = 1 us of board time), but for reads of word 28:
// the interrupt service thread reads the interrupt status beside the thread that drives the
// board, so those reads neither advance the time nor count (nor does the recorder see them).
std::uint64_t VirtualTime();
std::uint64_t AccessCount();

// What register word i reads now, without advancing time and not recorded. A FIFO data word
// and rb_trig act as on a bus read: the first takes its word out, the second may end a readback.
std::uint32_t PeekRegister(int i);
// Sets the stored word behind register i directly, as if the board had changed it.
void PokeRegister(int i, std::uint32_t value);

// The memory windows, as the driver maps them.
std::uint8_t* IfMemory();   // 2 banks of 1 MiB
std::uint8_t* PeMemory();   // 0xB00000 bytes; X0 bank 0 at 0x100000

// Every register access in order, while recording (reads of word 28 aside, as above).
struct Access {
  bool write;
  int index;
  std::uint32_t value;
  bool operator==(const Access& o) const {
    return write == o.write && index == o.index && value == o.value;
  }
};
void StartRecording();
std::vector<Access> StopRecording();

// ---- waveforms ----

// What a trace holds besides the board's lines (docs/waveforms.md lists the signals).
struct TraceOptions {
  bool bus = true;                // scope bus: every register access, its word, value and direction
  bool configurationBits = true;  // on the bus also the conf_data writes, one per configuration bit
};

// Writes the board's lines, and the signals the attached models declare, as a VCD file from
// now on (1 ns resolution, one register access = 1 us), replacing any trace being written.
// False, with the reason in error, when path cannot be created or is not a regular file.
// The header and the values at this moment are in the file on return; the rest is written
// in large pieces. StopTrace(), Reset() and the end of the process complete the file.
bool TraceTo(const std::string& path, TraceOptions options, std::string& error);
void StopTrace();

// ---- snapshots ----

// The whole board at one moment between two calls: every block of the card, the memories, the
// sockets (running, stopped, lines), the stress with its generators, the attached models' own
// states (their save) and, while a VCD trace runs, where that trace stands. `bytes` is the
// file's form; `trace` is kept in memory only (a snapshot read from a file holds none).
struct Snapshot {
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<const trace::Position> trace;
};

// Takes the board as it stands. False, with the reason naming it, when an attached model cannot
// be saved (its table has no save, or its save refuses), or the trace file cannot be flushed.
bool TakeSnapshot(Snapshot& snapshot, std::string& error);
// Puts the board back as it stood at the snapshot, so that what follows runs as it ran from
// there, the trace included: a VCD trace running then and still running is cut back to where
// it stood. The driver's handles, the mapped windows and the model instances stay. False, with
// the reason and the board unchanged, when the sockets do not hold the same models (name, file,
// args per PE), a trace other than the snapshot's runs ("a trace cannot go back in time"), a
// model refuses its state, or the snapshot is damaged; false with the board restored but the
// trace ended when the trace's file cannot be cut back.
bool RestoreSnapshot(const Snapshot& snapshot, std::string& error);
// The snapshot as a file, and back: false with the reason. Reading refuses a file that is not
// a regular file, too large, truncated, damaged, of another format version or taken with
// other models than those attached now.
bool WriteSnapshot(const Snapshot& snapshot, const std::string& path, std::string& error);
bool ReadSnapshot(const std::string& path, Snapshot& snapshot, std::string& error);

constexpr int kRegisterWords = 64;
constexpr std::uint32_t kIfMemoryBytes = 0x200000;
constexpr std::uint32_t kPeMemoryBytes = 0xB00000;

}  // namespace sim
