#include "sim/snapshot_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "sim/vcd_writer.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sim {
namespace snapshot {
namespace {

// Opens a regular file for reading; null with the reason.
std::FILE* OpenForReading(const std::string& path, std::string& reason) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    reason = "not a file name";
    return nullptr;
  }
#if defined(_WIN32)
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (n <= 0) {
    reason = "not a file name";
    return nullptr;
  }
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], n);
  std::FILE* f = _wfopen(wide.c_str(), L"rb");
  if (f && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
    std::fclose(f);
    reason = "not a regular file";
    return nullptr;
  }
#else
  // Not a pipe or a device, whose open or read may wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    reason = "not a regular file";
    return nullptr;
  }
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (fd >= 0 && !f) ::close(fd);
#endif
  if (!f) reason = std::strerror(errno);
  return f;
}

}  // namespace

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::string reason;
  std::FILE* f = vcd::OpenFile(path, reason);
  bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && !written) reason = std::strerror(errno);
  if (f && std::fclose(f) != 0 && written) {
    written = false;
    reason = std::strerror(errno);
  }
  if (!written) error = "cannot write the snapshot " + path + ": " + reason;
  return written;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::string reason;
  std::FILE* f = OpenForReading(path, reason);
  if (!f) {
    error = "cannot read the snapshot " + path + ": " + reason;
    return false;
  }
  bytes.clear();
  std::uint8_t block[65536];
  bool read = true;
  try {
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) {
      if (bytes.size() + got > kMostFileBytes) {
        reason = "larger than a snapshot can be";
        read = false;
        break;
      }
      bytes.insert(bytes.end(), block, block + got);
    }
    if (read && std::ferror(f)) {
      reason = std::strerror(errno);
      read = false;
    }
  } catch (const std::bad_alloc&) {
    reason = "not enough memory";
    read = false;
  }
  std::fclose(f);
  if (!read) error = "cannot read the snapshot " + path + ": " + reason;
  return read;
}

}  // namespace snapshot
}  // namespace sim
