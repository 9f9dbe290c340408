// A VCD writer: variables declared in scopes, then their values as they change, in time order,
// at 1 ns resolution. It knows nothing of what the variables stand for.
//
// Only changes are written, through a buffer of 64 KB and formatting of its own; the file gets
// a write when the buffer fills, when late declarations are placed and at the end. The first
// write that fails is told through `failed`, with errno; nothing more reaches the file.
//
// Late declarations: the header ends with room (kLateRoom bytes inside a $comment) for
// variables declared after it was written. A group of them goes into the room whole, or not at
// all when it does not fit; the room is kept behind what was placed.
//
// Retired variables: Retire(id) leaves a variable at x; a later declaration of the same name in
// the same scope with the same width takes it back instead of new room, so that what comes and
// goes under one name takes room once.
//
// Runs: values of one variable one microsecond apart (a configuration's million bits) that the
// caller gathers without a call and the writer formats in one loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sim {
namespace vcd {

constexpr int kReal = 0;                // the width of a real variable
constexpr std::size_t kLateRoom = 16384;  // the header's room for late declarations, in bytes

// A real's value as Set takes it: the bits of the double.
inline std::uint64_t RealBits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Opens path for a VCD file: a regular file, created or emptied; not a pipe or a device, whose
// open may wait and which cannot take late declarations. Null with the reason when it cannot:
// "not a file name", "not a regular file" or the system's own.
std::FILE* OpenFile(const std::string& path, std::string& reason);

class Writer {
 public:
  // Writes into file, which it closes. failed(errno) is called at the first write that fails.
  Writer(std::FILE* file, std::function<void(int error)> failed);
  ~Writer();  // closes a file not finished, as it stands
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // ---- declarations ----

  // A variable of width bits (1 to 64, or kReal) named name in scope, dot-separated from the
  // outermost ("top.core"); its id. Before WriteHeader it goes into the header. After it, only
  // between BeginLate and EndLate: a retired variable of that scope and name is taken back (-1
  // when it has another width), else a new one joins the group. Names are the caller's to keep
  // apart, and the order of declarations is the header's: scopes are opened and closed between
  // neighbours as their paths differ.
  int Declare(const std::string& scope, const std::string& name, int width);
  // The header: version, timescale, the declarations and the room; false with the reason when
  // the file does not take it.
  bool WriteHeader(const std::string& version, std::string& reason);
  // A group of late declarations. EndLate places the group's new variables in the room; when
  // they do not fit, or the file failed, none of them is declared and their ids are void again
  // (those from the count before BeginLate on): false.
  void BeginLate();
  bool EndLate();
  int Variables() const { return static_cast<int>(vars.size()); }
  // The variable reads x from now on and waits for a declaration that takes it back.
  void Retire(int id);

  // ---- values ----

  // The time, in ns, of what is written next; it never goes back.
  std::uint64_t Time() const { return now; }
  void SetTime(std::uint64_t t) { now = t; }
  // The initial values, between the header and the first change: BeginDump, a value for each
  // variable (Set), EndDump, which writes the ones without as x and all of it to the file; false
  // with the reason when the file does not take it.
  void BeginDump();
  bool EndDump(std::string& reason);
  // The variable's value from now on (kept to nothing: the caller keeps it to its width; a
  // real's is RealBits); written when it is a change.
  void Set(int id, std::uint64_t value) {
    const Var& v = vars[static_cast<std::size_t>(id)];
    if (v.known && v.value == value && !v.inRun) return;
    Change(id, value);
  }
  // A 1-bit variable takes the other value (1 from x).
  void Flip(int id);
  std::uint64_t Value(int id) const { return vars[static_cast<std::size_t>(id)].value; }

  // ---- runs ----

  // Values of variable `value` (up to 32 bits), one a microsecond, that the caller stores at
  // `at`, moving it on, up to `end` (Runs sets both to a buffer of capacity values). A pending
  // run is written before anything else: each value with `strobe`, a 1-bit variable that flips
  // with every one, and with the first the values `with` gives other variables. Then
  // written() is called: a value after that starts a new run (StartRun).
  struct Run {
    int value = -1;
    int strobe = -1;
    std::vector<std::pair<int, std::uint64_t>> with;
    void (*written)() = nullptr;
  };
  void Runs(Run run, std::size_t capacity, std::uint32_t*& at, std::uint32_t*& end);
  // A run whose first value comes now (a whole microsecond); a pending one is written first.
  void StartRun(std::uint32_t first) {
    if (RunPending()) WriteRun();
    runStart = now;
    *(*runAt)++ = first;
  }

  // Ends the file at the present time and closes it.
  void Finish();

 private:
  struct Var {
    char code[4];
    unsigned char codeLength = 0;
    bool known = false;       // false: x
    bool inRun = false;       // a variable of the run, whose value lags while a run is pending
    int width = 1;            // kReal: a real
    std::uint64_t value = 0;  // a real's bits
  };
  struct Name {
    std::string scope, name;
  };

  void Change(int id, std::uint64_t value);
  void Fail();
  void Flush();
  char* Room(std::size_t n);
  void Stamp();
  void TimeStamp();
  bool RunPending() const { return runAt && *runAt != runValues.data(); }
  void WriteRun();
  void Put(const Var& v);
  static char* Put(char* p, const Var& v);
  static char* Change(char* p, Var& v, std::uint64_t value);
  int NewVar(const std::string& scope, const std::string& name, int width);

  std::FILE* file;
  std::function<void(int)> failed_;
  bool failed = false;
  std::vector<char> buffer;
  std::size_t used = 0;
  std::vector<Var> vars;
  std::vector<Name> names;  // of each variable
  std::uint64_t now = 0;                    // ns
  std::uint64_t written = ~std::uint64_t{0};  // ns: the file's last time stamp

  // Declarations: the text being made and the scopes open in it.
  std::string declarations;
  std::vector<std::string> open;
  bool headerWritten = false;
  long roomAt = -1;  // where the room starts in the file
  std::size_t roomUsed = 0;
  int lateFirst = 0;         // the first id of the late group
  bool lateFailed = false;   // memory ran out in the late group
  std::vector<int> retired;  // waiting to be taken back

  Run run;
  std::vector<std::uint32_t> runValues;
  std::uint32_t** runAt = nullptr;
  std::uint64_t runStart = 0;  // ns: the pending run's first value
};

}  // namespace vcd
}  // namespace sim
