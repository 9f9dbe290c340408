// Snapshots of the whole simulated board (sim_board.h): the card, what the sockets keep beside
// it, the memories, the models' own states and, in memory only, where the VCD trace stood.
//
// A snapshot is its file's bytes: the magic, the format's version, then five sections, each a
// tag and its length. MODL the models' identity per PE (name, file, args); CARD the card's
// fields (snapshot_card.h); KEPT the sockets' stops, the stress and the models' declared
// signals with their values; MEMS the register window and the memories, as the pages that are
// not all zero; STAT each model's save. Restoring reads it all, checks it against the board as
// it is, and only then changes anything.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "sim/card.h"
#include "sim/snapshot_card.h"
#include "sim/snapshot_file.h"
#include "sim/trace.h"

namespace sim {
namespace {

using snapshot::In;
using snapshot::Out;

constexpr char kMagic[8] = {'V', 'U', 'D', 'O', 'R', '1', 'S', 'N'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kPageBytes = 4096;
constexpr std::size_t kMostText = 4096;  // a model's name, file or args
constexpr std::uint64_t kMostModelState = std::uint64_t{1} << 30;

constexpr std::uint32_t Tag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) | std::uint32_t(std::uint8_t(t[1])) << 8 |
         std::uint32_t(std::uint8_t(t[2])) << 16 | std::uint32_t(std::uint8_t(t[3])) << 24;
}
constexpr std::uint32_t kModels = Tag("MODL"), kCard = Tag("CARD"), kKept = Tag("KEPT"), kMemories = Tag("MEMS"),
                        kStates = Tag("STAT");

// The windows a snapshot holds, by their number in the file.
struct Window {
  std::uint8_t* at;
  std::uint32_t bytes;
};
Window WindowOf(int w) {
  const Memories& m = MappedWindows();
  if (w == 0) return {reinterpret_cast<std::uint8_t*>(m.registers), kPageBytes};
  if (w == 1) return {m.ifMemory, kIfMemoryBytes};
  return {m.peMemory, kPeMemoryBytes};
}
constexpr int kWindows = 3;

bool AllZero(const std::uint8_t* p, std::size_t n) {
  std::uint64_t any = 0;
  for (std::size_t k = 0; k < n; k += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + k, 8);
    any |= w;
  }
  return any == 0;
}

std::string ModelText(int pe, const sockets::Identity& id) {
  if (id.name.empty() && id.file.empty()) return "no model in PE " + std::to_string(pe);
  std::string text = "the model " + id.name + " in PE " + std::to_string(pe);
  if (!id.file.empty()) text += " (" + id.file + ")";
  return text;
}

// ---- writing ----

// A section: its tag, then its length, known at its end.
template <class F>
void Section(Out& out, std::uint32_t tag, F&& body) {
  out.Number(tag);
  const std::size_t at = out.Size();
  out.Number(std::uint64_t{0});
  body();
  out.Patch(at, out.Size() - at - 8);
}

void WriteKept(Out& out) {
  const sockets::Kept& k = sockets::KeptState();
  for (bool s : k.stopped) out.Number(s);
  const sockets::StressState& s = k.stress;
  out.Number(s.on), out.Number(s.seed), out.Real(s.stall), out.Number(s.threshold);
  for (int f = 0; f < 8; ++f) out.Number(s.state[f]), out.Number(s.inStall[f]), out.Number(s.outStall[f]);
  for (int n = 0; n < 3; ++n) {
    const std::vector<trace::DeclaredSignal> declared = trace::Declared(n);
    out.Number(static_cast<std::uint32_t>(declared.size()));
    for (const trace::DeclaredSignal& d : declared) out.Text(d.name), out.Number(d.width), out.Number(d.value);
  }
}

void WriteMemories(Out& out) {
  for (int w = 0; w < kWindows; ++w) {
    const Window window = WindowOf(w);
    for (std::uint32_t page = 0; page < window.bytes / kPageBytes; ++page) {
      const std::uint8_t* p = window.at + std::size_t{page} * kPageBytes;
      if (AllZero(p, kPageBytes)) continue;
      out.Number(static_cast<std::uint8_t>(w));
      out.Number(page);
      out.Raw(p, kPageBytes);
    }
  }
}

