// The signals of a Verilated design in the board's own trace.
//
// Verilator's tracing writes the design's VCD text into a VerilatedVcdFile; BoardSignals is
// that file. It reads the declarations and value changes as they come, and Publish() gives them
// to the board: it declares every signal of 1 to 64 bits (trace_signal, shown under x<n>.model:
// the top module's ports by their names, the signals of each module instance under the
// instance's name) and passes on each value that changed since (trace_value), with the time it
// stands at (kValuesAt): the board's trace puts it at that edge while it draws the clock, else
// at the register access in which the design was clocked. With a file the same text goes into
// it too, with the times Verilator writes.
//
// Publish() is called inside the board's calls of the model, the only times a model may call
// the board; Verilator may write at other times (a full buffer, the close at the end of the
// process), and what it writes then waits.
//
// A write to the file that fails (a full disk) ends the file there: Verilator would take it
// for a fatal error at each later write, down to the close in a destructor. The board's trace
// goes on; TakeFileError tells the adapter once.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "verilated_vcd_c.h"
#include "vudor1_pe_model.h"

namespace vudor1_verilated {

// trace_value with this id tells the board where the values that follow stand (sim/trace.h).
inline constexpr int kValuesAt = -2;

class BoardSignals : public VerilatedVcdFile {
 public:
  BoardSignals(vudor1_pe* pe, const vudor1_pe_pins* pins, bool toFile) : pe_(pe), pins_(pins), toFile_(toFile) {}

  bool open(const std::string& name) override { return !toFile_ || VerilatedVcdFile::open(name); }
  void close() override {
    if (toFile_) VerilatedVcdFile::close();
  }
  // Verilator writes again what a write did not take: only what is taken counts.
  ssize_t write(const char* text, ssize_t length) override {
    ssize_t taken = length;
    if (toFile_ && !fileFailed_) {
      taken = VerilatedVcdFile::write(text, length);
      if (taken < 0 && errno != EAGAIN && errno != EINTR) {
        fileFailed_ = true;
        fileError_ = errno;
        taken = length;
      }
    }
    if (taken > 0) Take(text, static_cast<std::size_t>(taken));
    return taken;
  }

  // Each code's value as last taken, and setting it again (false for a code the design does
  // not have): for snapshots of the model.
  std::vector<std::pair<std::string, std::uint64_t>> Values() const {
    std::vector<std::pair<std::string, std::uint64_t>> values;
    for (const auto& s : signals_) values.emplace_back(s.first, s.second.value);
    return values;
  }
  bool SetValue(const std::string& code, std::uint64_t value) {
    const auto s = signals_.find(code);
    if (s == signals_.end()) return false;
    s->second.value = value;
    return true;
  }

  // The errno of the write at which the file ended, once; 0 otherwise.
  int TakeFileError() { return std::exchange(fileError_, 0); }

  // Declares what was declared, and gives the board the values that changed, standing at `at`
  // (ns; the board puts them at its present access unless its trace draws that edge).
  void Publish(std::uint64_t at) {
    for (const Declared& d : declared_) {
      const int id = pins_->trace_signal(pe_, d.name.c_str(), d.width);
      if (id >= 0) signals_[d.code].ids.push_back(id);  // one code may stand for several names
    }
    declared_.clear();
    if (!changed_.empty()) pins_->trace_value(pe_, kValuesAt, at);
    for (Signal* s : changed_) {
      for (int id : s->ids) pins_->trace_value(pe_, id, s->value);
      s->changed = false;
    }
    changed_.clear();
  }

 private:
  struct Declared {
    std::string name, code;
    int width;
  };
  struct Signal {
    std::vector<int> ids;
    std::uint64_t value = 0;
    bool changed = false;
  };

  // Whole lines only: a write may end inside one.
  void Take(const char* text, std::size_t length) {
    rest_.append(text, length);
    std::size_t from = 0;
    for (std::size_t end; (end = rest_.find('\n', from)) != std::string::npos; from = end + 1) {
      Line(rest_.data() + from, rest_.data() + end);
    }
    rest_.erase(0, from);
  }

  void Line(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) return;
    if (!body_) return Declaration(p, end);
    if (*p == '#' || *p == '$') return;  // Verilator's times; the board has its own
    std::uint64_t value = 0;
    const char* code = p + 1;
    if (*p == 'b') {
      for (++p; p < end && (*p == '0' || *p == '1'); ++p) value = value << 1 | static_cast<std::uint64_t>(*p - '0');
      for (; p < end && *p != ' '; ++p) value = 0;  // x or z bits: shown as 0
      code = p + 1;
    } else if (*p == '1') {
      value = 1;
    } else if (*p != '0') {
      return;  // a real, or a scalar x or z
    }
    auto s = signals_.find(std::string(code, end));
    if (s == signals_.end() || (s->second.value == value && !s->second.ids.empty())) return;
    s->second.value = value;
    if (!s->second.changed) changed_.push_back(&s->second);
    s->second.changed = true;
  }

  void Declaration(const char* p, const char* end) {
    std::vector<std::string> w;
    while (p < end) {
      const char* start = p;
      while (p < end && *p != ' ' && *p != '\t' && *p != '\r') ++p;
      if (p > start) w.emplace_back(start, p);
      while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    }
    if (w[0] == "$enddefinitions") {
      body_ = true;
    } else if (w[0] == "$scope" && w.size() > 2) {
      scope_.push_back(w[2]);
    } else if (w[0] == "$upscope" && !scope_.empty()) {
      scope_.pop_back();
    } else if (w[0] == "$var" && w.size() > 4 && w[1] != "real") {
      // Below the top's own scope, which the board calls "model".
      std::string name;
      for (std::size_t k = 1; k < scope_.size(); ++k) name += scope_[k] + ".";
      declared_.push_back({name + w[4], w[3], std::atoi(w[2].c_str())});
      signals_[w[3]];
    }
  }

  vudor1_pe* pe_;
  const vudor1_pe_pins* pins_;
  bool toFile_;
  bool fileFailed_ = false;
  int fileError_ = 0;
  bool body_ = false;
  std::string rest_;
  std::vector<std::string> scope_;
  std::vector<Declared> declared_;
  std::unordered_map<std::string, Signal> signals_;  // by VCD code; the map keeps them in place
  std::vector<Signal*> changed_;
};

}  // namespace vudor1_verilated
