/*
 * Moves a snapshot between a byte vector and a file in one piece, without looking at what the
 * bytes mean. In both directions the first step that fails supplies the reason, which goes with
 * the path into the caller's error; success leaves error untouched.
 */
#include "sim/snapshot_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "sim/vcd_writer.h"

namespace sim {
namespace snapshot {

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::string reason;
  std::FILE* f = vcd::OpenFile(path, reason);
  bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && !written) reason = std::strerror(errno);
  // Buffered bytes may go out only at the close, so its failure fails the write too; an earlier
  // fwrite failure keeps its own reason.
  if (f && std::fclose(f) != 0 && written) {
    written = false;
    reason = std::strerror(errno);
  }
  if (!written) error = "cannot write the snapshot " + path + ": " + reason;
  return written;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  // The one opening of a file the user names: a regular file only, without waiting on a pipe
  // or a device.
  platform::InputFile file;
  std::string reason;
  // Cleared so that a refusal that sets no errno gets the fixed text, not a stale error.
  errno = 0;
  // c_str() is read up to the first NUL, so a path with one inside would name a different file.
  if (path.find('\0') != std::string::npos || !file.Open(path.c_str())) {
    reason = errno ? std::strerror(errno) : "no regular file there that can be read";
  } else {
    const std::int64_t size = file.Size();
    if (size < 0) {
      reason = "its size cannot be told";
    } else if (static_cast<std::uint64_t>(size) > kMostFileBytes) {
      reason = "larger than a snapshot can be";
    } else {
      try {
        // From here the caller's old contents are gone, even if the read then fails.
        bytes.assign(static_cast<std::size_t>(size), 0);
        const std::int64_t got = file.Read(bytes.data(), bytes.size());
        if (got != size) reason = got < 0 ? std::strerror(errno) : "it changed while it was read";
      } catch (const std::bad_alloc&) {
        reason = "not enough memory";
      }
    }
  }
  if (reason.empty()) return true;
  error = "cannot read the snapshot " + path + ": " + reason;
  return false;
}

}  // namespace snapshot
}  // namespace sim
