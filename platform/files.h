// Reading files by name: the one place that opens a file the user names.
//
// A path is a NUL-terminated byte string. On Windows it is UTF-8 and is opened through the
// wide-character API, so every name the file system holds can be reached; elsewhere the bytes
// are the file system's own name, passed on unchanged.
//
// Only regular files are opened, and opening never blocks: a directory, named pipe, device or
// socket is refused at once, without waiting for a writer or touching the device beyond the
// open itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// True where paths are UTF-8 whatever the system's encoding (Windows); false where they are the
// file system's own bytes.
#if defined(_WIN32)
constexpr bool kPathsAreUtf8 = true;
#else
constexpr bool kPathsAreUtf8 = false;
#endif

// A regular file open for reading; closed when it goes.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens the file path names for reading. False when there is none, it cannot be opened, or it
  // is not a regular file. Does not block.
  bool Open(const char* path);

  // The file's size in bytes; -1 when it cannot be told. Does not block.
  std::int64_t Size() const;

  // Reads up to size bytes from the current position into buffer, as many as the file still
  // holds; the count read, or -1 on a read error. Blocks only for the file system's own I/O.
  std::int64_t Read(void* buffer, std::size_t size);

 private:
  std::intptr_t handle = -1;  // a descriptor, or a Win32 HANDLE; -1 when none is open
};

}  // namespace platform