// Socket pe's model's save appended to `bytes`; false with its message. Memory that runs out
// while the model hands its pieces over is a refusal: nothing may cross the model's C frames.
bool SaveModel(int pe, std::vector<std::uint8_t>& bytes, char (&message)[256]) {
  struct Sink {
    Out out;
    bool full = false;
  } sink{Out(bytes)};
  auto write = [](void* to, const void* piece, std::size_t size) {
    Sink& s = *static_cast<Sink*>(to);
    try {
      if (!s.full) s.out.Raw(piece, size);
    } catch (const std::bad_alloc&) {
      s.full = true;
    }
  };
  const Socket& s = card.sockets[pe];
  const bool saved = s.model->save(s.self, write, &sink, message, sizeof message) != 0;
  if (sink.full) std::snprintf(message, sizeof message, "not enough memory for its state");
  message[sizeof message - 1] = 0;
  return saved && !sink.full;
}

std::string ModelRefusal(int pe, const char* what, const char* message) {
  return ModelText(pe, sockets::IdentityOf(pe)) + what + (message[0] ? message : "no reason given");
}

// The model's save, after its length; false with the reason.
bool WriteState(std::vector<std::uint8_t>& bytes, int pe, std::string& error) {
  char message[256] = "";
  Out out(bytes);
  const std::size_t at = out.Size();
  out.Number(std::uint64_t{0});
  if (!SaveModel(pe, bytes, message)) {
    error = ModelRefusal(pe, " could not be saved: ", message);
    return false;
  }
  out.Patch(at, out.Size() - at - 8);
  return true;
}

// ---- reading ----

// What a snapshot's bytes say, checked against the board as it is; nothing of the board has
// changed yet.
struct Decoded {
  Card card;
  sockets::Kept kept;
  std::vector<trace::DeclaredSignal> declared[3];
  struct Page {
    int window;
    std::uint32_t index;
    const std::uint8_t* bytes;
  };
  std::vector<Page> pages;
  struct State {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
  } states[3];
};

// The section `tag` next in `in`, as a reader of its own; failed when it is not there.
In SectionIn(In& in, std::uint32_t tag, const char* name) {
  if (in.Number<std::uint32_t>(name) != tag) in.Fail(name);
  const auto length = in.Number<std::uint64_t>(name);
  const std::uint8_t* at = length <= in.left() ? in.Take(static_cast<std::size_t>(length), name) : nullptr;
  if (!at) {
    in.Fail(name);
    In failed(nullptr, 0);
    failed.Fail(in.failure());
    return failed;
  }
  return In(at, static_cast<std::size_t>(length));
}

// A section read to its end and no further; false with the reason.
bool Whole(const In& section, const char* name, std::string& error) {
  if (section.ok() && section.left() == 0) return true;
  error = std::string("the snapshot is damaged or truncated: ") + (section.ok() ? name : section.failure());
  return false;
}

bool ReadModels(In& in, std::string& error) {
  In s = SectionIn(in, kModels, "the models");
  for (int pe = 0; pe < 3 && s.ok(); ++pe) {
    sockets::Identity id;
    id.name = s.Text(kMostText, "the models");
    id.file = s.Text(kMostText, "the models");
    id.args = s.Text(kMostText, "the models");
    if (s.ok() && !(id == sockets::IdentityOf(pe))) {
      error = "the snapshot was taken with another set of models: it has " + ModelText(pe, id) + ", the board " +
              ModelText(pe, sockets::IdentityOf(pe));
      if (!id.args.empty() || !sockets::IdentityOf(pe).args.empty()) {
        error += " (args \"" + id.args + "\" against \"" + sockets::IdentityOf(pe).args + "\")";
      }
      return false;
    }
  }
  return Whole(s, "the models", error);
}

