#include "sim/vcd_writer.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(__GNUC__)
#define VCD_COLD __attribute__((noinline, cold))
#else
#define VCD_COLD
#endif

namespace sim {
namespace vcd {

namespace {

constexpr std::uint64_t kMicrosecond = 1000;  // ns
// Larger writes cost the system less a byte (66 MB into a new file: 32 ms in writes of 64 KB, 22
// ms in writes of 256 KB, here); 256 KB still fits a core's second-level cache as it fills.
constexpr std::size_t kBufferBytes = std::size_t{1} << 18;
constexpr std::size_t kShortCopy = 16;  // the bytes a run copies of a record, of a longer one all
constexpr std::uint32_t kSmall = 8;     // a run's values whose records are made once for it
constexpr char kRoomOpen[] = "$comment";

// The scopes of a dot-separated path, outermost first; none for "".
std::vector<std::string> Parts(const std::string& scope) {
  // "top.core" gives "top" and "core". For the last part dot is npos, and substr cuts the huge
  // count down to what is left.
  std::vector<std::string> parts;
  for (std::size_t from = 0; !scope.empty();) {
    const std::size_t dot = scope.find('.', from);
    parts.push_back(scope.substr(from, dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return parts;
}

}  // namespace

std::FILE* OpenFile(const std::string& path, std::string& reason) {
  auto refuse = [&](const char* why) -> std::FILE* {
    reason = why;
    return nullptr;
  };
  // A NUL inside the name would end c_str() early, and a different file would be opened.
  if (path.empty() || path.find('\0') != std::string::npos) return refuse("not a file name");
#if defined(_WIN32)
  // With length -1 the count n includes the terminating NUL; text that is not valid UTF-8 gives 0.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (n <= 0) return refuse("not a file name");
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], n);
  std::FILE* f = _wfopen(wide.c_str(), L"wb");
  if (!f) return refuse(std::strerror(errno));
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
    std::fclose(f);
    return refuse("not a regular file");
  }
  return f;
#else
  struct stat st;
  // Looks before opening, since opening a device can itself have an effect. A path that does not
  // exist fails stat and goes on to be created below.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse("not a regular file");
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting for a reader if the path is a pipe by now; it is
    // taken off again once the file is known to be regular.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return refuse(std::strerror(errno));
  // Checks what was really opened: the path may have come to name something else since the stat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse("not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return refuse(std::strerror(errno));
  }
  return f;
#endif
}

Writer::Writer(std::FILE* f, std::function<void(int)> failed) : file(f), onFailure(std::move(failed)) {
  buffer.resize(kBufferBytes);
  std::setvbuf(file, nullptr, _IONBF, 0);  // the buffer is this writer's: each write goes to the file whole
}

Writer::~Writer() {
  if (file) std::fclose(file);
}

// ---- declarations ----

int Writer::NewVar(const std::string& scope, const std::string& name, int width) {
  // The scopes from the last declaration's to this one's.
  const std::vector<std::string> parts = Parts(scope);
  // Going from "top.core" to "top.bus" keeps one scope: core is closed, then bus is opened.
  std::size_t same = 0;
  while (same < open.size() && same < parts.size() && open[same] == parts[same]) ++same;
  for (std::size_t k = open.size(); k > same; --k) declarations += "$upscope $end\n";
  open.resize(same);
  for (std::size_t k = same; k < parts.size(); ++k) {
    declarations += "$scope module " + parts[k] + " $end\n";
    open.push_back(parts[k]);
  }

  Var v;
  // The code is the id in base 94, lowest digit first, in the printable characters from '!' to
  // '~': id 0 is !, id 93 is ~, and id 94 is ! followed by ".
  int i = static_cast<int>(vars.size());
  do {
    v.code[v.codeLength++] = static_cast<char>('!' + i % 94);
    i /= 94;
  } while (i && v.codeLength < sizeof v.code);
  v.width = width;
  declarations += width ? "$var wire " + std::to_string(width) : std::string("$var real 64");
  declarations += ' ';
  declarations.append(v.code, v.codeLength);
  declarations += ' ' + name;
  if (width > 1) declarations += " [" + std::to_string(width - 1) + ":0]";
  declarations += " $end\n";
  names.push_back({scope, name});
  vars.push_back(v);
  return static_cast<int>(vars.size()) - 1;
}

int Writer::Declare(const std::string& scope, const std::string& name, int width) {
  if (!headerWritten) return NewVar(scope, name, width);
  // A variable taken back needs no new text, and it is still unknown, so its first Set is written
  // whatever the value. With another width it stays retired.
  for (auto r = retired.begin(); r != retired.end(); ++r) {
    const Name& n = names[static_cast<std::size_t>(*r)];
    if (n.scope != scope || n.name != name) continue;
    if (vars[static_cast<std::size_t>(*r)].width != width) return -1;
    const int id = *r;
    retired.erase(r);
    return id;
  }
  try {
    return NewVar(scope, name, width);
  } catch (const std::bad_alloc&) {
    // NewVar may have stopped halfway, with a scope or a line half made, so the whole group is
    // given up in EndLate.
    lateFailed = true;
    return -1;
  }
}

bool Writer::WriteHeader(const std::string& version, std::string& reason) {
  for (std::size_t k = open.size(); k > 0; --k) declarations += "$upscope $end\n";
  open.clear();
  std::string h = "$version " + version + " $end\n$timescale 1ns $end\n" + declarations;
  // The room starts at its $comment, not behind it, because the first late group overwrites that
  // word.
  roomAt = static_cast<long>(h.size());
  h += kRoomOpen + std::string(kLateRoom, ' ') + "$end\n$enddefinitions $end\n";
  declarations.clear();
  headerWritten = true;
  if (std::fwrite(h.data(), 1, h.size(), file) != h.size()) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

void Writer::BeginLate() {
  declarations.clear();
  open.clear();
  lateFirst = Variables();
  lateFailed = false;
}

bool Writer::EndLate() {
  bool placed = false;
  try {
    for (std::size_t k = open.size(); k > 0; --k) declarations += "$upscope $end\n";
    if (declarations.empty() && !lateFailed) return true;
    // The group and the room's opening after it, so that the room stays a comment.
    if (!lateFailed && roomUsed + declarations.size() <= kLateRoom) {
      Flush();
      declarations += kRoomOpen;
      // A first group of 100 bytes is written as 108, its new $comment last. roomUsed then grows
      // by 100 only, so the next group starts on that $comment and replaces it.
      placed = !failed && std::fseek(file, roomAt + static_cast<long>(roomUsed), SEEK_SET) == 0 &&
               std::fwrite(declarations.data(), 1, declarations.size(), file) == declarations.size();
      // Back to the end whether or not the group was placed; the next values would otherwise land
      // in the header.
      if (std::fseek(file, 0, SEEK_END) != 0 && !failed) Fail();
      if (placed) roomUsed += declarations.size() - std::strlen(kRoomOpen);
    }
  } catch (const std::bad_alloc&) {
    placed = false;
  }
  declarations.clear();
  open.clear();
  if (!placed) {
    // Cuts both lists to the same length, even if memory ran out after a name was added but before
    // its variable.
    vars.resize(static_cast<std::size_t>(lateFirst));
    names.resize(static_cast<std::size_t>(lateFirst));
  }
  return placed;
}

void Writer::Retire(int id) {
  Var& v = vars[static_cast<std::size_t>(id)];
  // Comes before known is cleared: a pending run written later could give the variable a value
  // again.
  Stamp();
  v.known = false;
  Put(v);
  try {
    retired.push_back(id);
  } catch (const std::bad_alloc&) {
    // That variable stays at x for the rest of the file.
  }
}

// ---- values ----

void Writer::BeginDump() {
  Stamp();
  std::memcpy(Room(12), "$dumpvars\n", 10);
  used += 10;
}

bool Writer::EndDump(std::string& reason) {
  for (const Var& v : vars) {
    if (!v.known) Put(v);
  }
  std::memcpy(Room(8), "$end\n", 5);
  used += 5;
  // Flushed through to the system, so that a full disk shows here, as a reason, before any change
  // is recorded.
  if (std::fwrite(buffer.data(), 1, used, file) != used || std::fflush(file) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  used = 0;
  return true;
}

void Writer::Finish() {
  Stamp();  // the file ends at the time it was finished
  Flush();
  if (std::fclose(file) != 0 && !failed) Fail();
  file = nullptr;
}

// ---- the file ----

void Writer::Fail() {
  // Saved first, as later calls may change errno.
  const int error = errno;
  failed = true;
  if (onFailure) onFailure(error);
}

VCD_COLD void Writer::Flush() {
  if (used && !failed && std::fwrite(buffer.data(), 1, used, file) != used) Fail();
  // Reset after a failure too: the bytes are dropped, and Room goes on finding space.
  used = 0;
}

// ---- going back ----

bool Writer::TakeMark(Mark& mark, std::string& reason) {
  if (RunPending()) WriteRun();
  Flush();
  if (failed || std::fflush(file) != 0 || (mark.offset = std::ftell(file)) < 0) {
    reason = failed ? "the trace file could not be written" : std::strerror(errno);
    return false;
  }
  State(mark, *this);
  return true;
}

bool Writer::BackTo(const Mark& mark, std::string& reason) {
  if (RunPending()) *runAt = runValues.data();  // what came after the mark is dropped
  used = 0;
  bool cut = !failed && std::fflush(file) == 0;
  // Late declarations placed since: the room behind the mark's is a comment of spaces again.
  if (cut && roomUsed > mark.roomUsed) {
    const std::string room = kRoomOpen + std::string(roomUsed - mark.roomUsed, ' ');
    cut = std::fseek(file, roomAt + static_cast<long>(mark.roomUsed), SEEK_SET) == 0 &&
          std::fwrite(room.data(), 1, room.size(), file) == room.size() && std::fflush(file) == 0;
  }
#if defined(_WIN32)
  cut = cut && _chsize_s(_fileno(file), mark.offset) == 0;
#else
  cut = cut && ::ftruncate(fileno(file), static_cast<off_t>(mark.offset)) == 0;
#endif
  cut = cut && std::fseek(file, 0, SEEK_END) == 0;
  if (!cut) {
    reason = failed ? "the trace file could not be written" : std::strerror(errno);
    return false;
  }
  State(*this, mark);
  return true;
}

// ---- runs ----

void Writer::Runs(Run r, std::size_t capacity, std::uint32_t*& at, std::uint32_t*& end) {
  run = std::move(r);
  vars[static_cast<std::size_t>(run.value)].inRun = true;
  vars[static_cast<std::size_t>(run.strobe)].inRun = true;
  for (const Assign& w : run.with) vars[static_cast<std::size_t>(w.id)].inRun = true;
  runValues.assign(capacity, 0);
  at = runValues.data();
  end = runValues.data() + runValues.size();
  // Keeps the address of the caller's own pointer, which must outlive its use here. A run is
  // pending while that pointer is past the start of runValues.
  runAt = &at;
}

// The run's values in order, one microsecond apart from its first at runStart. They are written
// in blocks of up to 100 microseconds whose time stamps differ only in their last two digits:
// each record is copied whole from the block's row for its microsecond (the time stamp and the
// strobe's record), then the value's record when the value changed. A block makes the rows of
// its microseconds, but one that follows a block of all 100 and changes only the last digit of
// the hundreds only puts that digit into each row. Values below kSmall (a configuration's, one
// bit for each PE) have their records made once for the run, at its first block of at least
// kSmall of them: such a block copies one whole for each value and keeps it only when the value
// changed, so that a change costs no branch.
void Writer::WriteRun() {
  const std::size_t count = static_cast<std::size_t>(*runAt - runValues.data());
  const std::uint64_t at = now;
  *runAt = runValues.data();
  if (run.written) run.written();
  now = runStart;
  TimeStamp();
  char* p = Room((2 + run.with.size()) * kRecordBytes);
  Var &flip = vars[static_cast<std::size_t>(run.strobe)], &value = vars[static_cast<std::size_t>(run.value)];
  p = Change(p, flip, flip.known ? flip.value ^ 1 : 1);
  for (const Assign& w : run.with) p = Change(p, vars[static_cast<std::size_t>(w.id)], w.value);
  p = Change(p, value, runValues[0]);
  struct alignas(64) Text {  // a power of two long, so that picking one is a shift
    char bytes[kRunRecord];
    std::size_t length;
  };
  Text texts[kSmall];
  Var shown = value;
  bool textsMade = false, shortTexts = true;  // short: what a block copies holds each whole
  // The strobe flips with every value; the row of microsecond j holds its value after the
  // record of j, which keeps from block to block (a block ends where the next begins).
  const std::uint64_t firstUs = runStart / kMicrosecond + 1;
  const char flipAtZero = static_cast<char>('0' + ((flip.value ^ firstUs) & 1));  // before j = 0 (mod 2)
  char rows[100][kStampBytes];
  std::size_t stampLength = 0, lastHundred = 0;  // where the rows' last digit of the hundreds is; 0: none
  bool rowsAll = false;                          // all 100 rows are made
  std::uint64_t rowsUntil = 0;                   // the microsecond the rows end before
  const std::uint32_t* const values = runValues.data();  // values[k - 1]: the value written last
  char* const limit = buffer.data() + buffer.size() - 100 * (kStampBytes + kRunRecord);
  for (std::size_t k = 1; k < count;) {
    if (p > limit) {
      used = static_cast<std::size_t>(p - buffer.data());
      Flush();
      p = buffer.data();
    }
    // Up to the next hundred; below 100 us up to the next length of the stamps.
    const std::uint64_t us = firstUs + k - 1, hundreds = us / 100, end = us < 10 ? 10 : (hundreds + 1) * 100;
    const std::size_t first = static_cast<std::size_t>(us % 100),
                      records = static_cast<std::size_t>(std::min<std::uint64_t>(count - k, end - us));
    if (rowsAll && lastHundred && us == rowsUntil && hundreds % 10 != 0) {
      const char digit = static_cast<char>('0' + hundreds % 10);
      for (auto& row : rows) row[lastHundred] = digit;
    } else {
      // '#', the hundreds (none below 100 us), the two digits of j (one below 10 us), "000\n",
      // the strobe's value and its code.
      char upper[20] = {};  // copied whole: a row has room
      const std::size_t upperLength = us < 100 ? 0 : static_cast<std::size_t>(Decimal(upper, hundreds) - upper);
      for (std::size_t r = first; r < first + records; ++r) {
        char* s = rows[r];
        *s++ = '#';
        std::memcpy(s, upper, kShortCopy);
        s += upperLength;
        if (us < 10) {
          *s++ = static_cast<char>('0' + r);
        } else {
          std::memcpy(s, kPairs + 2 * r, 2);
          s += 2;
        }
        std::memcpy(s, "000\n", 4);
        s[4] = static_cast<char>(flipAtZero ^ (r & 1) ^ 1);
        std::memcpy(s + 5, flip.code, sizeof flip.code);
        s += 5 + flip.codeLength;
        *s++ = '\n';
        stampLength = static_cast<std::size_t>(s - rows[r]);
      }
      lastHundred = upperLength;
      rowsAll = records == 100;
    }
    rowsUntil = end;
    std::size_t j = first;
    auto stamp = [&] {
      const char* row = rows[j++];
      std::memcpy(p, row, kShortCopy);
      if (stampLength > kShortCopy) std::memcpy(p + kShortCopy, row + kShortCopy, kStampBytes - kShortCopy);
      p += stampLength;
    };
    const std::size_t last = k + records;
    std::uint32_t allSmall = records >= kSmall;
    for (std::size_t i = k; i < last; ++i) allSmall &= values[i] < kSmall;
    if (allSmall && !textsMade) {
      for (std::uint32_t v = 0; v < kSmall; ++v) {
        shown.value = v;
        texts[v].length = static_cast<std::size_t>(Put(texts[v].bytes, shown) - texts[v].bytes);
        shortTexts = shortTexts && texts[v].length <= kShortCopy;
      }
      textsMade = true;
    }
    for (std::uint32_t before = values[k - 1]; allSmall && shortTexts && k < last; ++k) {
      stamp();
      const std::uint32_t v = values[k];
      std::memcpy(p, texts[v].bytes, kShortCopy);
      p += texts[v].length & (std::size_t{0} - (v != before));
      before = v;
    }
    for (; k < last; ++k) {
      stamp();
      if (values[k] != values[k - 1]) {
        shown.value = values[k];
        p = Put(p, shown);
      }
    }
  }
  value.value = values[count - 1];
  flip.value = (flip.value ^ (count - 1)) & 1;
  used = static_cast<std::size_t>(p - buffer.data());
  written = runStart + (count - 1) * kMicrosecond;
  now = at;
}

}  // namespace vcd
}  // namespace sim
