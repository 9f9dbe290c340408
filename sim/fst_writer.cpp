// The FST writer over fstapi (sim/fst_writer.h).
#include "sim/fst_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(VUDOR1_FST)
#include "fstapi.h"
#endif

namespace sim {
namespace fst {

#if defined(VUDOR1_FST)

// Passes declarations and value changes to the fstapi library. An id is an index into vars, which
// holds the library's handle and the last value of each variable. Declare comes before
// WriteHeader, or after it between BeginLate and EndLate. The file gets a time change only when
// something is written at a new time, so now can move at no cost. Samples of a run gather in
// runValues through the caller's pointer until WriteRun expands them, ahead of later writes so
// that file times stay in order.
bool Available() { return true; }

Writer::Writer(std::function<void(int)> failed) : onFailure(std::move(failed)) {}

Writer::~Writer() {
  if (context) fstWriterClose(context);
}

bool Writer::Open(const std::string& path, std::string& reason) {
  // The VCD writer's refusals first: a regular file, created or emptied.
  std::FILE* f = vcd::OpenFile(path, reason);
  if (!f) return false;
  std::fclose(f);
  context = fstWriterCreate(path.c_str(), 1);
  if (!context) {
    // EIO stands in when errno is zero, so that the reason does not read as success.
    reason = std::strerror(errno ? errno : EIO);
    return false;
  }
  fstWriterSetPackType(context, FST_WR_PT_LZ4);
  fstWriterSetTimescale(context, -9);
  return true;
}

// Leaves and enters only the scopes that differ: with a.b.c open, a.d keeps a, goes up twice and
// opens d.
void Writer::Enter(const std::string& scope) {
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const std::size_t dot = scope.find('.', from);
    parts.push_back(scope.substr(from, dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  std::size_t same = 0;
  while (same < open.size() && same < parts.size() && open[same] == parts[same]) ++same;
  for (; open.size() > same; open.pop_back()) fstWriterSetUpscope(context);
  for (; same < parts.size(); ++same) {
    fstWriterSetScope(context, FST_ST_VCD_MODULE, parts[same].c_str(), nullptr);
    open.push_back(parts[same]);
  }
}

void Writer::CloseScopes() {
  for (; !open.empty(); open.pop_back()) fstWriterSetUpscope(context);
}

int Writer::Declare(const std::string& scope, const std::string& name, int width) {
  if (headerWritten) {
    if (!late) return -1;
    // A retired variable comes back under its old id and handle, so its width has to match. Retire
    // cleared known, so its next value is emitted whatever it is.
    for (std::size_t k = 0; k < retired.size(); ++k) {
      const int id = retired[k];
      const Var& v = vars[static_cast<std::size_t>(id)];
      if (v.scope != scope || v.name != name) continue;
      if (v.width != width) return -1;
      retired.erase(retired.begin() + static_cast<std::ptrdiff_t>(k));
      return id;
    }
  }
  try {
    Var v;
    v.width = width;
    v.scope = scope;
    v.name = name;
    vars.push_back(std::move(v));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  Enter(scope);
  Var& v = vars.back();
  v.handle = width == vcd::kReal
                 ? fstWriterCreateVar(context, FST_VT_VCD_REAL, FST_VD_IMPLICIT, 64, name.c_str(), 0)
                 : fstWriterCreateVar(context, FST_VT_VCD_WIRE, FST_VD_IMPLICIT, static_cast<std::uint32_t>(width),
                                      name.c_str(), 0);
  return static_cast<int>(vars.size()) - 1;
}

bool Writer::WriteHeader(const std::string& version, std::string&) {
  CloseScopes();
  fstWriterSetVersion(context, version.c_str());
  headerWritten = true;
  return true;
}

bool Writer::EndLate() {
  CloseScopes();
  late = false;
  return true;
}

void Writer::Emit(Var& v, std::uint64_t value) {
  // written starts at all ones, so time 0 also gets its time change.
  if (written != now) {
    fstWriterEmitTimeChange(context, now);
    written = now;
  }
  v.value = value;
  v.known = true;
  if (v.width == vcd::kReal) {
    double d;
    std::memcpy(&d, &value, sizeof d);
    fstWriterEmitValueChange(context, v.handle, &d);
  } else {
    fstWriterEmitValueChange64(context, v.handle, static_cast<std::uint32_t>(v.width), value);
  }
}

void Writer::Retire(int id) {
  // A pending run holds earlier samples, which have to reach the file before the x.
  Stamp();
  Var& v = vars[static_cast<std::size_t>(id)];
  if (written != now) {
    fstWriterEmitTimeChange(context, now);
    written = now;
  }
  v.known = false;
  if (v.width == vcd::kReal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    fstWriterEmitValueChange(context, v.handle, &nan);
  } else {
    // The library reads one character per bit, so the string is as long as the variable is wide.
    const std::string x(static_cast<std::size_t>(v.width), 'x');
    fstWriterEmitValueChange(context, v.handle, x.c_str());
  }
  try {
    retired.push_back(id);
  } catch (const std::bad_alloc&) {
    // That variable stays at x for the rest of the file.
  }
}

// Keeps the address of the caller's cursor, not a copy: the caller's variable has to stay alive
// while the writer is used, and runValues must not be resized while at and end point into it.
void Writer::Runs(Run r, std::size_t capacity, std::uint32_t*& at, std::uint32_t*& end) {
  run = std::move(r);
  vars[static_cast<std::size_t>(run.value)].inRun = true;
  vars[static_cast<std::size_t>(run.strobe)].inRun = true;
  for (const Assign& w : run.with) vars[static_cast<std::size_t>(w.id)].inRun = true;
  runValues.assign(capacity, 0);
  at = runValues.data();
  end = runValues.data() + runValues.size();
  runAt = &at;
}

// Needs at least one sample. Sample k is written at runStart + k * 1000, so three samples from
// 5000 land at 5000, 6000 and 7000; the strobe flips at each, the value is written only where it
// differs.
void Writer::WriteRun() {
  // Counted before the cursor is rewound; once it is, RunPending is false and a Set made by
  // run.written does not enter WriteRun again.
  const std::size_t count = static_cast<std::size_t>(*runAt - runValues.data());
  const std::uint64_t at = now;
  *runAt = runValues.data();
  if (run.written) run.written();
  Var &flip = vars[static_cast<std::size_t>(run.strobe)], &value = vars[static_cast<std::size_t>(run.value)];
  now = runStart;
  Emit(flip, flip.known ? flip.value ^ 1 : 1);
  for (const Assign& w : run.with) Change(vars[static_cast<std::size_t>(w.id)], w.value);
  Change(value, runValues[0]);
  for (std::size_t k = 1; k < count; ++k) {
    now = runStart + k * 1000;
    Emit(flip, flip.value ^ 1);
    Change(value, runValues[k]);
  }
  now = at;
}

void Writer::Finish() {
  Stamp();
  if (written != now) fstWriterEmitTimeChange(context, now);  // the file ends at the time it was finished
  fstWriterClose(context);
  // Null keeps the destructor from closing the file a second time.
  context = nullptr;
}

#else  // FST is not built: Open refuses, and nothing else is called.

bool Available() { return false; }
Writer::Writer(std::function<void(int)> failed) : onFailure(std::move(failed)) {}
Writer::~Writer() = default;
bool Writer::Open(const std::string&, std::string& reason) {
  reason = kMissing;
  return false;
}
int Writer::Declare(const std::string&, const std::string&, int) { return -1; }
bool Writer::WriteHeader(const std::string&, std::string& reason) {
  reason = kMissing;
  return false;
}
bool Writer::EndLate() { return false; }
void Writer::Emit(Var&, std::uint64_t) {}
void Writer::Retire(int) {}
void Writer::Runs(Run, std::size_t, std::uint32_t*&, std::uint32_t*&) {}
void Writer::WriteRun() {}
void Writer::Finish() {}

#endif

}  // namespace fst
}  // namespace sim
