// An FST writer: the interface of the VCD writer (sim/vcd_writer.h), over the FST writer that
// Debian's verilator ships (include/gtkwave/fstapi.c), so that a trace whose path ends in .fst
// holds the same variables, scopes and values at the same times, compressed. Built where that
// source and zlib are found (VUDOR1_FST); elsewhere Available() is false and Open refuses.
//
// Late declarations: FST takes variables at any time, so a late group always fits; a retired
// variable is taken back by scope, name and width as in the VCD writer. Runs: the values are
// written one by one when the run is complete. A write that fails is not seen: the FST library
// tells nothing of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/vcd_writer.h"

namespace sim {
namespace fst {

// This build writes FST.
bool Available();
// The reason a .fst path is refused where FST is not built.
constexpr const char* kMissing = "FST is not built into this library (it needs verilator's fstapi.c and zlib)";

class Writer {
 public:
  using Assign = vcd::Writer::Assign;
  using Run = vcd::Writer::Run;

  explicit Writer(std::function<void(int error)> failed);
  ~Writer();  // completes a file not finished
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Creates path as an FST file; false with the reason (vcd::OpenFile's, or that it is not built).
  bool Open(const std::string& path, std::string& reason);

  int Declare(const std::string& scope, const std::string& name, int width);
  bool WriteHeader(const std::string& version, std::string& reason);
  void BeginLate() { late = true; }
  bool EndLate();
  int Variables() const { return static_cast<int>(vars.size()); }
  void Retire(int id);

  std::uint64_t Time() const { return now; }
  void SetTime(std::uint64_t t) { now = t; }
  void BeginDump() { Stamp(); }
  bool EndDump(std::string&) { return true; }
  void Set(int id, std::uint64_t value) {
    Var& v = vars[static_cast<std::size_t>(id)];
    if (v.known && v.value == value && !(v.inRun && RunPending())) return;
    if (RunPending()) {
      WriteRun();
      if (v.known && v.value == value) return;
    }
    Emit(v, value);
  }
  template <typename... Assigns>
  void Event(int strobe, const Assigns&... values) {
    Stamp();
    Var& flip = vars[static_cast<std::size_t>(strobe)];
    Emit(flip, flip.known ? flip.value ^ 1 : 1);
    (Change(vars[static_cast<std::size_t>(values.id)], values.value), ...);
  }
  std::uint64_t Value(int id) const { return vars[static_cast<std::size_t>(id)].value; }

  void Runs(Run run, std::size_t capacity, std::uint32_t*& at, std::uint32_t*& end);
  void StartRun(std::uint32_t first) {
    if (RunPending()) WriteRun();
    runStart = now;
    *(*runAt)++ = first;
  }

  void Finish();

 private:
  struct Var {
    std::uint32_t handle = 0;
    bool known = false;
    bool inRun = false;
    int width = 1;  // vcd::kReal: a real
    std::uint64_t value = 0;
    std::string scope, name;
  };

  void Emit(Var& v, std::uint64_t value);
  void Change(Var& v, std::uint64_t value) {
    if (!v.known || v.value != value) Emit(v, value);
  }
  void Stamp() {
    if (RunPending()) WriteRun();
  }
  bool RunPending() const { return runAt && *runAt != runValues.data(); }
  void WriteRun();
  void Enter(const std::string& scope);  // opens scope from the ones open
  void CloseScopes();

  void* context = nullptr;
  std::function<void(int)> onFailure;
  std::vector<Var> vars;
  std::vector<std::string> open;
  std::vector<int> retired;
  bool headerWritten = false, late = false;
  std::uint64_t now = 0;
  std::uint64_t written = ~std::uint64_t{0};  // the file's last time

  Run run;
  std::vector<std::uint32_t> runValues;
  std::uint32_t** runAt = nullptr;
  std::uint64_t runStart = 0;
};

}  // namespace fst
}  // namespace sim