bool ReadKept(In& in, Decoded& d, std::string& error) {
  In s = SectionIn(in, kKept, "the sockets");
  for (bool& stopped : d.kept.stopped) stopped = s.Flag("the sockets");
  sockets::StressState& t = d.kept.stress;
  t.on = s.Flag("the stress");
  t.seed = s.Number<std::uint64_t>("the stress");
  t.stall = s.Real("the stress");
  t.threshold = s.Number<std::uint64_t>("the stress");
  for (int f = 0; f < 8; ++f) {
    t.state[f] = s.Number<std::uint64_t>("the stress");
    t.inStall[f] = s.Flag("the stress");
    t.outStall[f] = s.Flag("the stress");
  }
  if (s.ok() && !(t.stall >= 0.0 && t.stall < 1.0)) s.Fail("the stress");
  for (int n = 0; n < 3 && s.ok(); ++n) {
    const auto count = s.Number<std::uint32_t>("the models' signals");
    if (count > s.left() / 16 || (count && !card.sockets[n].model)) s.Fail("the models' signals");
    for (std::uint32_t k = 0; k < count && s.ok(); ++k) {
      trace::DeclaredSignal signal;
      signal.name = s.Text(kMostText, "the models' signals");
      signal.width = s.Bounded<int>(1, 64, "the models' signals");
      signal.value = s.Number<std::uint64_t>("the models' signals");
      if (signal.name.find('\0') != std::string::npos || !trace::ValidName(signal.name.c_str())) {
        s.Fail("the models' signals");
      }
      d.declared[n].push_back(std::move(signal));
    }
  }
  return Whole(s, "the sockets", error);
}

bool ReadMemories(In& in, Decoded& d, std::string& error) {
  In s = SectionIn(in, kMemories, "the memories");
  int lastWindow = 0;
  std::int64_t lastPage = -1;
  while (s.ok() && s.left() > 0) {
    const int w = s.Bounded<std::uint8_t>(0, kWindows - 1, "the memories");
    const auto page = s.Number<std::uint32_t>("the memories");
    const std::uint8_t* bytes = s.Take(kPageBytes, "the memories");
    // Pages in order, each once, inside its window.
    if (s.ok() && (page >= WindowOf(w).bytes / kPageBytes || w < lastWindow || (w == lastWindow && page <= lastPage))) {
      s.Fail("the memories");
    }
    if (!s.ok()) break;
    if (w != lastWindow) lastPage = -1;
    lastWindow = w;
    lastPage = page;
    d.pages.push_back({w, page, bytes});
  }
  return Whole(s, "the memories", error);
}

bool ReadStates(In& in, Decoded& d, std::string& error) {
  In s = SectionIn(in, kStates, "the models' states");
  for (int pe = 0; pe < 3 && s.ok(); ++pe) {
    const bool saved = s.Flag("the models' states");
    if (saved != (card.sockets[pe].model != nullptr)) s.Fail("the models' states");
    if (!saved || !s.ok()) continue;
    const auto size = s.Number<std::uint64_t>("the models' states");
    if (size > kMostModelState || size > s.left()) {
      s.Fail("the models' states");
      break;
    }
    d.states[pe].size = static_cast<std::size_t>(size);
    d.states[pe].bytes = s.Take(d.states[pe].size, "the models' states");
  }
  return Whole(s, "the models' states", error);
}

bool Decode(const std::vector<std::uint8_t>& bytes, Decoded& d, std::string& error) {
  In in(bytes.data(), bytes.size());
  const std::uint8_t* magic = in.Take(sizeof kMagic, "its magic");
  if (!magic || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    error = "not a snapshot of the simulated Vudor1 board";
    return false;
  }
  const auto version = in.Number<std::uint32_t>("its version");
  if (!in.ok()) return Whole(in, "its version", error);
  if (version != kVersion) {
    error = "the snapshot is of format version " + std::to_string(version) + "; this board reads version " +
            std::to_string(kVersion);
    return false;
  }
  if (!ReadModels(in, error)) return false;
  // The queues' capacities and what the process holds (the driver's handles, the windows, the
  // model instances) as they are; the snapshot's fields over them.
  d.card = card;
  In c = SectionIn(in, kCard, "the card");
  snapshot::CardReader reader{c};
  CardFields(reader, d.card);
  if (!Whole(c, "the card", error) || !snapshot::CardAgrees(d.card, card, error)) return false;
  if (!ReadKept(in, d, error) || !ReadMemories(in, d, error) || !ReadStates(in, d, error)) return false;
  if (in.left() != 0) {
    error = "the snapshot is damaged: bytes after its last section";
    return false;
  }
  return true;
}

