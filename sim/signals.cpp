// The design's signals: what the model in a PE's socket shows of its state through the
// optional signal functions of its table, for the host to see and set. Nothing here is a clock
// edge or a register access: the board's time and state stay as they are.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/card.h"
#include "sim/refusal.h"
#include "sim/trace.h"

namespace sim {
namespace {

// The most signals the board asks a model about: far more than any design the PEs can hold.
constexpr int kMaxSignals = 1 << 20;

// The model's name for messages: its table's, up to 100 bytes.
std::string NameOf(const vudor1_pe_model& model) {
  if (!model.name) return "unnamed";
  std::size_t length = 0;
  while (length < 100 && model.name[length]) ++length;
  return std::string(model.name, length);
}

// The socket's model when it gives signals; null with the reason otherwise.
const Socket* WithSignals(int pe, std::string& error) {
  if (pe < 0 || pe > 2) return Refuse(error, "a PE numbered %d does not exist", pe), nullptr;
  const Socket& s = card.sockets[pe];
  if (!s.model) return Refuse(error, "PE %d: no model is in the socket", pe), nullptr;
  if (!s.model->signal_count || !s.model->signal_info || !s.model->peek) {
    Refuse(error,
           "PE %d: the model %s gives no signals (a Verilog or VHDL model gives them when built with the "
           "option SIGNALS of vudor1_verilog_model or vudor1_vhdl_model)",
           pe, NameOf(*s.model).c_str());
    return nullptr;
  }
  return &s;
}

// Signal `index` of the socket's model, false when the model gives none there or one the board
// does not show (a name the trace would not take, a width out of bounds).
bool Info(const Socket& s, int index, DesignSignal& signal) {
  const char* name = nullptr;
  std::uint32_t width = 0;
  int writable = 0;
  if (!s.model->signal_info(s.self, index, &name, &width, &writable)) return false;
  if (!trace::ValidName(name) || width < 1 || width > kMaxSignalBits) return false;
  signal.name = name;
  signal.width = width;
  signal.writable = writable != 0;
  return true;
}

int Count(const Socket& s) { return std::min(std::max(s.model->signal_count(s.self), 0), kMaxSignals); }

// Levenshtein's distance between a and b.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The index of the signal called `name`, or -1 with the reason, which names the closest names.
int Find(int pe, const Socket& s, const std::string& name, DesignSignal& signal, std::string& error) {
  const int count = Count(s);
  for (int i = 0; i < count; ++i) {
    if (Info(s, i, signal) && signal.name == name) return i;
  }
  std::vector<std::pair<std::size_t, std::string>> near;
  // No name the board shows is longer than 200 bytes: a longer one is as far from them cut there.
  const std::string asked = name.substr(0, 201);
  for (int i = 0; i < count; ++i) {
    if (Info(s, i, signal)) near.push_back({Distance(asked, signal.name), signal.name});
  }
  std::sort(near.begin(), near.end());
  std::string closest;
  for (std::size_t k = 0; k < near.size() && k < 3; ++k) closest += (k ? ", " : "; the closest: ") + near[k].second;
  Refuse(error, "PE %d: the model %s has no signal \"%.200s\"%s", pe, NameOf(*s.model).c_str(), name.c_str(),
         closest.c_str());
  return -1;
}

std::size_t WordsOf(std::uint32_t width) { return (width + 31) / 32; }

// The bits of value word i at or above the width.
std::uint32_t Outside(std::uint32_t width, std::size_t i) {
  if (i < width / 32) return 0;
  return i == width / 32 ? ~0u << width % 32 : ~0u;
}

}  // namespace

bool Signals(int pe, std::vector<DesignSignal>& signals, std::string& error) {
  signals.clear();
  const Socket* s = WithSignals(pe, error);
  if (!s) return false;
  const int count = Count(*s);
  DesignSignal signal;
  for (int i = 0; i < count; ++i) {
    if (Info(*s, i, signal)) signals.push_back(signal);
  }
  std::stable_sort(signals.begin(), signals.end(),
                   [](const DesignSignal& a, const DesignSignal& b) { return a.name < b.name; });
  // A model that gives a name twice shows the first.
  signals.erase(std::unique(signals.begin(), signals.end(),
                            [](const DesignSignal& a, const DesignSignal& b) { return a.name == b.name; }),
                signals.end());
  return true;
}

bool Peek(int pe, const std::string& name, DesignSignal& signal, std::vector<std::uint32_t>& words,
          std::string& error) {
  const Socket* s = WithSignals(pe, error);
  if (!s) return false;
  const int index = Find(pe, *s, name, signal, error);
  if (index < 0) return false;
  words.assign(WordsOf(signal.width), 0);
  if (!s->model->peek(s->self, index, words.data())) {
    return Refuse(error, "PE %d: the model %s did not give the value of %s", pe, NameOf(*s->model).c_str(),
                  signal.name.c_str());
  }
  words.back() &= ~Outside(signal.width, words.size() - 1);  // a model's stray bits
  return true;
}

bool Poke(int pe, const std::string& name, const std::vector<std::uint32_t>& words, std::string& error) {
  const Socket* s = WithSignals(pe, error);
  if (!s) return false;
  DesignSignal signal;
  const int index = Find(pe, *s, name, signal, error);
  if (index < 0) return false;
  std::vector<std::uint32_t> value(WordsOf(signal.width), 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] & Outside(signal.width, i)) {
      return Refuse(error, "PE %d: the value does not fit %s, of %u bits", pe, signal.name.c_str(),
                    static_cast<unsigned>(signal.width));
    }
    if (i < value.size()) value[i] = words[i];
  }
  if (!s->model->poke || !signal.writable || !s->model->poke(s->self, index, value.data())) {
    return Refuse(error, "PE %d: the model %s does not let %s be set", pe, NameOf(*s->model).c_str(),
                  signal.name.c_str());
  }
  return true;
}

}  // namespace sim
