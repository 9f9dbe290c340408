#include "tools/vudor1/session.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "board/messages.h"
#include "board/vudor1_board.h"
#include "config/bitstream.h"
#include "datapaths/memory_chunks.h"
#include "native/readback_bytes.h"
#include "tools/vudor1/files.h"

#if defined(VUDOR1_BACKEND_SIM)
#include "sim/sim_board.h"
#endif

namespace cli {
namespace {

// Set while the library's messages say that other handles of the board are open.
bool otherHandlesOpen = false;

// The start of the library's message that the --trace file could not be written, "trace PATH:
// the file could not be written (REASON); it ends here"; set before the trace starts. The
// message, without its newline, as the first thread that sees it printed it.
std::string traceFailurePrefix;
std::atomic_flag traceFailureTaken = ATOMIC_FLAG_INIT;
std::atomic<bool> traceFailure{false};
char traceFailureText[4608];

void ToStandardError(MessageStream, const char* text, void* context) {
  if (std::strstr(text, "Multiple VUDOR1 handles are currently open")) otherHandlesOpen = true;
  if (!traceFailurePrefix.empty() &&
      std::strncmp(text, traceFailurePrefix.c_str(), traceFailurePrefix.size()) == 0 &&
      !traceFailureTaken.test_and_set()) {
    std::snprintf(traceFailureText, sizeof traceFailureText, "%s", text);
    traceFailureText[std::strcspn(traceFailureText, "\n")] = '\0';
    traceFailure.store(true);
  }
  if (!*static_cast<bool*>(context)) std::fputs(text, stderr);
}

// The command that is running, for the library's exit when the board cannot be opened.
Report* running = nullptr;

void BoardNotOpened(std::int32_t) {
  try {
    if (running) {
      running->Fail("the board could not be opened");
      running->Finish();
    }
  } catch (const std::bad_alloc&) {
    std::fputs("vudor1: out of memory\n", stderr);
  }
  std::fflush(Results());
}

std::string Count(std::int64_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// A JSON object of "x0", "x1", "x2" members.
template <class Value>
std::string PerPe(Value value) {
  return "{\"x0\":" + value(kPeX0) + ",\"x1\":" + value(kPeX1) + ",\"x2\":" + value(kPeX2) + "}";
}

// The bitstream FILE names, loaded as the Java natives load it. False, with the reason, when
// the path does not fit the record or the file holds no bitstream (the readers say why).
bool LoadFile(const Command& c, Bitstream& record, Report& r) {
  r.Field("file", JsonString(c.file));
  if (c.file.size() > static_cast<std::size_t>(kMaxBitstreamPath)) {
    return r.Fail("the path " + Quote(c.file) + " is longer than " +
                  std::to_string(kMaxBitstreamPath) + " bytes");
  }
  std::memcpy(record.path, c.file.c_str(), c.file.size() + 1);
  BoardCore::LoadBitstream(record.path, record);
  if (!record.data || record.length <= 0) {
    delete[] record.data;
    record.data = nullptr;
    return r.Fail("no bitstream loaded from " + Quote(c.file) + "; " + c.peName +
                  " left as it was");
  }
  record.peMask = c.pe;
  return true;
}

// The readback of a PE as nativeReadBackPE makes it: the captured bytes from the preamble on,
// realigned. preamble is where it was found, -1 when not (the bytes are then cut at bit 6).
bool CaptureBytes(Vudor1Board& b, const Command& c, std::vector<std::uint8_t>& bytes,
                  int& preamble, Report& r) {
  std::int32_t length = 0;
  std::uint8_t* data = b.CaptureReadback(c.pe, length);
  if (!data) return r.Fail("the readback of " + c.peName + " did not complete");
  preamble = tv1::PreamblePosition(data, length);
  bytes.assign(static_cast<std::size_t>(length), 0);
  tv1::Realign(data, length, preamble < 0 ? 6 : preamble, reinterpret_cast<std::int8_t*>(bytes.data()),
               length);
  delete[] data;
  r.Field("preamble", preamble);
  return true;
}

bool StreamBit(const Bitstream& s, std::int64_t n) {
  return (s.data[n / 8] >> (7 - n % 8)) & 1;
}

// The bits a PE takes from the stream: its length count when the header is well formed (eight
// 1 bits, 0010, 24 bits of count), never more than the stream holds.
std::int64_t BitsTaken(const Bitstream& s) {
  const std::int64_t bits = std::int64_t{s.length} * 8;
  if (bits < 36) return bits;
  for (int i = 0; i < 12; ++i) {
    if (StreamBit(s, i) != (i < 8 || i == 10)) return bits;
  }
  std::int64_t count = 0;
  for (int i = 12; i < 36; ++i) count = count * 2 + StreamBit(s, i);
  return count < bits ? count : bits;
}

std::vector<std::uint8_t> LittleEndian(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(words.size() * 4);
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return bytes;
}

}  // namespace

void InstallMessageSink(bool quiet) {
  static bool quietMessages;
  quietMessages = quiet;
  SetMessageSink(ToStandardError, &quietMessages);
}

bool TraceFailed(std::string& reason) {
  if (!traceFailure.load()) return false;
  reason = std::string("--") + traceFailureText;  // "--trace PATH: the file could not be ..."
  return true;
}

#if defined(VUDOR1_BACKEND_SIM)
bool PrepareSimulatedBoard(const Options& options, std::string& error) {
  std::string why;
  for (const ModelOption& m : options.models) {
    if (!sim::AttachModelFile(m.pe, m.path, m.args, why)) {
      error = "--model x" + std::to_string(m.pe) + "=" + m.path + ": " + why;
      return false;
    }
  }
  // After the models, so that the trace holds their signals too.
  if (options.trace.empty()) return true;
  traceFailurePrefix = "trace " + options.trace + ": the file could not be written";
  if (!sim::TraceTo(options.trace, sim::TraceOptions{}, why)) {
    error = "--trace " + options.trace + ": " + why;
    return false;
  }
  return true;
}

void FinishSimulatedBoard(const Options& options) {
  if (!options.trace.empty()) sim::StopTrace();
}
#endif

Session::Session(const Options& options) : options_(options) {}

Session::~Session() = default;

Vudor1Board& Session::Board() {
  if (!board_) {
    // As the Java natives open it at 0 MHz: set up, clocks stopped, every PE held in GSR.
    processExit = BoardNotOpened;
    auto* board = new Vudor1Board();
    board->Initialize(0.0);
    board->StopClocks();
    board->SetGSR(kPeAll, true);
    board_.reset(board);
  }
  return *board_;
}

bool Session::Execute(const Command& c, Report& report) {
  running = &report;
  const bool traceFailedBefore = traceFailure.load();
  if (!c.peName.empty()) report.Field("pe", JsonString(c.peName));
  RefuseExceptions(report, [&] {
    switch (c.verb) {
      case Verb::kInfo: Info(report); break;
      case Verb::kProgram: Program(c, report); break;
      case Verb::kVerify: Verify(c, report); break;
      case Verb::kReadback: Readback(c, report); break;
      case Verb::kType: Type(c, report); break;
      case Verb::kMemRead: MemRead(c, report); break;
      case Verb::kMemWrite: MemWrite(c, report); break;
      case Verb::kFifoPush: FifoPush(c, report); break;
      case Verb::kFifoPop: FifoPop(c, report); break;
      case Verb::kClock: Clock(c, report); break;
      case Verb::kStep: Step(c, report); break;
      case Verb::kReset: Reset(c, report); break;
      case Verb::kHandshake: Handshake(c, report); break;
      case Verb::kHelp:
      case Verb::kRun: report.Fail("not a board command"); break;
    }
  });
  FlushMessages();
  running = nullptr;
  std::string reason;
  if (!traceFailedBefore && TraceFailed(reason)) report.Fail(reason);
  return report.Ok();
}

bool Session::Info(Report& r) {
  Vudor1Board& b = Board();
  r.Flag("other_handles_open", otherHandlesOpen);
  r.Text(std::string("driver: board granted, ") +
         (otherHandlesOpen ? "other handles of it are open" : "no other handle open"));

  const InterfaceRevision* rev = b.GetInterfaceRevision();
  if (rev) {
    const bool match = rev->major == kReleaseMajor && rev->minor == kReleaseMinor &&
                       rev->patch == kReleasePatch;
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d", rev->major, rev->minor, rev->patch);
    r.Field("if_prom", JsonString(text));
    r.Field("if_prom_text", JsonString(rev->text));
    r.Flag("release_match", match);
    r.Text(std::string("if prom: ") + text + " (" + rev->text + ")");
    std::snprintf(text, sizeof text, "%d.%d.%d", kReleaseMajor, kReleaseMinor, kReleasePatch);
    r.Text(std::string("release: ") + text + (match ? ", matches the IF PROM" : ", differs from the IF PROM"));
  } else {
    r.Field("if_prom", "null");
    r.Text("if prom: unknown (no memory for its record)");
  }
  r.Field("release", JsonString(std::to_string(kReleaseMajor) + "." + std::to_string(kReleaseMinor) +
                                "." + std::to_string(kReleasePatch)));

  const std::uint32_t eeprom = b.ReadConfigEeprom();
  r.Field("eeprom", std::int64_t{eeprom});
  r.Text("eeprom: " + Hex32(eeprom));

  r.Field("clock_mhz", Number(b.currentFrequency));
  r.Text("clock: " + Number(b.currentFrequency) + " MHz" +
         (b.currentFrequency > 0.0 ? "" : " (not programmed in this session)"));

  PeBitsReg& conf = b.conf_done;
  conf.Load();
  const auto done = [&](std::int32_t pe) {
    const bool on = conf.Cached(pe == kPeX0 ? conf.x0 : pe == kPeX1 ? conf.x1 : conf.x2);
    return std::string(on ? "true" : "false");
  };
  r.Field("done", PerPe(done));
  r.Text("done: x0 " + done(kPeX0) + ", x1 " + done(kPeX1) + ", x2 " + done(kPeX2));

  std::string fifos = "{", text = "fifos:";
  for (std::int32_t f = 0; f < 8; ++f) {
    const bool empty = b.IsFifoEmpty(f), full = b.IsFifoFull(f);
    fifos += std::string(f ? "," : "") + JsonString(FifoName(f)) + ":{\"empty\":" +
             (empty ? "true" : "false") + ",\"full\":" + (full ? "true" : "false") + "}";
    text += " " + FifoName(f) + " " +
            (empty ? (full ? "empty+full" : "empty") : (full ? "full" : "neither"));
  }
  r.Field("fifos", fifos + "}");
  r.Text(text);

  std::uint32_t masks[3], values[3];
  std::string lines = "handshake:";
  for (int pe = 0; pe < 3; ++pe) {
    masks[pe] = b.GetHandshakeMask(1 << pe);
    values[pe] = b.GetHandshakeValue(1 << pe);
    lines += " x" + std::to_string(pe) + " mask " + std::to_string(masks[pe]) + " value " +
             std::to_string(values[pe]) + (pe < 2 ? "," : "");
  }
  r.Field("handshake", PerPe([&](std::int32_t pe) {
            const int i = pe == kPeX0 ? 0 : pe == kPeX1 ? 1 : 2;
            return "{\"mask\":" + std::to_string(masks[i]) + ",\"value\":" + std::to_string(values[i]) + "}";
          }));
  r.Text(lines);
  return true;
}

bool Session::Program(const Command& c, Report& r) {
  Bitstream record{};
  if (!LoadFile(c, record, r)) return false;
  r.Field("bytes", record.length);
  const bool done = Board().ProgramPe(record);  // as nativeTV1_ProgramPe programs it
  delete[] record.data;
  r.Flag("done", done);
  if (!done) return r.Fail("DONE of " + c.peName + " is not asserted after " + Quote(c.file));
  r.Text(c.peName + ": configured from " + c.file + ", DONE asserted; held in GSR");
  return true;
}

bool Session::Verify(const Command& c, Report& r) {
  Bitstream record{};
  if (!LoadFile(c, record, r)) return false;
  std::vector<std::uint8_t> bytes;
  int preamble = -1;
  const bool captured = CaptureBytes(Board(), c, bytes, preamble, r);
  if (!captured || preamble < 0) {
    delete[] record.data;
    return captured ? r.Fail("the readback of " + c.peName + " holds no preamble") : false;
  }
  // After the preamble's 0 1 1 (bits 0 to 2, the earliest bit of a byte in bit 0) the readback
  // holds the configuration bits that follow the stream's 40-bit header, as many as the PE took
  // and the readback has room for.
  const std::int64_t taken = BitsTaken(record) - 40;
  const std::int64_t room = static_cast<std::int64_t>(bytes.size()) * 8 - preamble - 3;
  const std::int64_t compared = taken < room ? taken : room;
  std::int64_t differing = 0, first = -1;
  for (std::int64_t j = 0; j < compared; ++j) {
    const std::int64_t i = j + 3;
    const bool got = (bytes[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1;
    if (got != StreamBit(record, 40 + j)) {
      if (first < 0) first = j;
      ++differing;
    }
  }
  delete[] record.data;
  r.Field("bits_compared", compared < 0 ? 0 : compared);
  r.Field("bits_differing", differing);
  if (compared <= 0) return r.Fail(Quote(c.file) + " holds no configuration bits after its header");
  if (differing) {
    r.Field("first_differing", first);
    return r.Fail(std::to_string(differing) + " of " + std::to_string(compared) +
                  " configuration bits differ from " + Quote(c.file) +
                  ", the first at configuration bit " + std::to_string(first) + " (bit " +
                  std::to_string(first + 40) + " of the stream)");
  }
  r.Text(c.peName + ": matches " + c.file + " (" + std::to_string(compared) + " configuration bits)");
  return true;
}

bool Session::Readback(const Command& c, Report& r) {
  std::vector<std::uint8_t> bytes;
  int preamble = -1;
  if (!CaptureBytes(Board(), c, bytes, preamble, r)) return false;
  r.Field("file", JsonString(c.file));
  r.Field("bytes", static_cast<std::int64_t>(bytes.size()));
  std::string error;
  if (!WriteWholeFile(c.file, bytes.data(), bytes.size(), error)) return r.Fail(error);
  if (preamble < 0) {
    return r.Fail("the readback holds no preamble; " + c.file + " has the bytes cut at bit 6");
  }
  r.Text(c.peName + ": " + std::to_string(bytes.size()) + " readback bytes written to " + c.file +
         " (preamble " + std::to_string(preamble) + " bits)");
  return true;
}

bool Session::Type(const Command& c, Report& r) {
  // What nativePEType hands its callbacks.
  std::int32_t length = 0;
  std::uint8_t* data = Board().CaptureReadback(c.pe, length);
  if (!data) return r.Fail("the readback of " + c.peName + " did not complete");
  const int preamble = tv1::PreamblePosition(data, length);
  delete[] data;
  const int type = c.pe == kPeX0 ? 22 : 33;
  r.Field("pe_type", type);
  r.Flag("byte_mirrored", true);
  r.Field("header_bits", 0);
  r.Text(c.peName + ": pe type " + std::to_string(type) + ", byte mirrored, header bits 0");
  if (preamble < 0) return r.Fail("the readback of " + c.peName + " holds no preamble");
  return true;
}

bool Session::MemRead(const Command& c, Report& r) {
  r.Field("bank", c.bank);
  r.Field("offset", c.offset);
  std::vector<std::uint32_t> words;
  const MemoryAddress address{c.pe, c.bank, c.offset};
  if (!ReadInChunks(Board(), address, c.count,
                    [&](const std::uint32_t* chunk, std::int32_t, std::int32_t n) {
                      words.insert(words.end(), chunk, chunk + n);
                    })) {
    return r.Fail("the library refused the address");
  }
  r.Field("count", static_cast<std::int64_t>(words.size()));
  if (!c.file.empty()) {
    r.Field("file", JsonString(c.file));
    const std::vector<std::uint8_t> bytes = LittleEndian(words);
    std::string error;
    if (!WriteWholeFile(c.file, bytes.data(), bytes.size(), error)) return r.Fail(error);
    r.Text(c.peName + " bank " + std::to_string(c.bank) + ": " +
           Count(static_cast<std::int64_t>(words.size()), "word") + " from offset " + Hex32(static_cast<std::uint32_t>(c.offset)) + " written to " + c.file);
    return true;
  }
  std::string list;
  for (std::uint32_t w : words) {
    list += (list.empty() ? "" : ",") + std::to_string(w);
    r.Text(Hex32(w));
  }
  r.Field("words", "[" + list + "]");
  return true;
}

bool Session::MemWrite(const Command& c, Report& r) {
  r.Field("bank", c.bank);
  r.Field("offset", c.offset);
  std::vector<std::uint32_t> words = c.words;
  if (!c.file.empty()) {
    r.Field("file", JsonString(c.file));
    std::string bytes, error;
    if (!ReadFile(c.file, sizeof(std::uint32_t) * kBankWords, bytes, error)) return r.Fail(error);
    if (bytes.size() % 4) {
      return r.Fail(Quote(c.file) + " holds " + std::to_string(bytes.size()) +
                    " bytes, not a whole number of 32-bit words");
    }
    words.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
      for (int k = 3; k >= 0; --k) words[i] = words[i] << 8 | static_cast<std::uint8_t>(bytes[4 * i + k]);
    }
  }
  const MemoryAddress address{c.pe, c.bank, c.offset};
  const auto count = static_cast<std::int32_t>(words.size());
  if (!WriteInChunks(Board(), address, count,
                     [&](std::uint32_t* chunk, std::int32_t first, std::int32_t n) {
                       std::memcpy(chunk, words.data() + first, sizeof(std::uint32_t) * n);
                     })) {
    return r.Fail("the library refused the address");
  }
  r.Field("count", count);
  r.Text(c.peName + " bank " + std::to_string(c.bank) + ": " + Count(count, "word") +
         " written from offset " + Hex32(static_cast<std::uint32_t>(c.offset)));
  return true;
}

bool Session::FifoPush(const Command& c, Report& r) {
  Vudor1Board& b = Board();
  const std::string name = FifoName(c.fifo);
  r.Field("fifo", JsonString(name));
  std::size_t pushed = 0;
  for (; pushed < c.items.size(); ++pushed) {
    const std::uint64_t item = c.items[pushed];
    if (b.IsFifoFull(c.fifo)) {
      r.Field("pushed", static_cast<std::int64_t>(pushed));
      return r.Fail("FIFO " + name + " is full: item " + std::to_string(pushed + 1) + " (" +
                    Hex64(item) + ") refused, " + Count(static_cast<std::int64_t>(pushed), "item") +
                    " pushed before it");
    }
    // As nativeTV1_LoadFifo hands an item over: the high word first.
    const std::uint32_t words[2] = {static_cast<std::uint32_t>(item >> 32),
                                    static_cast<std::uint32_t>(item)};
    b.EnqueueNoWait(words, 8, c.fifo);
  }
  r.Field("pushed", static_cast<std::int64_t>(pushed));
  r.Text(name + ": " + Count(static_cast<std::int64_t>(pushed), "item") + " pushed");
  return true;
}

bool Session::FifoPop(const Command& c, Report& r) {
  Vudor1Board& b = Board();
  const std::string name = FifoName(c.fifo);
  r.Field("fifo", JsonString(name));
  std::string list;
  std::int32_t popped = 0;
  for (; popped < c.count && !b.IsFifoEmpty(c.fifo); ++popped) {
    std::uint32_t words[2] = {0, 0};
    b.DequeueNoWait(words, 8, c.fifo);
    const std::uint64_t item = std::uint64_t{words[0]} << 32 | words[1];
    list += (list.empty() ? "\"" : ",\"") + Hex64(item) + "\"";
    r.Text(Hex64(item));
  }
  r.Field("items", "[" + list + "]");
  if (popped < c.count) {
    return r.Fail("FIFO " + name + " ran empty after " + std::to_string(popped) + " of " +
                  Count(c.count, "item"));
  }
  return true;
}

bool Session::Clock(const Command& c, Report& r) {
  r.Field("requested_mhz", Number(c.mhz));
  // The synthesizer would take 0.5 MHz for anything outside its range; refused here instead.
  if (!(c.mhz >= 0.5 && c.mhz <= 100.0)) {
    return r.Fail("MHZ " + Number(c.mhz) + " is outside 0.5 to 100; the clock is left as it was");
  }
  Vudor1Board& b = Board();
  b.SetClock(ClockSpec{c.mhz, 0});
  r.Field("mhz", Number(b.currentFrequency));
  r.Text("clock: " + Number(b.currentFrequency) + " MHz" +
         (b.currentFrequency != c.mhz ? " (the table's nearest below " + Number(c.mhz) + ")" : ""));
  return true;
}

bool Session::Step(const Command& c, Report& r) {
  r.Field("cycles", std::int64_t{c.cycles});
  if (!Board().Step(static_cast<std::int32_t>(c.cycles))) {
    return r.Fail("the board did not deliver " + std::to_string(c.cycles) + " cycles");
  }
  r.Text("stepped " + std::to_string(c.cycles) + " cycles");
  return true;
}

bool Session::Reset(const Command& c, Report& r) {
  r.Flag("gsr", c.level);
  Board().SetGSR(c.pe, c.level);
  r.Text(c.peName + ": GSR " + (c.level ? "on" : "off"));
  return true;
}

bool Session::Handshake(const Command& c, Report& r) {
  Vudor1Board& b = Board();
  if (c.setHandshake) {
    b.SetHandshake(c.pe, c.mask, c.value);  // refuses a mask or value above 3, saying so
    if (c.mask > 3) return r.Fail("MASK " + std::to_string(c.mask) + " is above 3");
    if (c.value > 3) return r.Fail("VALUE " + std::to_string(c.value) + " is above 3");
  }
  const std::uint32_t mask = b.GetHandshakeMask(c.pe), value = b.GetHandshakeValue(c.pe);
  r.Field("mask", std::int64_t{mask});
  r.Field("value", std::int64_t{value});
  r.Text(c.peName + ": mask " + std::to_string(mask) + " value " + std::to_string(value));
  return true;
}

}  // namespace cli