// ---- restoring ----

// The models' states from before, for putting back those a failed restore has changed.
bool RestoreModels(const Decoded& d, std::string& error) {
  std::vector<std::uint8_t> before[3];
  int last = -1;  // the last socket with a model
  for (int pe = 0; pe < 3; ++pe) {
    const Socket& s = card.sockets[pe];
    if (!s.model) continue;
    last = pe;
    if (!s.model->save || !s.model->restore) {  // save: for going back when a later one refuses
      error = ModelText(pe, sockets::IdentityOf(pe)) + " cannot be restored: it lacks save or restore";
      return false;
    }
  }
  for (int pe = 0; pe < 3; ++pe) {
    const Socket& s = card.sockets[pe];
    if (!s.model) continue;
    char message[256] = "";
    // A later model may refuse: this one's state now, to go back to.
    const bool undoable = pe == last || SaveModel(pe, before[pe], message);
    if (undoable && s.model->restore(s.self, d.states[pe].bytes, d.states[pe].size, message, sizeof message)) continue;
    message[sizeof message - 1] = 0;
    error = ModelRefusal(pe, " could not be restored: ", message);
    for (int back = 0; back < pe; ++back) {
      const Socket& b = card.sockets[back];
      if (b.model) b.model->restore(b.self, before[back].data(), before[back].size(), message, sizeof message);
    }
    return false;
  }
  return true;
}

void RestoreMemories(const Decoded& d) {
  auto page = d.pages.begin();
  for (int w = 0; w < kWindows; ++w) {
    const Window window = WindowOf(w);
    for (std::uint32_t k = 0; k < window.bytes / kPageBytes; ++k) {
      std::uint8_t* p = window.at + std::size_t{k} * kPageBytes;
      if (page != d.pages.end() && page->window == w && page->index == k) {
        std::memcpy(p, (page++)->bytes, kPageBytes);
      } else if (!AllZero(p, kPageBytes)) {
        std::memset(p, 0, kPageBytes);
      }
    }
  }
}

}  // namespace

namespace snapshot {

bool CardAgrees(const Card& read, const Card& now, std::string& reason) {
  auto damaged = [&](const char* what) {
    reason = std::string("the snapshot is damaged: ") + what;
    return false;
  };
  int running = 0;
  for (int n = 0; n < 3; ++n) {
    const PeConfiguration& p = read.configuration.pe[n];
    if (p.force != Done::kNormal && p.force != Done::kStuckLow && p.force != Done::kStuckHigh) return damaged("a DONE");
    if (!p.bits.empty() && p.bits.size() != kPartBits[n] / 8 + 1) return damaged("configuration bits");
    // A PE receiving a stream shifts each conf_data bit into its bits.
    if ((read.configuration.configuring >> n & 1) && p.bits.empty()) return damaged("configuration bits");
    if (p.stored > kPartBits[n] || p.stored > p.bits.size() * 8) return damaged("configuration bits");
    const Socket& s = read.sockets[n];
    if (s.running && !now.sockets[n].model) return damaged("a socket");
    running += s.running;
  }
  if (running != read.modelsRunning) return damaged("the sockets");
  if (read.configuration.configuring & ~7u) return damaged("configuration bits");
  const Clocks& k = read.clocks;
  if (k.rateNumerator == 0 || k.rateDenominator == 0 || !(k.mhz >= 0.0 && k.mhz < 1e6)) return damaged("the clocks");
  // What the synthesizer's words give (20 (P + 3) / ((Q + 2) 2^M), P and Q of 7 bits, M of 3), and
  // a step's cycles within clock_count's 32 bits: else each access would clock the models for
  // ever.
  if (k.rateNumerator > 20 * 130 || k.rateDenominator > 129u << 7 || k.rateCarry >= k.rateDenominator ||
      k.stepLeft > 0xFFFFFFFFu) {
    return damaged("the clocks");
  }
  if (k.bitsSeen > 64) return damaged("the clocks");
  const int pe = read.configuration.readbackPe;
  if (pe < -1 || pe > 2) return damaged("the readback");
  for (int f = 0; f < 8; ++f) {
    const FifoPath &r = read.fifos.path[f], &n = now.fifos.path[f];
    if (r.servedBy != n.servedBy || r.depth != n.depth) return damaged("a FIFO path's model");
    if (r.servedBy < 0 && r.toHost.size() > 1) return damaged("a FIFO path");
  }
  if (read.eeprom.nextBit < 0 || read.eeprom.nextBit > (1 << 30)) return damaged("the EEPROM");
  for (const std::uint32_t w : read.lines.hostHandshake) {
    if (w & ~mask::hdsk_lines) return damaged("the handshake lines");
  }
  return true;
}

}  // namespace snapshot

