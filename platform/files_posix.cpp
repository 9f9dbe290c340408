// Reading files by name on POSIX hosts: open with O_NONBLOCK, so that a named pipe without a
// writer does not hold the open, then take the file only if fstat says it is a regular file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace platform {

InputFile::~InputFile() {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

bool InputFile::Open(const char* path) {
  if (handle >= 0 || !path) return false;
  // Looked at before the open, so that a device is not even opened in the common case; what
  // counts is the check of the open file below.
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Reads of a regular file block as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = fd;
  return true;
}

std::int64_t InputFile::Size() const {
  struct stat st;
  if (handle < 0 || ::fstat(static_cast<int>(handle), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t InputFile::Read(void* buffer, std::size_t size) {
  if (handle < 0) return -1;
  auto* at = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(static_cast<int>(handle), at + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace platform
