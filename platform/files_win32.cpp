// Reading files by name on Windows: the UTF-8 path becomes UTF-16 for CreateFileW, so that no
// name depends on the ANSI code page, and only a disk file is taken (GetFileType), so that a
// named pipe, a console or another device is refused at once.
#include <windows.h>

#include <string>

#include "platform/files.h"

namespace platform {
namespace {

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The UTF-16 form of a UTF-8 path; empty when the path is not valid UTF-8.
std::wstring Wide(const char* path) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &wide[0], n) != n) return std::wstring();
  wide.resize(static_cast<std::size_t>(n - 1));  // without the NUL
  return wide;
}

}  // namespace

InputFile::~InputFile() {
  if (handle != -1) ::CloseHandle(Native(handle));
}

bool InputFile::Open(const char* path) {
  if (handle != -1 || !path || !*path) return false;
  const std::wstring wide = Wide(path);
  if (wide.empty()) return false;
  // Shared as the C runtime's fopen shares; a pipe server named by the path may not act as
  // this process (SECURITY_SQOS_PRESENT with anonymous impersonation).
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | SECURITY_SQOS_PRESENT |
                               SECURITY_ANONYMOUS,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return false;
  }
  handle = reinterpret_cast<std::intptr_t>(h);
  return true;
}

std::int64_t InputFile::Size() const {
  LARGE_INTEGER size;
  if (handle == -1 || !::GetFileSizeEx(Native(handle), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

std::int64_t InputFile::Read(void* buffer, std::size_t size) {
  if (handle == -1) return -1;
  auto* at = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(Native(handle), at + done, ask, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace platform
