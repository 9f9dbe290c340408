// The card's state as a snapshot holds it: one list of its fields (CardFields) that both
// directions walk, so that what is written and what is read cannot drift apart. What the
// process holds (the driver's handles, the mapped windows, the sockets' model instances) is not
// in it. Checks of ranges that the card relies on follow the reading (CardAgrees).
#pragma once

#include <string>

#include "sim/card.h"
#include "sim/snapshot_io.h"

namespace sim {
namespace snapshot {

// Writes each field.
struct CardWriter {
  Out& out;
  template <class T>
  void operator()(const T& v) {
    if constexpr (std::is_same_v<T, double>) {
      out.Real(v);
    } else if constexpr (std::is_same_v<T, SharedWord>) {
      out.Number(v.value.load());
    } else {
      out.Number(v);
    }
  }
  void Bytes(const std::vector<std::uint8_t>& v, std::size_t) {
    out.Number(static_cast<std::uint32_t>(v.size()));
    out.Raw(v.data(), v.size());
  }
  void Queue(const ItemQueue& q) {
    out.Number(q.size());
    for (std::uint32_t k = 0; k < q.size(); ++k) out.Number(q.at(k));
  }
  void Accesses(const std::vector<Access>& list) {
    out.Number(static_cast<std::uint64_t>(list.size()));
    for (const Access& a : list) {
      out.Number(a.write);
      out.Number(a.index);
      out.Number(a.value);
    }
  }
};

// Reads each field; the first that does not fit fails `in`.
struct CardReader {
  In& in;
  template <class T>
  void operator()(T& v) {
    if constexpr (std::is_same_v<T, double>) {
      v = in.Real("the card");
    } else if constexpr (std::is_same_v<T, bool>) {
      v = in.Flag("the card");
    } else if constexpr (std::is_same_v<T, SharedWord>) {
      v.value.store(in.Number<std::uint32_t>("the card"));
    } else {
      v = in.Number<T>("the card");
    }
  }
  void Bytes(std::vector<std::uint8_t>& v, std::size_t most) {
    const auto size = in.Bounded<std::uint32_t>(0, static_cast<std::uint32_t>(most), "configuration bits");
    const std::uint8_t* at = in.Take(size, "configuration bits");
    if (at) v.assign(at, at + size);
  }
  // Into a queue of the capacity it has (the path's depth, checked before).
  void Queue(ItemQueue& q) {
    const auto size = in.Bounded<std::uint32_t>(0, q.capacity(), "a FIFO queue");
    q.clear();
    for (std::uint32_t k = 0; k < size && in.ok(); ++k) q.push_back(in.Number<std::uint64_t>("a FIFO queue"));
  }
  void Accesses(std::vector<Access>& list) {
    const auto size = in.Number<std::uint64_t>("the recorded accesses");
    if (size > in.left() / 9) {
      in.Fail("the recorded accesses");
      return;
    }
    list.resize(static_cast<std::size_t>(size));
    for (Access& a : list) {
      a.write = in.Flag("the recorded accesses");
      a.index = in.Number<int>("the recorded accesses");
      a.value = in.Number<std::uint32_t>("the recorded accesses");
    }
  }
};

// Every field of the card that a snapshot holds, in the file's order. C is Card or const Card.
template <class Io, class C>
void CardFields(Io& io, C& c) {
  io(c.now), io(c.accesses), io(c.modelsRunning);
  io(c.recorder.on);
  io.Accesses(c.recorder.accesses);
  auto& l = c.lines;
  io(l.enableStatus), io(l.revision0), io(l.revision1), io(l.hdskEn);
  for (auto& h : c.lines.hostHandshake) io(h);
  io(c.lines.interruptStatus);
  auto& k = c.clocks;
  io(k.ctrl), io(k.count), io(k.synthLine), io(k.stepEnd), io(k.stepLeft), io(k.cyclesStepped);
  io(k.history), io(k.bitsSeen), io(k.mhz), io(k.rateNumerator), io(k.rateDenominator), io(k.rateCarry);
  auto& f = c.configuration;
  io(f.progWord), io(f.dataWord);
  for (int n = 0; n < 3; ++n) {
    auto& p = f.pe[n];
    io(p.prog), io(p.headerOk), io(p.done), io(p.received), io(p.lengthCount), io(p.stored), io(p.force);
    io.Bytes(p.bits, kPartBits[n] / 8 + 1);
  }
  io(f.configuring), io(f.rbTrig), io(f.rbStart), io(f.rbEnd), io(f.readbackEnd), io(f.readbackPe);
  for (auto& p : c.fifos.path) {
    io(p.servedBy), io(p.depth), io(p.firstWritten), io(p.pendingFirst), io(p.firstRead), io(p.tag);
    io.Queue(p.toPe);
    io.Queue(p.toHost);
  }
  io(c.fifos.status);
  auto& e = c.eeprom;
  io(e.start), io(e.clock), io(e.data), io(e.prog), io(e.word), io(e.nextBit), io(e.dataLine);
  for (auto& s : c.sockets) io(s.running), io(s.gsr), io(s.gts), io(s.handshakeOut);
  for (auto& w : c.otherWords) io(w);
}

// Whether a card read from a snapshot fits the board as it is (`now`: the same models in the
// same sockets) and keeps the ranges the card's code relies on; false with the reason.
bool CardAgrees(const Card& read, const Card& now, std::string& reason);

}  // namespace snapshot
}  // namespace sim
