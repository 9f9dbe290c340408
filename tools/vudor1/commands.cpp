// The commands of vudor1, a row each (the table at the end): its word, its usage, and the
// functions that parse its words and run it. A new command is a row and its two functions.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/vudor1_board.h"
#include "clocks/step_wait.h"
#include "config/bitstream.h"
#include "datapaths/memory_chunks.h"
#include "native/readback_capture.h"
#include "tools/vudor1/command.h"
#include "tools/vudor1/files.h"
#include "tools/vudor1/help.h"
#include "tools/vudor1/report.h"
#include "tools/vudor1/session.h"

#if defined(VUDOR1_BACKEND_SIM)
#include "sim/sim_board.h"
#endif

namespace cli {
namespace {

// Any count but 1 gets a plain "s", so 0 gives "0 words"; thing has to be a noun whose plural is
// formed that way, as "word", "item" and "check" are.
std::string Count(std::int64_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// A JSON object of "x0", "x1", "x2" members.
template <class Value>
std::string PerPe(Value value) {
  // value is called with a PE's mask, not its number, and its result goes in unquoted: it must
  // already be valid JSON, such as true, a number, an object or a string made with JsonString. A
  // callback that indexes an array by PE converts the mask with PeNumber first.
  return "{\"x0\":" + value(kPeX0) + ",\"x1\":" + value(kPeX1) + ",\"x2\":" + value(kPeX2) + "}";
}

// The same as text: "x0 A, x1 B, x2 C".
template <class Word>
std::string EachPe(Word word) {
  std::string text;
  for (int n = 0; n < kPeCount; ++n) {
    // The printed name comes from the row number and the argument from the row's mask, so the two
    // agree as long as row n of kPeFacts describes PE n.
    text += std::string(n ? ", " : "") + "x" + std::to_string(n) + " " + word(kPeFacts[n].mask);
  }
  return text;
}

// The bitstream FILE names, loaded as the Java natives load it. False, with the reason, when
// the path does not fit the record or the file holds no bitstream (the readers say why).
bool LoadBitstreamFile(const std::string& file, std::int32_t pe, const std::string& peName,
                       Bitstream& record, std::string& why) {
  // This test bounds the copy below, which takes size() + 1 bytes because it includes the
  // terminating NUL. A path of exactly kMaxBitstreamPath bytes is accepted, so record.path needs
  // room for one byte more than that.
  if (file.size() > static_cast<std::size_t>(kMaxBitstreamPath)) {
    why = "the path " + Quote(file) + " is longer than " + std::to_string(kMaxBitstreamPath) + " bytes";
    return false;
  }
  std::memcpy(record.path, file.c_str(), file.size() + 1);
  BoardCore::LoadBitstream(record.path, record);
  // The loader reports failure through the record: null data, or a length that is not positive.
  // Whatever it did allocate is released here (delete[] of null does nothing) and the pointer is
  // cleared, so after false the caller has nothing to free. After true the caller owns record.data
  // and must delete[] it.
  if (!record.data || record.length <= 0) {
    delete[] record.data;
    record.data = nullptr;
    why = "no bitstream loaded from " + Quote(file) + "; " + peName + " left as it was";
    return false;
  }
  record.peMask = pe;
  return true;
}

// The command's form of LoadBitstreamFile. The file field is set before loading, so a failed
// report names the file too. On success the caller has to delete[] record.data on every way out.
bool LoadFile(const Command& c, Bitstream& record, Report& r) {
  r.Field("file", JsonString(c.file));
  std::string why;
  return LoadBitstreamFile(c.file, c.pe, c.peName, record, why) || r.Fail(why);
}

// The readback of a PE as nativeReadBackPE makes it: the captured bytes from the preamble on,
// realigned. preamble is where it was found, -1 when not (the bytes are then cut at bit 6).
bool CaptureBytes(Vudor1Board& b, std::int32_t pe, const std::string& peName,
                  std::vector<std::uint8_t>& bytes, int& preamble, std::string& why) {
  const tv1::CapturedReadback readback(b, pe);
  // Whether the capture completed is tested before its length, preamble and data are used. False
  // from here means that no bytes were made, which is a different outcome from a capture without a
  // preamble: that one returns true with preamble at -1.
  if (!readback.Captured()) {
    why = "the readback of " + peName + " did not complete";
    return false;
  }
  const std::int32_t length = readback.Length();
  preamble = readback.Preamble();
  bytes.assign(static_cast<std::size_t>(length), 0);
  // The result is as long as the raw capture although its first bits are cut off, and it is zeroed
  // beforehand. The last preamble bits therefore carry no captured data, which is why
  // CompareWithStream subtracts preamble from the room it has.
  tv1::Realign(readback.Data(), length, preamble < 0 ? 6 : preamble,
               reinterpret_cast<std::int8_t*>(bytes.data()), length);
  return true;
}

// The command's form of the function above: a failure goes into the report, and the preamble
// position becomes a field even when it is -1. True does not mean a preamble was found, so callers
// that depend on one test for a negative value themselves.
bool CaptureBytes(Vudor1Board& b, const Command& c, std::vector<std::uint8_t>& bytes,
                  int& preamble, Report& r) {
  std::string why;
  if (!CaptureBytes(b, c.pe, c.peName, bytes, preamble, why)) return r.Fail(why);
  r.Field("preamble", preamble);
  return true;
}

// Stream bits count from the most significant bit of byte 0: bit 10 is in byte 1, shifted down by
// 7 - 2 = 5. There is no bounds check here, so callers keep n below length * 8.
bool StreamBit(const Bitstream& s, std::int64_t n) {
  return (s.data[n / 8] >> (7 - n % 8)) & 1;
}

// The bits a PE takes from the stream: its length count when the header is well formed (eight
// 1 bits, 0010, 24 bits of count), never more than the stream holds.
std::int64_t BitsTaken(const Bitstream& s) {
  const std::int64_t bits = std::int64_t{s.length} * 8;
  // The count ends at bit 35, so a stream of fewer than 36 bits has no complete count to read and
  // is taken whole.
  if (bits < 36) return bits;
  for (int i = 0; i < 12; ++i) {
    // Of bits 0 to 11 the first eight must be 1, and in the preamble 0010 just bit 10 is 1. One
    // mismatch makes the header malformed, and the whole length of the stream is used instead of
    // the count.
    if (StreamBit(s, i) != (i < 8 || i == 10)) return bits;
  }
  std::int64_t count = 0;
  // The 24 bits are read most significant first, doubling as they go: 1, 0, 1 gives 1, 2, 5. The
  // result may be smaller than the header itself, which CompareWithStream then sees as a negative
  // number of bits to compare.
  for (int i = 12; i < 36; ++i) count = count * 2 + StreamBit(s, i);
  return count < bits ? count : bits;
}

// A readback (preamble found) against the stream it was configured from.
struct StreamComparison {
  std::int64_t compared = 0;  // below 1: the stream holds no configuration bits after its header
  std::int64_t differing = 0;
  std::int64_t first = -1;    // the first configuration bit that differs
};

// After the preamble's 0 1 1 (bits 0 to 2, the earliest bit of a byte in bit 0) the readback
// holds the configuration bits that follow the stream's 40-bit header, as many as the PE took
// and the readback has room for.
StreamComparison CompareWithStream(const Bitstream& record, const std::vector<std::uint8_t>& bytes,
                                   int preamble) {
  StreamComparison c;
  // The 40 header bits are eight 1 bits, four of preamble, 24 of count and four 1 bits. When the
  // PE took fewer than 40 bits this is negative, the loop below does not run, and compared stays
  // below 1 to tell the caller so.
  const std::int64_t taken = BitsTaken(record) - 40;
  // For example, 100 bytes with the preamble at bit 6 leave 800 - 6 - 3 = 791 bits: 6 were cut off
  // the front and 3 are the leading 0 1 1.
  const std::int64_t room = static_cast<std::int64_t>(bytes.size()) * 8 - preamble - 3;
  c.compared = taken < room ? taken : room;
  for (std::int64_t j = 0; j < c.compared; ++j) {
    const std::int64_t i = j + 3;
    // The two sides count bits within a byte in opposite directions. For j = 5 the readback bit is
    // 8, the lowest bit of byte 1, while the stream bit is 45, in byte 5 shifted down by 2. Using
    // one order for both would report differences in a matching configuration.
    const bool got = (bytes[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1;
    if (got != StreamBit(record, 40 + j)) {
      if (c.first < 0) c.first = j;
      ++c.differing;
    }
  }
  return c;
}

// Shifts make the byte order the same on any host: 0x11223344 becomes 44 33 22 11. MemWrite does
// the reverse when it reads a file, so a file from mem read -o can be given to mem write -i.
std::vector<std::uint8_t> LittleEndian(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(words.size() * 4);
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return bytes;
}

// The empty and full flags of every FIFO, as JSON and as text (" a0 empty a1 full ...").
struct FifoFlags {
  // text starts with a blank, so Info can append it straight after "fifos:" while Selftest drops
  // that first character. It has an entry for each FIFO and is therefore not empty once
  // ReadFifoFlags has filled it.
  std::string json, text;
  bool reset = true;  // every FIFO empty, none full
};

FifoFlags ReadFifoFlags(Vudor1Board& b) {
  FifoFlags flags;
  flags.json = "{";
  for (std::int32_t f = 0; f < 8; ++f) {
    // The two flags come from separate calls, so they need not belong to the same instant while a
    // design is using the FIFO. Both being set is shown as "empty+full" and clears reset, as does
    // neither being set.
    const bool empty = b.IsFifoEmpty(f), full = b.IsFifoFull(f);
    flags.reset = flags.reset && empty && !full;
    flags.json += std::string(f ? "," : "") + JsonString(FifoName(f)) + ":{\"empty\":" +
                  (empty ? "true" : "false") + ",\"full\":" + (full ? "true" : "false") + "}";
    flags.text += " " + FifoName(f) + " " +
                  (empty ? (full ? "empty+full" : "empty") : (full ? "full" : "neither"));
  }
  flags.json += "}";
  return flags;
}

// info

bool ParseNothing(Words& w, Command&) { return w.End(); }

// Info describes the board and passes no judgement: it returns true even when the release differs
// from the IF PROM or no PE is configured. A script that needs a particular state has to check it
// with another command.
bool Info(Session& s, const Command&, Report& r) {
  Vudor1Board& b = s.Board();
  r.Flag("other_handles_open", OtherHandlesOpen());
  r.Text(std::string("driver: board granted, ") +
         (OtherHandlesOpen() ? "other handles of it are open" : "no other handle open"));

  const InterfaceRevision* rev = b.GetInterfaceRevision();
  // Without a revision record the report still goes on to the EEPROM, clock and the rest. In that
  // case if_prom is null, and if_prom_text and release_match are left out.
  if (rev) {
    const bool match = rev->major == kReleaseMajor && rev->minor == kReleaseMinor &&
                       rev->patch == kReleasePatch;
    // The buffer serves twice, first for the PROM's revision and then for the release, so the
    // first text must have gone into the report before the second snprintf. Three decimal ints of
    // at most 11 characters, two dots and the NUL need 36 bytes.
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
  // Widening to 64 bits keeps a word with bit 31 set positive in the JSON; 0x80000000 is reported
  // as 2147483648. The text line gives the same word in hex.
  r.Field("eeprom", std::int64_t{eeprom});
  r.Text("eeprom: " + Hex32(eeprom));

  r.Field("clock_mhz", Number(b.currentFrequency));
  r.Text("clock: " + Number(b.currentFrequency) + " MHz" +
         (b.currentFrequency > 0.0 ? "" : " (not programmed in this session)"));

  // One bit per PE, read once, so that the JSON and the text line cannot disagree. The words true
  // and false serve as JSON literals and as plain text alike.
  const std::int32_t configured = b.ConfiguredPes();
  const auto done = [&](std::int32_t pe) { return std::string((configured & pe) ? "true" : "false"); };
  r.Field("done", PerPe(done));
  r.Text("done: " + EachPe(done));

  const FifoFlags fifos = ReadFifoFlags(b);
  r.Field("fifos", fifos.json);
  r.Text("fifos:" + fifos.text);

  std::uint32_t masks[kPeCount], values[kPeCount];
  std::string lines = "handshake:";
  for (int pe = 0; pe < kPeCount; ++pe) {
    // Masks and values are kept in arrays, by PE number, because they are shown twice: in the text
    // line built here and in the JSON object below. The second use does not read the board again.
    masks[pe] = b.GetHandshakeMask(kPeFacts[pe].mask);
    values[pe] = b.GetHandshakeValue(kPeFacts[pe].mask);
    lines += " x" + std::to_string(pe) + " mask " + std::to_string(masks[pe]) + " value " +
             std::to_string(values[pe]) + (pe < kPeCount - 1 ? "," : "");
  }
  r.Field("handshake", PerPe([&](std::int32_t pe) {
            const int i = PeNumber(pe);
            return "{\"mask\":" + std::to_string(masks[i]) + ",\"value\":" + std::to_string(values[i]) + "}";
          }));
  r.Text(lines);

  // What holds a design still besides DONE: GSR and GTS of each PE and the PE clock's run lines,
  // as xn_ctrl_reg reads; on the simulated board also what each PE's socket holds.
  const std::uint32_t ctrl = b.ReadRegisterWord(register_map::xn_ctrl_reg.index);
  struct PeLine {
    const char* name;
    // GsrMask and GtsMask take a PE mask and give that PE's bit in the control register, which
    // lets one loop report both lines.
    std::uint32_t (*mask)(std::int32_t);
  };
  for (const PeLine line : {PeLine{"gsr", GsrMask}, PeLine{"gts", GtsMask}}) {
    const auto held = [&](std::int32_t pe) { return (ctrl & line.mask(pe)) != 0; };
    r.Field(line.name, PerPe([&](std::int32_t pe) { return std::string(held(pe) ? "true" : "false"); }));
    r.Text(std::string(line.name) + ": " +
           EachPe([&](std::int32_t pe) { return std::string(held(pe) ? "held" : "released"); }));
  }
  // A default-constructed register object, used for the masks of its fields. The value tested
  // against them is ctrl, read above.
  const XnCtrlReg fields;
  // Running freely takes both free_run and clk1_run. A counted step takes clk2_run together with
  // step_busy, and is considered when the clock is not free. With clk2_run still set but step_busy
  // clear, the clock counts as stopped.
  const bool free = (ctrl & fields.free_run.mask) && (ctrl & fields.clk1_run.mask);
  const bool step = !free && (ctrl & fields.clk2_run.mask) && (ctrl & fields.step_busy.mask);
  r.Field("pe_clock", JsonString(free ? "free" : step ? "step" : "stopped"));
  r.Text(std::string("pe clock: ") + (free ? "running freely" : step ? "running a counted step" : "stopped"));

  // The status of the latest interrupt: the board keeps it in word 28 until the next.
  const std::uint32_t status = b.ReadRegisterWord(register_map::kInterruptStatusWord);
  r.Field("interrupt_status", std::int64_t{status});
  r.Text("interrupt status: " + Hex32(status));

#if defined(VUDOR1_BACKEND_SIM)
  // Both tables are indexed by the numeric value of the model state, so their entries must stay in
  // the order of that enumeration. A state added there needs an entry in each table, or the lookup
  // reads past the end.
  static const char* const kModelJson[] = {"none", "waiting", "running", "stopped"};
  static const char* const kModelText[] = {"none", "waiting for DONE", "running", "stopped until a reset"};
  const auto model = [](std::int32_t pe) { return static_cast<int>(sim::ModelStateOf(PeNumber(pe))); };
  r.Field("models", PerPe([&](std::int32_t pe) { return JsonString(kModelJson[model(pe)]); }));
  r.Text("models: " + EachPe([&](std::int32_t pe) { return std::string(kModelText[model(pe)]); }));
  r.Text(sim::StressText());
#endif
  return true;
}

// program PE FILE, verify PE FILE

bool ParsePeFile(Words& w, Command& c) { return w.Pe(c) && w.File(c.file) && w.End(); }

bool Program(Session& s, const Command& c, Report& r) {
  Bitstream record{};
  // The file is loaded before the call of s.Board(), so a file that holds no bitstream fails the
  // command before the PE is touched, and without this command opening the board.
  if (!LoadFile(c, record, r)) return false;
  r.Field("bytes", record.length);
  const bool done = s.Board().ProgramPe(record);  // as nativeTV1_ProgramPe programs it
  // The stream is not needed once ProgramPe has returned, and releasing it before done is tested
  // covers both ways out below.
  delete[] record.data;
  r.Flag("done", done);
  if (!done) return r.Fail("DONE of " + c.peName + " is not asserted after " + Quote(c.file));
  r.Text(c.peName + ": configured from " + c.file + ", DONE asserted; held in GSR");
  return true;
}

bool Verify(Session& s, const Command& c, Report& r) {
  Bitstream record{};
  if (!LoadFile(c, record, r)) return false;
  std::vector<std::uint8_t> bytes;
  int preamble = -1;
  const bool captured = CaptureBytes(s.Board(), c, bytes, preamble, r);
  // A failed capture has already put its reason in the report, so that case just returns false.
  // The missing preamble is not a failure to CaptureBytes, so its reason is given here. Both ways
  // have to release the stream loaded above.
  if (!captured || preamble < 0) {
    delete[] record.data;
    return captured ? r.Fail("the readback of " + c.peName + " holds no preamble") : false;
  }
  const StreamComparison compare = CompareWithStream(record, bytes, preamble);
  // The results are copied as plain numbers, and record.data is released as soon as the comparison
  // is done, ahead of the several returns below.
  const std::int64_t compared = compare.compared, differing = compare.differing, first = compare.first;
  delete[] record.data;
  r.Field("bits_compared", compared < 0 ? 0 : compared);
  r.Field("bits_differing", differing);
  // A stream that ends with its header, or whose count is 40 or less, leaves nothing to compare.
  // That is a failure: zero differences out of zero bits must not pass as a match. The field above
  // shows 0 where compared is negative.
  if (compared <= 0) return r.Fail(Quote(c.file) + " holds no configuration bits after its header");
  if (differing) {
    r.Field("first_differing", first);
    // The place is given in two numberings: configuration bit 0 is bit 40 of the stream, just
    // after the header, so a first difference at configuration bit 100 is bit 140 of the stream.
    return r.Fail(std::to_string(differing) + " of " + std::to_string(compared) +
                  " configuration bits differ from " + Quote(c.file) +
                  ", the first at configuration bit " + std::to_string(first) + " (bit " +
                  std::to_string(first + 40) + " of the stream)");
  }
  r.Text(c.peName + ": matches " + c.file + " (" + std::to_string(compared) + " configuration bits)");
  return true;
}

// readback PE -o FILE

bool ParseReadback(Words& w, Command& c) { return w.Pe(c) && w.FlagFile("-o", c.file) && w.End(); }

bool Readback(Session& s, const Command& c, Report& r) {
  std::vector<std::uint8_t> bytes;
  int preamble = -1;
  if (!CaptureBytes(s.Board(), c, bytes, preamble, r)) return false;
  r.Field("file", JsonString(c.file));
  r.Field("bytes", static_cast<std::int64_t>(bytes.size()));
  std::string error;
  // FILE is written before the preamble is judged. Without a preamble the command fails, yet the
  // file exists and holds the bytes cut at bit 6.
  if (!WriteWholeFile(c.file, bytes.data(), bytes.size(), error)) return r.Fail(error);
  if (preamble < 0) {
    return r.Fail("the readback holds no preamble; " + c.file + " has the bytes cut at bit 6");
  }
  r.Text(c.peName + ": " + std::to_string(bytes.size()) + " readback bytes written to " + c.file +
         " (preamble " + std::to_string(preamble) + " bits)");
  return true;
}

// type PE

bool ParsePe(Words& w, Command& c) { return w.Pe(c) && w.End(); }

bool Type(Session& s, const Command& c, Report& r) {
  // What nativePEType hands its callbacks.
  const tv1::CapturedReadback readback(s.Board(), c.pe);
  if (!readback.Captured()) return r.Fail("the readback of " + c.peName + " did not complete");
  const int preamble = readback.Preamble();
  // The type comes from the fixed facts about the PE, not from the captured bits. The readback
  // decides just whether the command succeeds, and because the fields are set before the preamble
  // is tested, a report that fails for want of one still carries them.
  const int type = kPeFacts[PeNumber(c.pe)].type;
  r.Field("pe_type", type);
  r.Flag("byte_mirrored", true);
  r.Field("header_bits", 0);
  r.Text(c.peName + ": pe type " + std::to_string(type) + ", byte mirrored, header bits 0");
  if (preamble < 0) return r.Fail("the readback of " + c.peName + " holds no preamble");
  return true;
}

// mem read PE BANK OFFSET COUNT [-o FILE], mem write PE BANK OFFSET (WORD... | -i FILE)

// The rest of the words as 32-bit words (negative ones in two's complement), or as 64-bit items.
bool ParseWordList(Words& w, Command& c) {
  // An empty list is accepted here; ParseMem and ParseExpect test for a first word themselves, so
  // that they can give their own reason. No End() call is needed afterwards, since the loop stops
  // when the words run out.
  while (w.More()) {
    std::uint32_t word = 0;
    // The range covers signed and unsigned spellings of 32 bits: -1 and 4294967295 both store
    // 0xFFFFFFFF.
    if (!w.Integer("WORD", INT32_MIN, UINT32_MAX, word)) return false;
    c.words.push_back(word);
  }
  return true;
}

bool ParseItemList(Words& w, Command& c) {
  if (!w.More()) return w.Fail("ITEM is missing");
  while (w.More()) {
    std::uint64_t item = 0;
    if (!w.Item(item)) return false;
    c.items.push_back(item);
  }
  return true;
}

bool ParseMem(Words& w, Command& c) {
  // Bank and offset may be any 32-bit integer here. Whether the PE has that bank or offset is
  // settled when the command runs, by the library's refusal, so a script with a bad address passes
  // the parse and fails on reaching that line.
  if (!w.Form("read", "write", c) || !w.Pe(c) || !w.Integer("BANK", INT32_MIN, INT32_MAX, c.bank) ||
      !w.Integer("OFFSET", INT32_MIN, INT32_MAX, c.offset)) {
    return false;
  }
  if (c.form == 0) {
    if (!w.Integer("COUNT", 0, INT32_MAX, c.count)) return false;
    if (w.More() && !w.FlagFile("-o", c.file)) return false;
    return w.End();
  }
  // The flag is recognized just as the first word after OFFSET. Otherwise the words are read as
  // numbers, so a leading -5 is data and not a flag.
  if (w.More() && w.Peek() == "-i") return w.FlagFile("-i", c.file) && w.End();
  if (!w.More()) return w.Fail("WORD... or -i FILE is missing");
  return ParseWordList(w, c);
}

// count words from address on, appended to words; false when the library refuses the address.
bool ReadWords(Vudor1Board& b, const MemoryAddress& address, std::int32_t count,
               std::vector<std::uint32_t>& words) {
  // The words are appended to what the vector already holds, so callers pass an empty one. Besides
  // the result, the vector's size shows whether a read was complete, and CheckMemory relies on
  // that for the banks it saves.
  return ReadInChunks(b, address, count, [&](const std::uint32_t* chunk, std::int32_t, std::int32_t n) {
    words.insert(words.end(), chunk, chunk + n);
  });
}

bool WriteWords(Vudor1Board& b, const MemoryAddress& address, const std::vector<std::uint32_t>& words) {
  // first is the index in words at which a chunk begins: a chunk of n words with first = 1000
  // takes words 1000 to 1000 + n - 1. The total is passed as a 32-bit count.
  return WriteInChunks(b, address, static_cast<std::int32_t>(words.size()),
                       [&](std::uint32_t* chunk, std::int32_t first, std::int32_t n) {
                         std::memcpy(chunk, words.data() + first, sizeof(std::uint32_t) * n);
                       });
}

// Decimal, because JSON has no hexadecimal numbers; the text output shows the same words in hex.
// An empty list gives [].
std::string NumberList(const std::vector<std::uint32_t>& words) {
  std::string list;
  for (std::uint32_t w : words) list += (list.empty() ? "" : ",") + std::to_string(w);
  return "[" + list + "]";
}

bool MemRead(Session& s, const Command& c, Report& r) {
  r.Field("bank", c.bank);
  r.Field("offset", c.offset);
  std::vector<std::uint32_t> words;
  if (!ReadWords(s.Board(), MemoryAddress{c.pe, c.bank, c.offset}, c.count, words)) {
    return r.Fail("the library refused the address");
  }
  r.Field("count", static_cast<std::int64_t>(words.size()));
  // With -o the words go to the file and the report carries just their count and the file name.
  // Without it they appear in both the text and the JSON.
  if (!c.file.empty()) {
    r.Field("file", JsonString(c.file));
    const std::vector<std::uint8_t> bytes = LittleEndian(words);
    std::string error;
    if (!WriteWholeFile(c.file, bytes.data(), bytes.size(), error)) return r.Fail(error);
    r.Text(c.peName + " bank " + std::to_string(c.bank) + ": " +
           Count(static_cast<std::int64_t>(words.size()), "word") + " from offset " + Hex32(static_cast<std::uint32_t>(c.offset)) + " written to " + c.file);
    return true;
  }
  for (std::uint32_t w : words) r.Text(Hex32(w));
  r.Field("words", NumberList(words));
  return true;
}

bool MemWrite(Session& s, const Command& c, Report& r) {
  r.Field("bank", c.bank);
  r.Field("offset", c.offset);
  std::vector<std::uint32_t> words = c.words;
  if (!c.file.empty()) {
    r.Field("file", JsonString(c.file));
    std::string bytes, error;
    // The size limit is one bank in bytes, whatever OFFSET is. A file that fits this limit but
    // would run past the end of the bank from OFFSET on is left to the address check of the write.
    if (!ReadFile(c.file, sizeof(std::uint32_t) * kBankWords, bytes, error)) return r.Fail(error);
    // A trailing part of a word is refused before anything is written, so the bank is not left
    // with part of the file.
    if (bytes.size() % 4) {
      return r.Fail(Quote(c.file) + " holds " + std::to_string(bytes.size()) +
                    " bytes, not a whole number of 32-bit words");
    }
    words.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
      // Bytes are taken from the highest down: 44 33 22 11 in the file builds 0x11, 0x1122,
      // 0x112233, 0x11223344. The words start at zero because resize fills new elements with
      // zeros, and the cast stops a byte of 0x80 or more from being sign-extended where char is
      // signed.
      for (int k = 3; k >= 0; --k) words[i] = words[i] << 8 | static_cast<std::uint8_t>(bytes[4 * i + k]);
    }
  }
  const auto count = static_cast<std::int32_t>(words.size());
  if (!WriteWords(s.Board(), MemoryAddress{c.pe, c.bank, c.offset}, words)) {
    return r.Fail("the library refused the address");
  }
  r.Field("count", count);
  r.Text(c.peName + " bank " + std::to_string(c.bank) + ": " + Count(count, "word") +
         " written from offset " + Hex32(static_cast<std::uint32_t>(c.offset)));
  return true;
}

bool Mem(Session& s, const Command& c, Report& r) {
  return c.form == 0 ? MemRead(s, c, r) : MemWrite(s, c, r);
}

// fifo push FIFO ITEM..., fifo pop FIFO [COUNT]

bool ParseFifo(Words& w, Command& c) {
  if (!w.Form("push", "pop", c) || !w.Fifo(c)) return false;
  if (c.form == 1) {
    // The default when COUNT is not given. After "all" it stays 1 and is not used: FifoPop looks
    // at c.all first and asks PopItems for a negative count.
    c.count = 1;
    c.all = w.More() && w.Peek() == "all";
    if (c.all) {
      std::string all;
      // Peek left the word in place; this call takes it, so that End() below can succeed.
      w.Next("COUNT", all);
    } else if (w.More() && !w.Integer("COUNT", 0, INT32_MAX, c.count)) {
      return false;
    }
    return w.End();
  }
  return ParseItemList(w, c);
}

bool FifoPush(Session& s, const Command& c, Report& r) {
  Vudor1Board& b = s.Board();
  const std::string name = FifoName(c.fifo);
  r.Field("fifo", JsonString(name));
  std::size_t pushed = 0;
  for (; pushed < c.items.size(); ++pushed) {
    const std::uint64_t item = c.items[pushed];
    // As nativeTV1_LoadFifo hands an item over: the full flag, then the high word first.
    if (!b.OfferItem(c.fifo, item)) {
      r.Field("pushed", static_cast<std::int64_t>(pushed));
      return r.Fail("FIFO " + name + " is full: item " + std::to_string(pushed + 1) + " (" +
                    Hex64(item) + ") refused, " + Count(static_cast<std::int64_t>(pushed), "item") +
                    " pushed before it");
    }
  }
  r.Field("pushed", static_cast<std::int64_t>(pushed));
  r.Text(name + ": " + Count(static_cast<std::int64_t>(pushed), "item") + " pushed");
  return true;
}

// Pops up to count items, every item the FIFO holds for a negative count, as nativeTV1_DumpFifo
// takes an item: the high word first.
std::vector<std::uint64_t> PopItems(Vudor1Board& b, std::int32_t fifo, std::int64_t count) {
  std::vector<std::uint64_t> items;
  std::uint64_t item;
  // The count is tested before PollItem because polling takes the item out of the FIFO: the other
  // way round, one item too many would be removed and lost. With a negative count the loop goes on
  // until a poll finds the FIFO empty, so it lasts as long as a running design keeps it filled.
  while ((count < 0 || static_cast<std::int64_t>(items.size()) < count) && b.PollItem(fifo, item)) {
    items.push_back(item);
  }
  return items;
}

std::string ItemList(const std::vector<std::uint64_t>& items) {
  std::string list;
  // Items are written as quoted hex strings, which keeps all 64 bits; a reader that holds JSON
  // numbers as doubles is exact only up to 2^53.
  for (std::uint64_t item : items) list += (list.empty() ? "\"" : ",\"") + Hex64(item) + "\"";
  return "[" + list + "]";
}

bool FifoPop(Session& s, const Command& c, Report& r) {
  const std::string name = FifoName(c.fifo);
  r.Field("fifo", JsonString(name));
  const std::vector<std::uint64_t> items = PopItems(s.Board(), c.fifo, c.all ? -1 : c.count);
  for (std::uint64_t item : items) r.Text(Hex64(item));
  // What was popped is reported before the shortfall is judged. Those items have left the FIFO, so
  // even when the command fails this report is where they can be found.
  r.Field("items", ItemList(items));
  const auto popped = static_cast<std::int32_t>(items.size());
  if (!c.all && popped < c.count) {
    return r.Fail("FIFO " + name + " ran empty after " + std::to_string(popped) + " of " +
                  Count(c.count, "item"));
  }
  return true;
}

bool Fifo(Session& s, const Command& c, Report& r) {
  return c.form == 0 ? FifoPush(s, c, r) : FifoPop(s, c, r);
}

// clock MHZ

bool ParseClock(Words& w, Command& c) { return w.Real("MHZ", c.mhz) && w.End(); }

bool Clock(Session& s, const Command& c, Report& r) {
  r.Field("requested_mhz", Number(c.mhz));
  // The synthesizer would take 0.5 MHz for anything outside its range; refused here instead.
  if (!(c.mhz >= 0.5 && c.mhz <= 100.0)) {
    return r.Fail("MHZ " + Number(c.mhz) + " is outside 0.5 to 100; the clock is left as it was");
  }
  Vudor1Board& b = s.Board();
  b.SetClock(ClockSpec{c.mhz, 0});
  // The frequency reported is the one the board object holds after SetClock, which may be lower
  // than the one asked for; the text line then says so. Both numbers are in the JSON for a script
  // to compare.
  r.Field("mhz", Number(b.currentFrequency));
  r.Text("clock: " + Number(b.currentFrequency) + " MHz" +
         (b.currentFrequency != c.mhz ? " (the table's nearest below " + Number(c.mhz) + ")" : ""));
  return true;
}

// step CYCLES

bool ParseStep(Words& w, Command& c) { return w.Integer("CYCLES", 0, UINT32_MAX, c.cycles) && w.End(); }

bool Step(Session& s, const Command& c, Report& r) {
  r.Field("cycles", std::int64_t{c.cycles});
  // A count above 2147483647 is passed as a negative int32 with the same 32 bits: 4294967295 goes
  // in as -1. The report uses the unsigned value.
  if (!s.Board().Step(static_cast<std::int32_t>(c.cycles))) {
    return r.Fail("the board did not deliver " + std::to_string(c.cycles) + " cycles");
  }
  r.Text("stepped " + std::to_string(c.cycles) + " cycles");
  return true;
}

// reset PE on|off

bool ParseReset(Words& w, Command& c) {
  std::string word;
  if (!w.Pe(c) || !w.Next("on|off", word)) return false;
  if (word != "on" && word != "off") return w.Fail(Quote(word) + " is not on or off");
  c.level = word == "on";
  return w.End();
}

bool Reset(Session& s, const Command& c, Report& r) {
  r.Flag("gsr", c.level);
  s.Board().SetGSR(c.pe, c.level);
  r.Text(c.peName + ": GSR " + (c.level ? "on" : "off"));
  return true;
}

// handshake PE [MASK VALUE]

bool ParseHandshake(Words& w, Command& c) {
  if (!w.Pe(c)) return false;
  // PE alone is the form that prints the lines. Once a further word is present both numbers are
  // required, so a MASK without a VALUE is a usage error.
  if (!w.More()) return true;
  c.setHandshake = true;
  // Any 32-bit number parses; the limit of 3 is applied when the command runs. A script with a
  // MASK of 4 therefore starts, and stops at that line.
  return w.Integer("MASK", 0, UINT32_MAX, c.mask) && w.Integer("VALUE", 0, UINT32_MAX, c.value) && w.End();
}

bool Handshake(Session& s, const Command& c, Report& r) {
  Vudor1Board& b = s.Board();
  if (c.setHandshake) {
    b.SetHandshake(c.pe, c.mask, c.value);  // refuses a mask or value above 3, saying so
    if (c.mask > 3) return r.Fail("MASK " + std::to_string(c.mask) + " is above 3");
    if (c.value > 3) return r.Fail("VALUE " + std::to_string(c.value) + " is above 3");
  }
  // Read after any setting, so the report shows what the board returns and not the arguments. The
  // value may include lines outside the mask, which the host does not drive.
  const std::uint32_t mask = b.GetHandshakeMask(c.pe), value = b.GetHandshakeValue(c.pe);
  r.Field("mask", std::int64_t{mask});
  r.Field("value", std::int64_t{value});
  r.Text(c.peName + ": mask " + std::to_string(mask) + " value " + std::to_string(value));
  return true;
}

// expect fifo FIFO ITEM..., expect mem PE BANK OFFSET WORD..., expect irq STATUS [TIMEOUT_MS]

bool ParseExpect(Words& w, Command& c) {
  // The order of these words fixes command.form, on which the rest of this function and Expect
  // both branch: 0 is fifo, 1 is mem, 2 is irq. A word inserted in the middle shifts the numbers
  // in both places.
  if (!w.Form({"fifo", "mem", "irq"}, c)) return false;
  if (c.form == 0) return w.Fifo(c) && ParseItemList(w, c);
  if (c.form == 1) {
    if (!w.Pe(c) || !w.Integer("BANK", INT32_MIN, INT32_MAX, c.bank) ||
        !w.Integer("OFFSET", INT32_MIN, INT32_MAX, c.offset)) {
      return false;
    }
    if (!w.More()) return w.Fail("WORD is missing");
    return ParseWordList(w, c);
  }
  if (!w.Integer("STATUS", INT32_MIN, UINT32_MAX, c.status)) return false;
  if (w.More() && !w.Integer("TIMEOUT_MS", 0, INT32_MAX, c.timeoutMs)) return false;
  return w.End();
}

// The differences of what was seen from what was expected, "1 of 2 items differs: item 2
// expected X, seen Y", the first kShownDifferences of them; "" when there are none. seen may be
// shorter: what it lacks is seen as missing.
constexpr std::size_t kShownDifferences = 8;

// Compares position by position over the length of expected; elements of seen beyond that are not
// looked at. where turns an index into a place name, show turns a value into text, and missing is
// the text for a position that seen does not reach. An empty result means a match.
template <class T, class Where, class Show>
std::string Differences(const std::vector<T>& expected, const std::vector<T>& seen, const char* thing,
                        Where where, Show show, const char* missing) {
  std::size_t differing = 0;
  std::string list;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const bool there = i < seen.size();
    if (there && seen[i] == expected[i]) continue;
    // The counter goes up before the limit is tested, so differences past the eighth are counted
    // without being listed. With 10 of 20 items wrong, eight are shown, followed by "; and 2
    // more".
    if (++differing > kShownDifferences) continue;
    list += "; " + where(i) + " expected " + show(expected[i]) + ", seen " + (there ? show(seen[i]) : missing);
  }
  if (differing == 0) return "";
  if (differing > kShownDifferences) list += "; and " + std::to_string(differing - kShownDifferences) + " more";
  // Each listed entry begins with "; ", and substr(2) removes the first of these separators. The
  // list cannot be empty here because differing is at least 1.
  return std::to_string(differing) + " of " + Count(static_cast<std::int64_t>(expected.size()), thing) +
         (differing == 1 ? " differs: " : " differ: ") + list.substr(2);
}

bool ExpectFifo(Session& s, const Command& c, Report& r) {
  const std::string name = FifoName(c.fifo);
  r.Field("fifo", JsonString(name));
  // The comparison consumes the items, whether they match or not, so a repeated expect sees the
  // ones behind them. No more are popped than were given: further items stay in the FIFO and do
  // not make the command fail.
  const std::vector<std::uint64_t> seen =
      PopItems(s.Board(), c.fifo, static_cast<std::int64_t>(c.items.size()));
  r.Field("expected", ItemList(c.items));
  r.Field("seen", ItemList(seen));
  const std::string differences = Differences(
      c.items, seen, "item", [](std::size_t i) { return "item " + std::to_string(i + 1); }, Hex64,
      "nothing (the FIFO ran empty)");
  if (!differences.empty()) return r.Fail(name + ": " + differences);
  r.Text(name + ": " + Count(static_cast<std::int64_t>(seen.size()), "item") + " as expected");
  return true;
}

bool ExpectMem(Session& s, const Command& c, Report& r) {
  r.Field("bank", c.bank);
  r.Field("offset", c.offset);
  std::vector<std::uint32_t> seen;
  if (!ReadWords(s.Board(), MemoryAddress{c.pe, c.bank, c.offset},
                 static_cast<std::int32_t>(c.words.size()), seen)) {
    return r.Fail("the library refused the address");
  }
  r.Field("expected", NumberList(c.words));
  r.Field("seen", NumberList(seen));
  const std::string where = c.peName + " bank " + std::to_string(c.bank);
  const std::string differences = Differences(
      c.words, seen, "word",
      [&](std::size_t i) { return "offset " + Hex32(static_cast<std::uint32_t>(c.offset) + static_cast<std::uint32_t>(i)); },
      Hex32, "nothing");
  if (!differences.empty()) return r.Fail(where + ": " + differences);
  r.Text(where + ": " + Count(static_cast<std::int64_t>(seen.size()), "word") + " from offset " +
         Hex32(static_cast<std::uint32_t>(c.offset)) + " as expected");
  return true;
}

// The interrupt status register holds the status of the latest interrupt until the next; it is
// read until it holds STATUS or TIMEOUT_MS have passed, a millisecond's sleep between reads.
bool ExpectIrq(Session& s, const Command& c, Report& r) {
  Vudor1Board& b = s.Board();
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  std::uint32_t seen = b.ReadRegisterWord(register_map::kInterruptStatusWord);
  // With a timeout of 0 the time test is false at once, which leaves the single read above. A
  // status left from an earlier interrupt matches straight away, while one replaced by another
  // between two reads goes unseen, because the register holds just the latest.
  while (seen != c.status && elapsed() < c.timeoutMs) {
    b.Sleep(1);
    seen = b.ReadRegisterWord(register_map::kInterruptStatusWord);
  }
  r.Field("expected", std::int64_t{c.status});
  r.Field("seen", std::int64_t{seen});
  r.Field("timeout_ms", c.timeoutMs);
  if (seen != c.status) {
    return r.Fail("the interrupt status register reads " + Hex32(seen) + ", not " + Hex32(c.status) +
                  (c.timeoutMs ? " within " + std::to_string(c.timeoutMs) + " ms" : ""));
  }
  r.Text("interrupt status: " + Hex32(seen) + " as expected");
  return true;
}

bool Expect(Session& s, const Command& c, Report& r) {
  return c.form == 0 ? ExpectFifo(s, c, r) : c.form == 1 ? ExpectMem(s, c, r) : ExpectIrq(s, c, r);
}

// selftest [x0=FILE] [x1=FILE] [x2=FILE] [eeprom=WORD]

bool ParseSelftest(Words& w, Command& c) {
  while (w.More()) {
    std::string word;
    // Cannot run out of words, as More() was tested by the loop. The arguments may come in any
    // order, and giving none at all is valid.
    w.Next("ARGUMENT", word);
    const std::size_t equals = word.find('=');
    // The split is at the first '=', so x0=a=b.bit gives the key x0 and the file a=b.bit. A word
    // without '=' gets an empty key and ends in the usage error at the bottom.
    const std::string key = word.substr(0, equals == std::string::npos ? 0 : equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    int pe = 0;
    if (key == "eeprom") {
      std::int64_t v = 0;
      // A separate flag records that a word was given, since 0 is a valid EEPROM word and cannot
      // stand for "not given".
      if (c.eepromGiven) return w.Fail("a second eeprom=WORD");
      if (!ParseInteger(value, INT32_MIN, UINT32_MAX, v)) {
        return w.Fail("eeprom=WORD " + Quote(value) + " is not a number from " + std::to_string(INT32_MIN) +
                      " to " + std::to_string(UINT32_MAX));
      }
      c.eepromGiven = true;
      c.eeprom = static_cast<std::uint32_t>(v);
    } else if (ParsePeNumber(key, pe)) {
      if (!c.peFiles[pe].empty()) return w.Fail("a second x" + std::to_string(pe) + "=FILE");
      // An empty name in peFiles means that no file was given, so an empty FILE has to be refused:
      // stored, it would silently skip the configuration of that PE and let a second argument for
      // it through.
      if (value.empty()) return w.Fail(Quote(word) + ": FILE is missing");
      if (value.find('\0') != std::string::npos) return w.Fail("FILE " + Quote(value) + " holds a NUL character");
      c.peFiles[pe] = value;
    } else {
      return w.Fail(Quote(word) + " is not x0=FILE, x1=FILE, x2=FILE or eeprom=WORD");
    }
  }
  return true;
}

// The checks of a selftest, a line each, and what they add up to.
class Checks {
 public:
  // The report is held by reference and must outlive this object. The checks are added in the
  // order they run, and Finish comes once, last: it is what puts the collected JSON into the
  // report and turns the failures into the command's result.
  explicit Checks(Report& r) : r_(r) {}
  void Add(const std::string& name, bool ok, const std::string& expected, const std::string& seen) {
    json_ += std::string(json_.empty() ? "" : ",") + "{\"check\":" + JsonString(name) +
             ",\"ok\":" + (ok ? "true" : "false") + ",\"expected\":" + JsonString(expected) +
             ",\"seen\":" + JsonString(seen) + "}";
    // The text line goes to the report at once, while the JSON entry above is collected for
    // Finish. Both labels are eight characters wide, so the check names line up.
    r_.Text(std::string(ok ? "ok      " : "FAILED  ") + name + ": expected " + expected + "; seen " + seen);
    ++count_;
    if (ok) return;
    failed_ += (failed_.empty() ? "" : ", ") + name;
    ++failures_;
  }
  bool Finish() {
    r_.Field("checks", "[" + json_ + "]");
    r_.Field("passed", count_ - failures_);
    r_.Field("failed", failures_);
    if (failures_) {
      // A single failure message for the whole command, with the names of the failed checks in the
      // order they ran.
      return r_.Fail(std::to_string(failures_) + " of " + Count(count_, "check") + " failed: " + failed_);
    }
    r_.Text("selftest: " + Count(count_, "check") + ", all passed");
    return true;
  }

 private:
  Report& r_;
  std::string json_, failed_;
  std::int64_t count_ = 0, failures_ = 0;
};

// A PE configured from its file: DONE, and its readback against the file.
void CheckConfiguration(Vudor1Board& b, int n, const std::string& file, Checks& checks) {
  const std::string pe = "x" + std::to_string(n);
  Bitstream record{};
  std::string why;
  // A file that does not load is one failed check and the PE is not programmed. The loader has
  // released the data in this case, so returning without delete[] is right.
  if (!LoadBitstreamFile(file, kPeFacts[n].mask, pe, record, why)) {
    checks.Add(pe + " configuration", false, "DONE after " + file, why);
    return;
  }
  const bool done = b.ProgramPe(record);
  checks.Add(pe + " configuration", done, "DONE after " + file, done ? "DONE asserted" : "DONE not asserted");
  std::vector<std::uint8_t> bytes;
  int preamble = -1;
  // The readback is tried just when DONE came up. A PE without DONE therefore adds one failed
  // check and no readback check, so the total number of checks depends on how far each PE got.
  if (done && !CaptureBytes(b, kPeFacts[n].mask, pe, bytes, preamble, why)) {
    checks.Add(pe + " readback", false, "the configuration bits of " + file, why);
  } else if (done) {
    // Without a preamble there is no position to compare from, and an empty result, with compared
    // at 0, stands in for it. The conditions below then fail the check, and the texts are chosen
    // by preamble so that the zero is not printed.
    const StreamComparison compare = preamble < 0 ? StreamComparison{} : CompareWithStream(record, bytes, preamble);
    const std::string expected = "the " + std::to_string(compare.compared) + " configuration bits of " + file;
    // compared > 0 is part of the condition because a stream with nothing after its header also
    // has no differing bits.
    checks.Add(pe + " readback", preamble >= 0 && compare.compared > 0 && compare.differing == 0,
               preamble < 0 ? "the configuration bits of " + file : expected,
               preamble < 0 ? "no preamble" : compare.compared <= 0 ? "no configuration bits after the header"
               : compare.differing == 0 ? "all of them"
               : std::to_string(compare.differing) + " differ, the first at configuration bit " +
                     std::to_string(compare.first));
  }
  delete[] record.data;
}

// The banks of the PEs and of the interface FPGA; base is the byte address of the bank's first
// word in its window (bit 31 set for the interface FPGA's), the value of address in address.
struct BankUnderTest {
  // saved holds what the bank contained before the test. It has fewer than kBankWords words when
  // that read failed, and both the restoring and the final check go by its size.
  std::int32_t pe, bank;
  std::string name;
  std::uint32_t base;
  std::vector<std::uint32_t> saved;
};

// The value differs from bank to bank as well as from word to word. With banks of 0x100000 bytes,
// offset 3 of a bank at base 0x100000 holds 0x10000C, so a word read from the wrong bank or offset
// gives itself away.
std::uint32_t AddressInAddress(const BankUnderTest& bank, std::uint32_t offset) { return bank.base + 4 * offset; }
// Offset 33 holds 1 << 1 = 2. The pattern repeats after 32 words and is the same in each bank: it
// exercises single data bits, while telling banks apart is left to the address pattern.
std::uint32_t WalkingOnes(const BankUnderTest&, std::uint32_t offset) { return 1u << (offset % 32); }

// Every bank's words against what pattern (or the words saved, for a null pattern) says; a
// check per bank, or one for all of them under name.
void CheckBanks(Vudor1Board& b, std::vector<BankUnderTest>& banks,
                std::uint32_t (*pattern)(const BankUnderTest&, std::uint32_t), const std::string& name,
                const std::string& expected, Checks& checks) {
  std::int64_t differing = 0, words = 0;
  std::string first;
  for (BankUnderTest& bank : banks) {
    std::vector<std::uint32_t> seen;
    // A bank whose words could not be saved counts as not restored.
    const bool read = ReadWords(b, MemoryAddress{bank.pe, bank.bank, 0}, kBankWords, seen) &&
                      (pattern || bank.saved.size() == seen.size());
    // A bank that could not be read counts as wrong in each of its words, and the loop below is
    // skipped by its read condition, so saved is not indexed when its size does not match.
    std::int64_t differ = read ? 0 : kBankWords;
    std::string at = read ? "" : "the bank could not be read";
    for (std::size_t i = 0; read && i < seen.size(); ++i) {
      const std::uint32_t want = pattern ? pattern(bank, static_cast<std::uint32_t>(i)) : bank.saved[i];
      if (seen[i] == want) continue;
      // The post-increment counts the mismatch and is 0 just for the first one, so at keeps the
      // earliest offset in the bank.
      if (differ++ == 0) {
        at = "the first at offset " + Hex32(static_cast<std::uint32_t>(i)) + ": " + Hex32(seen[i]) +
             " for " + Hex32(want);
      }
    }
    // When checking the restored contents, the banks are added up into one check after the loop,
    // and first keeps the earliest bank that differs. With a pattern, each bank gets its own check
    // below.
    if (!pattern) {
      if (differ && first.empty()) first = bank.name + ", " + at;
      differing += differ;
      words += kBankWords;
      continue;
    }
    checks.Add("memory " + bank.name + " " + name, differ == 0, expected + " in all " + std::to_string(kBankWords) + " words",
               differ == 0 ? "all of them" : std::to_string(differ) + " words differ, " + at);
  }
  if (!pattern) {
    checks.Add("memory " + name, differing == 0, expected,
               differing == 0 ? "every bank as it was" : std::to_string(differing) + " of " +
                   std::to_string(words) + " words differ, in " + first);
  }
}

// Every bank with address in address, then walking ones, every bank written before any is read
// back (so that a bank answering for another shows); what the banks held is put back and
// checked. The host holds the banks for the whole test.
void CheckMemory(Vudor1Board& b, Checks& checks) {
  std::vector<BankUnderTest> banks;
  for (int n = 0; n < kPeCount; ++n) {
    for (std::int32_t k = 0; k < kPeFacts[n].banks; ++k) {
      banks.push_back({kPeFacts[n].mask, k, "x" + std::to_string(n) + " bank " + std::to_string(k),
                       static_cast<std::uint32_t>(kPeFacts[n].firstBank + k) * kBankBytes, {}});
    }
  }
  for (std::int32_t k = 0; k < kIfBanks; ++k) {
    // Bit 31 keeps these bases apart from those of the PE banks, which count up from zero: bank 1
    // starts at 0x80100000 with banks of 0x100000 bytes.
    banks.push_back({kPeIf, k, "if bank " + std::to_string(k), 0x80000000u | static_cast<std::uint32_t>(k) * kBankBytes, {}});
  }
  // A named local, so the hold lasts until the function returns, past the final check of the
  // restored banks. An unnamed temporary would be destroyed at the end of this statement.
  const HostMemoryHold hold(b, kPeX0);
  // Has to come before the first pattern is written, as it is the one copy of the old contents.
  // The result is not tested here: a failed read shows later as a vector of the wrong size.
  for (BankUnderTest& bank : banks) ReadWords(b, MemoryAddress{bank.pe, bank.bank, 0}, kBankWords, bank.saved);
  struct Pattern {
    std::uint32_t (*value)(const BankUnderTest&, std::uint32_t);
    const char* name;
    const char* expected;
  };
  for (const Pattern p : {Pattern{AddressInAddress, "address in address", "its own address"},
                          Pattern{WalkingOnes, "walking ones", "bit (offset mod 32) alone"}}) {
    // This loop finishes over all banks before CheckBanks reads the first of them. If each bank
    // were checked right after its own write, a bank that answers for another would still look
    // correct.
    for (const BankUnderTest& bank : banks) {
      std::vector<std::uint32_t> words(kBankWords);
      for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = p.value(bank, i);
      WriteWords(b, MemoryAddress{bank.pe, bank.bank, 0}, words);
    }
    CheckBanks(b, banks, p.value, p.name, p.expected, checks);
  }
  for (BankUnderTest& bank : banks) {
    // A bank that was not saved completely is not written, since part of the old contents would be
    // mixed with the test pattern. CheckBanks reports such a bank as not restored.
    if (bank.saved.size() == static_cast<std::size_t>(kBankWords)) WriteWords(b, MemoryAddress{bank.pe, bank.bank, 0}, bank.saved);
  }
  CheckBanks(b, banks, nullptr, "restored", "every bank as it was before the test", checks);
}

// Each PE's two handshake lines driven by the host to 0, 1, 2 and 3 and read back; the lines
// are then driven as they were.
void CheckHandshake(Vudor1Board& b, Checks& checks) {
  for (int n = 0; n < kPeCount; ++n) {
    const std::int32_t pe = kPeFacts[n].mask;
    // Taken before the first SetHandshake, for use when the lines are put back after the loop.
    const std::uint32_t mask = b.GetHandshakeMask(pe), value = b.GetHandshakeValue(pe);
    std::string seen;
    bool ok = true;
    for (std::uint32_t v = 0; v < 4; ++v) {
      b.SetHandshake(pe, 3, v);
      const std::uint32_t gotMask = b.GetHandshakeMask(pe), got = b.GetHandshakeValue(pe);
      // Both the mask and the value have to read back. A correct run shows "0 1 2 3"; a mask other
      // than 3 is added in brackets behind the value it came with.
      ok = ok && gotMask == 3 && got == v;
      seen += (v ? " " : "") + std::to_string(got) + (gotMask == 3 ? "" : " (mask " + std::to_string(gotMask) + ")");
    }
    // The value read covers both lines, also one the host was not driving, so it is cut down to
    // the driven ones: with mask 1 and value 3, the host drives 1.
    b.SetHandshake(pe, mask, value & mask);
    checks.Add("handshake x" + std::to_string(n), ok, "0 1 2 3 read back as driven", seen);
  }
}

// A counted step, checked by what the card shows of it: step_busy set once it has started and
// clear at its end, and clock_count holding its cycles. The step's cycles reach every design
// out of GSR.
constexpr std::uint32_t kSelftestCycles = 100000;

void CheckStep(Vudor1Board& b, Checks& checks) {
  const XnCtrlReg fields;
  const std::string name = "step of " + std::to_string(kSelftestCycles) + " cycles";
  const std::string expected = "step_busy set once started, then clear, clock_count " + std::to_string(kSelftestCycles);
  // StartStep returns without waiting for the end of the step, which is what allows step_busy to
  // be seen set. On a refusal the register and the count would belong to the other step, so
  // nothing further is read.
  if (!b.StartStep(static_cast<std::int32_t>(kSelftestCycles))) {
    checks.Add(name, false, expected, "the step refused: a step was still running");
    return;
  }
  // Read immediately after the start, because the step is short: 100000 cycles last 1 ms at 100
  // MHz and 200 ms at 0.5 MHz. Work placed between the start and this read could let the step end
  // first and fail the check.
  const bool busy = (b.ReadRegisterWord(register_map::xn_ctrl_reg.index) & fields.step_busy.mask) != 0;
  const double limit = StepWaitSeconds(kSelftestCycles, b.currentFrequency);
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  // The condition does the polling: it stores in ended whether step_busy has cleared, then looks
  // at the time. As the register comes first, a step found finished counts as ended even if the
  // limit has just passed. The time limit keeps a stuck step from holding the program here.
  while (!(ended = !(b.ReadRegisterWord(register_map::xn_ctrl_reg.index) & fields.step_busy.mask)) &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < limit) {
  }
  // Read after the wait, so that for a step that ended it is the final count; after a timeout it
  // shows how far the counter says the step got.
  const std::uint32_t count = b.ReadRegisterWord(register_map::clock_count.index);
  checks.Add(name, busy && ended && count == kSelftestCycles, expected,
             std::string("step_busy ") + (busy ? "set" : "clear") + " once started, then " +
                 (ended ? "clear" : "still set after " + Number(limit) + " s") + ", clock_count " +
                 std::to_string(count));
}

// A failed check does not stop the ones after it; the result is decided in Finish. The order
// matters for the state they share: PEs given a file are configured first and stay so during the
// later checks, and the FIFOs are reset just before their flags are read.
bool Selftest(Session& s, const Command& c, Report& r) {
  Vudor1Board& b = s.Board();
  Checks checks(r);
  char release[32];
  std::snprintf(release, sizeof release, "%d.%d.%d", kReleaseMajor, kReleaseMinor, kReleasePatch);
  const InterfaceRevision* rev = b.GetInterfaceRevision();
  // The text for a missing record takes 35 bytes with its NUL. It stays in place when rev is null,
  // and the check then fails on rev before strcmp is reached.
  char seen[48] = "unknown (no memory for its record)";
  if (rev) std::snprintf(seen, sizeof seen, "%d.%d.%d", rev->major, rev->minor, rev->patch);
  checks.Add("prom revision", rev && std::strcmp(seen, release) == 0, release, seen);

  // Two separate reads, made in this order. When WORD is given, comparing the first with it is
  // enough, since the two reads must also be equal.
  const std::uint32_t first = b.ReadConfigEeprom(), second = b.ReadConfigEeprom();
  checks.Add("eeprom", first == second && (!c.eepromGiven || first == c.eeprom),
             (c.eepromGiven ? Hex32(c.eeprom) : std::string("the same word")) + " at both reads",
             Hex32(first) + " and " + Hex32(second));

  for (int n = 0; n < kPeCount; ++n) {
    if (!c.peFiles[n].empty()) CheckConfiguration(b, n, c.peFiles[n], checks);
  }
  CheckMemory(b, checks);
  b.ResetFifos();
  const FifoFlags fifos = ReadFifoFlags(b);
  checks.Add("fifos after reset", fifos.reset, "every FIFO empty, none full", fifos.text.substr(1));
  CheckHandshake(b, checks);
  CheckStep(b, checks);
  return checks.Finish();
}

// run FILE

bool ParseRun(Words& w, Command& c) { return w.File(c.file) && w.End(); }

// The words of a script line: split at blanks, "double quotes" keep blanks in a word, and a
// word that starts with '#' starts a comment. False for a quote left open.
bool SplitLine(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // A '#' starts a comment just where a word would begin: a#b is an ordinary word, and "#1" in
    // quotes is the word #1.
    if (i == line.size() || line[i] == '#') return true;
    std::string word;
    // A word ends at a blank outside quotes, and a carriage return counts as one, so lines ending
    // in CR LF split the same way as others.
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      if (line[i] == '"') {
        // Quotes may open in the middle of a word: a"b c"d gives ab cd, and "" gives an empty
        // word. There is no escape, so a word cannot contain a double quote.
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string::npos) return false;
        word.append(line, i + 1, close - i - 1);
        i = close + 1;
      } else {
        word += line[i++];
      }
    }
    words.push_back(word);
  }
}

// The command of a script line; false, with the reason, for a line that is not one. A line of
// blanks or a comment sets empty.
bool ParseScriptLine(const std::string& line, Command& command, bool& empty, std::string& error) {
  std::vector<std::string> words;
  if (!SplitLine(line, words)) {
    error = "a double quote is not closed";
    return false;
  }
  empty = words.empty();
  if (empty) return true;
  if (!ParseCommand(words, command, error)) return false;
  // Help is let through even for run, as it prints the usage and runs nothing. Refusing the rest
  // keeps a script from starting another one, or itself without end.
  if (command.help || !RunsScript(command)) return true;
  error = "run: a script cannot run a script";
  return false;
}

// Every line is read and checked before the first runs, so that a mistake anywhere runs
// nothing; the lines are kept as read and run once all are checked. The script's own report
// counts its commands and those that ran; a usage error in it is the script's.
bool RunScript(Session& session, const Command& run, Report& report) {
  const std::string name = run.file == "-" ? "(standard input)" : run.file;
  LineReader reader(run.file);
  std::string error;
  if (!reader.Open(error)) return report.Fail(error);
  std::string text, line;
  std::size_t commands = 0;
  for (int number = 1;; ++number) {
    const LineReader::Line got = reader.Next(kMaxScriptLine, line);
    // The first pass ends here normally; until then nothing of the script has been executed.
    if (got == LineReader::Line::kEnd) break;
    if (got == LineReader::Line::kError) {
      return report.Fail(run.file == "-" ? "cannot read standard input" : "cannot read " + Quote(name));
    }
    const std::string where = name + ":" + std::to_string(number) + ": ";
    Command command;
    bool empty = true;
    if (got == LineReader::Line::kTooLong) {
      error = "the line is longer than " + std::to_string(kMaxScriptLine) + " bytes";
    } else if (text.size() + line.size() + 1 > kMaxScriptBytes) {
      error = "the script is longer than " + std::to_string(kMaxScriptBytes) + " bytes";
    } else if (ParseScriptLine(line, command, empty, error)) {
      commands += empty ? 0 : 1;
      // Blank and comment lines are kept too, so that the second pass counts the same line
      // numbers. Each line gets its '\n' here, which means the search for it below succeeds for
      // each line, the last one included.
      text.append(line).push_back('\n');
      continue;
    }
    report.UsageError(where + error, "run");
    return false;
  }

  std::size_t ran = 0;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    const std::size_t end = text.find('\n', start);
    // A new Command for each line, so no argument of one command carries over into the next.
    Command command;
    bool empty = true;
    ParseScriptLine(text.substr(start, end - start), command, empty, error);  // checked above
    start = end + 1;
    if (empty) continue;
    ++ran;
    const Origin origin{name, number};
    // A help line counts as a command that ran, but it opens nothing and cannot stop the script.
    if (command.help) {
      Help(command.topic, session.options().json, origin);
      continue;
    }
    // Each command has its own report, marked with the script's name and line, and it is finished
    // before the next command starts. The script's report receives just the totals and the reason
    // for a stop.
    Report result(session.options().json, command.name, origin);
    session.Execute(command, result);
    result.Finish();
    if (!result.Ok()) {
      report.Fail("stopped at line " + std::to_string(number) + ", after " + std::to_string(ran - 1) +
                  " of " + std::to_string(commands) + " commands had run");
      break;
    }
  }
  report.Field("commands", static_cast<std::int64_t>(commands));
  report.Field("ran", static_cast<std::int64_t>(ran));
  return report.Ok();
}

// The fields follow the order of CommandRow, and forms in a synopsis are separated by '\n'. Some
// numbers in the texts repeat constants by hand and must be changed along with them: 100000 is
// kSelftestCycles, 1048576 and 67108864 are kMaxScriptLine and kMaxScriptBytes.
const CommandRow kCommands[] = {
    {"info", "info",
     "driver answer, IF PROM revision and release check,\n"
     "EEPROM word, clock, DONE of each PE, FIFO flags,\n"
     "handshake lines, GSR and GTS, PE clock, interrupt\n"
     "status, models",
     "The board as the library finds it: the driver's answer to the open request, the IF PROM's\n"
     "revision and whether it matches the library's release, the configuration EEPROM's word,\n"
     "the clock the library has programmed (0 MHz: none in this session), DONE of each PE, the\n"
     "empty and full flags of each FIFO, each PE's handshake lines (enabled lines and the value\n"
     "read), whether each PE is held in global set/reset (GSR) and its outputs in global\n"
     "three-state (GTS), whether the PE clock runs, and the interrupt status register (register\n"
     "word 28: the status of the latest interrupt, kept until the next). On the simulated board\n"
     "also what each PE's socket holds: no model, a model waiting for DONE, one running, or one\n"
     "stopped (it finished or failed) until its PE is reset. A design moves only in a PE with\n"
     "DONE, out of GSR, while the clock runs ('step').",
     ParseNothing, Info},
    {"program", "program PE FILE", "configure a PE from a bit or hex file",
     "Configures PE from a bit file, or a hex file (a name ending in .hex), as the Java natives\n"
     "do: clocks stopped, GSR and GTS of all PEs on, the configuration, the board initialized,\n"
     "clocks stopped again, and PE left held in GSR (release it with 'reset PE off'). Fails when\n"
     "DONE is not asserted afterwards, and refuses a file that holds no bitstream without\n"
     "touching the PE.",
     ParsePeFile, Program},
    {"verify", "verify PE FILE", "read the PE back and compare with what FILE loads",
     "Reads PE back and compares it with the configuration FILE loads: past the readback's\n"
     "preamble and its three bits 0 1 1, the readback holds the configuration bits that follow\n"
     "the stream's 40-bit header, as many as the PE took. Fails when any bit differs.",
     ParsePeFile, Verify},
    {"readback", "readback PE -o FILE", "the readback bytes, preamble cut off",
     "Writes PE's readback bytes to FILE, with the preamble cut off: the bytes the Java native\n"
     "nativeReadBackPE returns (240624 for X0, 421681 for X1 and X2).",
     ParseReadback, Readback},
    {"type", "type PE", "the PE type callbacks' values",
     "The values the Java native nativePEType hands its callbacks: the PE type (22 for X0, 33\n"
     "for X1 and X2), whether readback bytes are bit-mirrored, and the header bits. Fails when\n"
     "the readback holds no preamble.",
     ParsePe, Type},
    {"mem",
     "mem read PE BANK OFFSET COUNT [-o FILE]\n"
     "mem write PE BANK OFFSET (WORD... | -i FILE)",
     "words in hex, or raw little-endian with -o",
     "Reads or writes 32-bit words of one of PE's memory banks (X0: banks 0 and 1; X1, X2: 0 to\n"
     "3), from word OFFSET on (a bank holds 262144 words). 'read' prints COUNT words in hex, one\n"
     "a line, or writes them to FILE as raw little-endian words. 'write' takes the words from\n"
     "the command line or from FILE (raw little-endian words, at most a bank: 1048576 bytes;\n"
     "a longer file is refused before it is read).",
     ParseMem, Mem},
    {"fifo",
     "fifo push FIFO ITEM...\n"
     "fifo pop FIFO [COUNT | all]",
     "FIFO a0..b3; refuses an item the FIFO has no room for",
     "FIFO is a0 to a3 or b0 to b3; an item is 64 bits. 'push' writes the items in order and\n"
     "refuses an item the FIFO has no room for (its full flag is set): the items before it are\n"
     "in. 'pop' reads COUNT items (1 when not given) and fails when the FIFO runs empty first;\n"
     "'pop FIFO all' reads every item the FIFO holds, none when it is empty.",
     ParseFifo, Fifo},
    {"clock", "clock MHZ", "",
     "Programs the PE clock synthesizer with the highest frequency of its table not above MHZ\n"
     "(0.5 to 100) and prints the frequency set. The clocks stay stopped: 'step' runs them.",
     ParseClock, Clock},
    {"step", "step CYCLES", "",
     "Delivers CYCLES PE clock cycles (0 to 4294967295) and waits until the board has delivered\n"
     "them.",
     ParseStep, Step},
    {"reset", "reset PE on|off", "", "Asserts (on) or releases (off) PE's global set/reset (GSR).",
     ParseReset, Reset},
    {"handshake", "handshake PE [MASK VALUE]", "",
     "Prints PE's handshake lines: which of the two the host drives (the mask) and the value\n"
     "read. With MASK and VALUE (each 0 to 3), drives the lines in MASK to VALUE first, and\n"
     "tri-states the others.",
     ParseHandshake, Handshake},
    {"expect",
     "expect fifo FIFO ITEM...\n"
     "expect mem PE BANK OFFSET WORD...\n"
     "expect irq STATUS [TIMEOUT_MS]",
     "fail unless the board holds what is expected",
     "Fails, showing each difference, unless the board holds what is expected; a script stops\n"
     "there, with exit status 1. 'fifo' pops as many items as are given and compares them with\n"
     "them (a FIFO that runs empty first differs). 'mem' reads as many words of PE's bank from\n"
     "OFFSET on as are given and compares them. 'irq' compares the interrupt status register\n"
     "(register word 28, the status of the latest interrupt, kept until the next) with STATUS;\n"
     "with TIMEOUT_MS (0 to 2147483647; 0 when not given: one read) it reads the register again,\n"
     "every millisecond, until it holds STATUS or TIMEOUT_MS milliseconds have passed. A design\n"
     "raises its interrupts while it runs, in a 'step'.",
     ParseExpect, Expect},
    {"selftest", "selftest [x0=FILE] [x1=FILE] [x2=FILE] [eeprom=WORD]",
     "the checks of a newly installed card, a line each",
     "Checks the board, a line for each check with what was expected and what was seen, and\n"
     "fails when any check fails: the IF PROM's revision against the library's release; the\n"
     "configuration EEPROM read twice alike (and holding WORD, when given); each PE given a FILE\n"
     "configured from it (DONE) and read back alike (nothing is configured otherwise); every\n"
     "memory bank of the PEs and of the interface FPGA with address in address, then walking\n"
     "ones (each word holds 1 << (offset mod 32)), every bank written before any is read back,\n"
     "and what the banks held put back and checked; the FIFOs reset (their items are dropped)\n"
     "and their flags empty, none full; each PE's handshake lines driven to 0, 1, 2 and 3 and\n"
     "read back, then driven as before; a counted step of 100000 cycles: step_busy set once it\n"
     "has started and clear at its end, and clock_count holding 100000 (its cycles reach every\n"
     "design out of GSR).",
     ParseSelftest, Selftest},
    {"run", "run FILE",
     "one command a line (# comments), in one open\n"
     "session; - is standard input",
     "Runs the commands of FILE, one a line ('#' starts a comment; \"double quotes\" keep a\n"
     "word with spaces together), in one session on one open board; '-' reads them from\n"
     "standard input. Every line is checked before the first runs; the script stops at the\n"
     "first command that fails. A line holds at most 1048576 bytes and a script at most\n"
     "67108864: past either, and for a NUL in a file name, nothing runs (a usage error).",
     ParseRun, RunScript},
};

}  // namespace

// The size is taken from the array itself, so a new row is picked up without a count to maintain.
// The table has static storage, and pointers to its rows, as kept in Command::row, stay valid
// while the program runs.
Rows<CommandRow> Commands() { return {kCommands, sizeof kCommands / sizeof kCommands[0]}; }

// Compares the run function rather than the word, so renaming the command does not open a way to
// nest scripts. A null row, for a word that names no command, gives false.
bool RunsScript(const Command& command) { return command.row && command.row->run == RunScript; }

}  // namespace cli
