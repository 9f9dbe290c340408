#include "tools/vudor1/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace cli {
namespace {

std::FILE* OpenForWriting(const std::string& path) {
#if defined(_WIN32)
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (n <= 0) {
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

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  platform::InputFile file;
  if (path.find('\0') != std::string::npos || !file.Open(path.c_str())) {
    error = "cannot open '" + path + "' as a file";
    return false;
  }
  const std::int64_t size = file.Size();
  if (size < 0) {
    error = "cannot tell the size of '" + path + "'";
    return false;
  }
  bytes.assign(static_cast<std::size_t>(size), '\0');
  if (size > 0 && file.Read(&bytes[0], bytes.size()) != size) {
    error = "cannot read '" + path + "'";
    return false;
  }
  return true;
}

bool ReadStandardInput(std::string& bytes, std::string& error) {
  bytes.clear();
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes.append(buffer, n);
  if (std::ferror(stdin)) {
    error = "cannot read standard input";
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
  if (path.find('\0') != std::string::npos) {
    error = "cannot write '" + path + "': the name holds a NUL character";
    return false;
  }
  std::FILE* file = OpenForWriting(path);
  if (!file) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace cli
