// A VCD writer: variables declared in scopes, then their values as they change, in time order,
// at 1 ns resolution. It knows nothing of what the variables stand for.
//
// Only changes are written, through a buffer of 256 KB and formatting of its own; the file gets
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
// caller gathers without a call and the writer writes in blocks of records copied whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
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
  // The variable's value from now on, within its width (a real's is RealBits); written when it
  // is a change.
  void Set(int id, std::uint64_t value) {
    const Var& v = vars[static_cast<std::size_t>(id)];
    if (v.known && v.value == value && !(v.inRun && RunPending())) return;
    Change(id, value);
  }
  // One event at the present time: strobe, a 1-bit variable, flips (to 1 from x) so that the
  // event shows even when it repeats the one before, and the variables take the values given
  // (each an Assign). One record, faster than a Set for each.
  struct Assign {
    int id;
    std::uint64_t value;
  };
  template <typename... Assigns>
  void Event(int strobe, const Assigns&... values) {
    Stamp();  // a pending run first: the strobe's value after it
    char* p = Room((1 + sizeof...(values)) * kRecordBytes);
    Var& flip = vars[static_cast<std::size_t>(strobe)];
    p = Change(p, flip, flip.known ? flip.value ^ 1 : 1);
    ((p = Change(p, vars[static_cast<std::size_t>(values.id)], values.value)), ...);
    used = static_cast<std::size_t>(p - buffer.data());
  }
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
    std::vector<Assign> with;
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

  // ---- going back (snapshots of the board) ----

  // Where the file stands and the writer's state there. Mark writes what is pending (a run, the
  // buffer) into the file first; false with the reason when it cannot. BackTo cuts the file
  // back to a mark of this writer and takes its state again, so that what follows is written as
  // it was after the mark; false with the reason when the file cannot be cut.
  struct Mark;
  bool TakeMark(Mark& mark, std::string& reason);
  bool BackTo(const Mark& mark, std::string& reason);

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

  void Change(int id, std::uint64_t value) {
    Var& v = vars[static_cast<std::size_t>(id)];
    if (RunPending()) {
      WriteRun();
      if (v.known && v.value == value) return;  // a variable of the run, unchanged after it
    }
    TimeStamp();
    v.value = value;
    v.known = true;
    Put(v);
  }
  void Fail();
  void Flush();
  // What a mark keeps, from a writer into a mark or back: their members of the same names.
  template <class To, class From>
  static void State(To& to, const From& from) {
    to.vars = from.vars;
    to.names = from.names;
    to.retired = from.retired;
    to.now = from.now;
    to.written = from.written;
    to.roomUsed = from.roomUsed;
  }
  bool RunPending() const { return runAt && *runAt != runValues.data(); }
  void WriteRun();
  int NewVar(const std::string& scope, const std::string& name, int width);

  // ---- formatting: here, so that a traced access's few records are made inline ----

  static constexpr std::size_t kRecordBytes = 96;  // the longest: a 64-bit vector with its code
  static constexpr std::size_t kRunRecord = 40;    // the longest of a run's value, 32 bits
  static constexpr std::size_t kStampBytes = 32;   // a run's time stamp and strobe record, at most
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";

  // t in decimal at p, which has room for 20 bytes (copied whatever the length, which costs no
  // call); returns the end.
  static char* Decimal(char* p, std::uint64_t t) {
    char digits[40] = {};
    int n = 20;
    for (; t >= 100; t /= 100) std::memcpy(digits + (n -= 2), kPairs + 2 * (t % 100), 2);
    if (t >= 10) {
      std::memcpy(digits + (n -= 2), kPairs + 2 * t, 2);
    } else {
      digits[--n] = static_cast<char>('0' + t);
    }
    std::memcpy(p, digits + n, 20);
    return p + 20 - n;
  }
  // The highest set bit of v; 0 for 0.
  static int HighestBit(std::uint64_t v) {
#if defined(__GNUC__)
    return v ? 63 - __builtin_clzll(v) : 0;
#else
    int bit = 0;
    while (v >>= 1) ++bit;
    return bit;
#endif
  }
  char* Room(std::size_t n) {
    if (used + n > buffer.size()) Flush();
    return buffer.data() + used;
  }
  void Stamp() {
    if (RunPending()) WriteRun();
    TimeStamp();
  }
  void TimeStamp() {
    if (written == now) return;
    char* p = Room(24);
    *p++ = '#';
    p = Decimal(p, now);
    *p++ = '\n';
    used = static_cast<std::size_t>(p - buffer.data());
    written = now;
  }
  // Writes v's value at p; returns the end.
  static char* Put(char* p, const Var& v) {
    if (v.width == 1) {
      *p++ = v.known ? static_cast<char>('0' + (v.value & 1)) : 'x';
    } else if (v.width == kReal) {
      double d;
      std::memcpy(&d, &v.value, sizeof d);
      p += std::snprintf(p, 40, "r%.17g ", d);
    } else {
      *p++ = 'b';
      if (!v.known) {
        *p++ = 'x';
      } else {
        for (int bit = HighestBit(v.value); bit >= 0; --bit) *p++ = static_cast<char>('0' + (v.value >> bit & 1));
      }
      *p++ = ' ';
    }
    std::memcpy(p, v.code, sizeof v.code);
    p += v.codeLength;
    *p++ = '\n';
    return p;
  }
  void Put(const Var& v) { used = static_cast<std::size_t>(Put(Room(kRecordBytes), v) - buffer.data()); }
  // v's new value at p, when it is one.
  static char* Change(char* p, Var& v, std::uint64_t value) {
    if (v.known && v.value == value) return p;
    v.value = value;
    v.known = true;
    return Put(p, v);
  }

  std::FILE* file;
  std::function<void(int)> onFailure;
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

struct Writer::Mark {
  long offset = -1;
  std::vector<Var> vars;
  std::vector<Name> names;
  std::vector<int> retired;
  std::uint64_t now = 0, written = 0;
  std::size_t roomUsed = 0;
};

}  // namespace vcd
}  // namespace sim