namespace {

bool Take(Snapshot& snapshot, std::string& error) {
  for (int pe = 0; pe < 3; ++pe) {
    const Socket& s = card.sockets[pe];
    if (s.model && !s.model->save) {
      error = ModelText(pe, sockets::IdentityOf(pe)) + " cannot be saved: it has no save";
      return false;
    }
  }
  Snapshot taken;
  if (!trace::Mark(taken.trace, error)) {
    error = "the trace cannot be marked: " + error;
    return false;
  }
  Out out(taken.bytes);
  out.Raw(kMagic, sizeof kMagic);
  out.Number(kVersion);
  Section(out, kModels, [&] {
    for (int pe = 0; pe < 3; ++pe) {
      const sockets::Identity& id = sockets::IdentityOf(pe);
      out.Text(id.name), out.Text(id.file), out.Text(id.args);
    }
  });
  Section(out, kCard, [&] {
    snapshot::CardWriter writer{out};
    CardFields(writer, static_cast<const Card&>(card));
  });
  Section(out, kKept, [&] { WriteKept(out); });
  Section(out, kMemories, [&] { WriteMemories(out); });
  bool saved = true;
  Section(out, kStates, [&] {
    for (int pe = 0; pe < 3 && saved; ++pe) {
      out.Number(card.sockets[pe].model != nullptr);
      if (card.sockets[pe].model) saved = WriteState(taken.bytes, pe, error);
    }
  });
  if (!saved) return false;
  if (taken.bytes.size() > snapshot::kMostFileBytes) {
    error = "the snapshot would hold more than a snapshot file may (" +
            std::to_string(snapshot::kMostFileBytes >> 20) + " MiB)";
    return false;
  }
  snapshot = std::move(taken);
  return true;
}

bool Restore(const Snapshot& snapshot, std::string& error) {
  static Decoded d;  // kept: the room of its pages and declarations serves the next restore
  d.pages.clear();
  for (auto& list : d.declared) list.clear();
  if (!Decode(snapshot.bytes, d, error) || !trace::MayGoBack(snapshot.trace.get(), error) ||
      !RestoreModels(d, error)) {
    return false;
  }
  card = std::move(d.card);  // with what the process holds as it is: Decode started from the card
  sockets::KeptState() = d.kept;
  for (int n = 0; n < 3; ++n) trace::SetDeclared(n, d.declared[n]);
  RestoreMemories(d);
  return trace::GoBack(snapshot.trace.get(), error);
}

bool Read(const std::string& path, Snapshot& snapshot, std::string& error) {
  Snapshot read;
  if (!snapshot::ReadFile(path, read.bytes, error)) return false;
  Decoded d;
  if (!Decode(read.bytes, d, error)) return false;
  snapshot = std::move(read);
  return true;
}

// Memory that runs out on the way is a refusal like the others.
template <class F>
bool RefusedWithoutMemory(std::string& error, F&& act) {
  try {
    return act();
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the snapshot";
    return false;
  }
}

}  // namespace

bool TakeSnapshot(Snapshot& snapshot, std::string& error) {
  return RefusedWithoutMemory(error, [&] { return Take(snapshot, error); });
}

bool RestoreSnapshot(const Snapshot& snapshot, std::string& error) {
  return RefusedWithoutMemory(error, [&] { return Restore(snapshot, error); });
}

bool WriteSnapshot(const Snapshot& snapshot, const std::string& path, std::string& error) {
  return snapshot::WriteFile(path, snapshot.bytes, error);
}

bool ReadSnapshot(const std::string& path, Snapshot& snapshot, std::string& error) {
  return RefusedWithoutMemory(error, [&] { return Read(path, snapshot, error); });
}

}  // namespace sim
