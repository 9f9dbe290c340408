/*
 * Reads a whole file up to a byte limit, writes a whole file, and hands out text a line at a time.
 * Functions that fail with a reason put it in an error string, with the path quoted. A LineReader
 * has to be opened before Next is called, since Open allocates the buffer; Next consumes the bytes
 * between begin_ and end_ and calls Fill when they hold no newline.
 */
#include "tools/vudor1/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "tools/vudor1/report.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace cli {
namespace {

constexpr std::size_t kChunk = 65536;

std::FILE* OpenForWriting(const std::string& path) {
#if defined(_WIN32)
  // With a length of -1 the count includes the terminating NUL, so the vector needs no extra place
  // for it.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (n <= 0) {
    // WriteWholeFile words its message from errno, so the failed conversion has to leave a value
    // there.
    errno = EINVAL;
    return nullptr;
  }
  std::vector<wchar_t> wide(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), n);
  return _wfopen(wide.data(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

bool OpenForReading(const std::string& path, platform::InputFile& file, std::string& error) {
  // c_str() would end at a NUL inside the name and open another, shorter name.
  if (path.find('\0') == std::string::npos && file.Open(path.c_str())) return true;
  error = "cannot open " + Quote(path) + " as a file";
  return false;
}

}  // namespace

bool ReadFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& error) {
  platform::InputFile file;
  if (!OpenForReading(path, file, error)) return false;
  const std::int64_t size = file.Size();
  if (size < 0) {
    error = "cannot tell the size of " + Quote(path);
    return false;
  }
  const std::string more = " bytes, more than the " + std::to_string(limit) + " this command takes";
  if (static_cast<std::uint64_t>(size) > limit) {
    error = Quote(path) + " holds " + std::to_string(size) + more;
    return false;
  }
  // To the end, whatever the size said, and one byte past the limit to tell a longer file.
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(size));
  char chunk[kChunk];
  while (true) {
    // With limit 10 and 10 bytes held, room is 1: a read of 0 then means an exact fit, a read of 1
    // a file too long.
    const std::size_t room = limit + 1 - bytes.size();
    const std::int64_t got = file.Read(chunk, room < sizeof chunk ? room : sizeof chunk);
    if (got < 0) {
      error = "cannot read " + Quote(path);
      return false;
    }
    if (got == 0) return true;
    bytes.append(chunk, static_cast<std::size_t>(got));
    if (bytes.size() > limit) {
      error = Quote(path) + " holds" + more;
      return false;
    }
  }
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
  if (path.find('\0') != std::string::npos) {
    error = "cannot write " + Quote(path) + ": the name holds a NUL character";
    return false;
  }
  std::FILE* file = OpenForWriting(path);
  if (!file) {
    error = "cannot write " + Quote(path) + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  // fclose may change errno, so the reason of a failed fwrite is kept first. fclose also flushes
  // buffered bytes, so a full disk may show only there.
  const int writeErrno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + Quote(path) + ": " + std::strerror(written ? errno : writeErrno);
    return false;
  }
  return true;
}

LineReader::LineReader(const std::string& path) : path_(path) {}

// Defined here because unique_ptr needs the complete InputFile to delete it, and the header only
// declares it.
LineReader::~LineReader() = default;

bool LineReader::Open(std::string& error) {
  buffer_.reset(new char[kChunk]);
  if (path_ == "-") return true;
  file_.reset(new platform::InputFile);
  return OpenForReading(path_, *file_, error);
}

bool LineReader::Fill() {
  std::int64_t got;
  if (file_) {
    got = file_->Read(buffer_.get(), kChunk);
  } else {
    got = static_cast<std::int64_t>(std::fread(buffer_.get(), 1, kChunk, stdin));
    // A short count from fread means the end or an error; ferror tells which.
    if (std::ferror(stdin)) got = -1;
  }
  if (got < 0) error_ = true;
  begin_ = 0;
  end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  return end_ > 0;
}

LineReader::Line LineReader::Next(std::size_t limit, std::string& line) {
  line.clear();
  while (true) {
    const char* from = buffer_.get() + begin_;
    const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
    const std::size_t n = newline ? static_cast<std::size_t>(newline - from) : end_ - begin_;
    // Checked before the append, so line never outgrows limit.
    if (line.size() + n > limit) return Line::kTooLong;
    line.append(from, n);
    if (newline) {
      begin_ += n + 1;
      return Line::kLine;
    }
    if (!Fill()) {
      if (error_) return Line::kError;
      // For "ab\ncd" the calls give "ab", then "cd" as a last line without a newline, then kEnd.
      return line.empty() ? Line::kEnd : Line::kLine;
    }
  }
}

}  // namespace cli
