// The trace's writer: VCD (sim/vcd_writer.h) or FST (sim/fst_writer.h), as the path's extension
// says; each call goes to the one in use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "sim/fst_writer.h"
#include "sim/vcd_writer.h"

namespace sim {
namespace wave {

// The path names an FST file: it ends in .fst.
inline bool IsFst(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".fst") == 0;
}

class Writer {
 public:
  using Assign = vcd::Writer::Assign;
  using Run = vcd::Writer::Run;

  // Opens path, an FST file or a VCD file; false with the reason when it cannot.
  bool Open(const std::string& path, std::function<void(int)> failed, std::string& reason) {
    if (IsFst(path)) {
      fst = std::make_unique<fst::Writer>(std::move(failed));
      return fst->Open(path, reason);
    }
    std::FILE* f = vcd::OpenFile(path, reason);
    if (f) vcd = std::make_unique<vcd::Writer>(f, std::move(failed));
    return f != nullptr;
  }

  int Declare(const std::string& scope, const std::string& name, int width) {
    return vcd ? vcd->Declare(scope, name, width) : fst->Declare(scope, name, width);
  }
  bool WriteHeader(const std::string& version, std::string& reason) {
    return vcd ? vcd->WriteHeader(version, reason) : fst->WriteHeader(version, reason);
  }
  void BeginLate() { vcd ? vcd->BeginLate() : fst->BeginLate(); }
  bool EndLate() { return vcd ? vcd->EndLate() : fst->EndLate(); }
  int Variables() const { return vcd ? vcd->Variables() : fst->Variables(); }
  void Retire(int id) { vcd ? vcd->Retire(id) : fst->Retire(id); }
  std::uint64_t Time() const { return vcd ? vcd->Time() : fst->Time(); }
  void SetTime(std::uint64_t t) { vcd ? vcd->SetTime(t) : fst->SetTime(t); }
  void BeginDump() { vcd ? vcd->BeginDump() : fst->BeginDump(); }
  bool EndDump(std::string& reason) { return vcd ? vcd->EndDump(reason) : fst->EndDump(reason); }
  void Set(int id, std::uint64_t value) { vcd ? vcd->Set(id, value) : fst->Set(id, value); }
  template <typename... Assigns>
  void Event(int strobe, const Assigns&... values) {
    vcd ? vcd->Event(strobe, values...) : fst->Event(strobe, values...);
  }
  std::uint64_t Value(int id) const { return vcd ? vcd->Value(id) : fst->Value(id); }
  void Runs(Run run, std::size_t capacity, std::uint32_t*& at, std::uint32_t*& end) {
    vcd ? vcd->Runs(std::move(run), capacity, at, end) : fst->Runs(std::move(run), capacity, at, end);
  }
  void StartRun(std::uint32_t first) { vcd ? vcd->StartRun(first) : fst->StartRun(first); }
  void Finish() { vcd ? vcd->Finish() : fst->Finish(); }
  // The VCD writer; null for an FST file.
  vcd::Writer* Vcd() { return vcd.get(); }

 private:
  std::unique_ptr<vcd::Writer> vcd;
  std::unique_ptr<fst::Writer> fst;
};

}  // namespace wave
}  // namespace sim
