// The adapter's save and restore (verilated_pe.h): Verilator's state of the design and its
// context, then the adapter's own (the streams, the bank ports, the lines as last told, the
// design's end, the times of its dumps) and the values its signals last gave the board.
//
// The bytes: a version (1), the size of Verilator's bytes and those bytes, the adapter's fields,
// then the signals' count and each one's VCD code and value. A restore reads and checks all of
// it before it changes anything; Verilator's bytes go in over the design's state, which is saved
// first and put back when Verilator's reading fails.
#pragma once

#include "verilated_pe.h"
#include "verilated_snapshot.h"

namespace vudor1_verilated {

template <class Top>
template <class Io, class Pe>
void VerilatedPe<Top>::Fields(Io& io, Pe& pe) {
  io(pe.lastDump_), io(pe.dumped_), io(pe.gsr_), io(pe.gts_), io(pe.resetPulse_), io(pe.irq_), io(pe.ended_);
  for (auto& s : pe.in_) io(s.held), io(s.drained), io(s.fires), io(s.item);
  for (auto& s : pe.out_) io(s.room), io(s.fires), io(s.item);
  for (auto& b : pe.bank_) io(b.cache.address), io(b.cache.word), io(b.writes), io(b.address), io(b.word);
}

template <class Top>
void VerilatedPe<Top>::SaveDesign(std::vector<std::uint8_t>& bytes) {
  if constexpr (Savable<Top>::value) {
    Verilated::threadContextp(context_.get());
    MemorySave save(bytes);
    save << context_.get();
    save << *top_;
    save.Finish();
  }
}

template <class Top>
void VerilatedPe<Top>::RestoreDesign(const std::uint8_t* bytes, std::size_t size) {
  if constexpr (Savable<Top>::value) {
    Verilated::threadContextp(context_.get());
    MemoryRestore restore(bytes, size);
    restore >> context_.get();
    restore >> *top_;
    restore.Finish();
  }
}

template <class Top>
bool VerilatedPe<Top>::Save(std::vector<std::uint8_t>& bytes, std::string& error) {
  if (!Savable<Top>::value) {
    error = kNotSavable;
    return false;
  }
  std::vector<std::uint8_t> design;
  SaveDesign(design);
  StateOut out(bytes);
  out(std::uint32_t{1});
  out(static_cast<std::uint64_t>(design.size()));
  bytes.insert(bytes.end(), design.begin(), design.end());
  Fields(out, static_cast<const VerilatedPe&>(*this));
  const auto values = signals_->Values();
  out(static_cast<std::uint32_t>(values.size()));
  for (const auto& v : values) out.Text(v.first), out(v.second);
  return true;
}

template <class Top>
bool VerilatedPe<Top>::Restore(const std::uint8_t* bytes, std::size_t size, std::string& error) {
  if (!Savable<Top>::value) {
    error = kNotSavable;
    return false;
  }
  auto refuse = [&](const char* why) {
    error = why;
    return false;
  };
  StateIn in(bytes, size);
  std::uint32_t version = 0;
  std::uint64_t designSize = 0;
  in(version);
  in(designSize);
  if (!in.ok() || version != 1) return refuse("not a saved state of a Verilated model of this version");
  const std::uint8_t* design = designSize <= size ? in.Take(static_cast<std::size_t>(designSize)) : nullptr;
  const std::size_t fieldsAt = static_cast<std::size_t>(design ? design + designSize - bytes : 0);
  VerilatedPe checked(pe_, pins_);  // the fields read once to check them, then into this
  Fields(in, checked);
  std::uint32_t count = 0;
  in(count);
  std::vector<std::pair<std::string, std::uint64_t>> values;
  for (std::uint32_t k = 0; k < count && in.ok(); ++k) {
    std::string code = in.Text();
    std::uint64_t value = 0;
    in(value);
    values.emplace_back(std::move(code), value);
  }
  auto codes = [](std::vector<std::pair<std::string, std::uint64_t>> list) {
    std::vector<std::string> sorted;
    for (auto& v : list) sorted.push_back(std::move(v.first));
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  if (!design || !in.ok() || !in.AtEnd() || codes(values) != codes(signals_->Values())) {
    return refuse("the saved state is damaged or not of this design");
  }
  std::vector<std::uint8_t> before;
  SaveDesign(before);
  try {
    RestoreDesign(design, static_cast<std::size_t>(designSize));
  } catch (const std::exception& e) {
    RestoreDesign(before.data(), before.size());
    error = e.what();
    return false;
  }
  StateIn again(bytes + fieldsAt, size - fieldsAt);
  const std::uint64_t tracerLast = lastDump_ + tracerShift_;
  Fields(again, *this);
  tracerShift_ = tracerLast + 1 - lastDump_;
  for (const auto& v : values) signals_->SetValue(v.first, v.second);
  FullDump::Next(*vcd_->spTrace());
  return true;
}

}  // namespace vudor1_verilated
