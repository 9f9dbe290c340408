// What the fuzz targets share: silenced standard output, a private directory for the files they
// write, and a way to stop at a wrong answer so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzzsupport {

// Every message of the library goes to standard output; millions of them would only slow the
// fuzzer down. libFuzzer and the sanitizers report on standard error.
inline void SilenceStdout() {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

// Ends the run with the reason on standard error; libFuzzer saves the input as a crash.
[[noreturn]] inline void Wrong(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Writes bytes to a file of this process's own directory under TMPDIR and returns its path.
// Names are reused from input to input. libFuzzer ends a run without running exit handlers, so
// the directory stays; the fuzz stage points TMPDIR into the build tree.
inline std::string WriteFile(const std::string& name, const std::uint8_t* bytes, std::size_t size) {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/vudor1-fuzz-XXXXXX";
    if (!mkdtemp(&made[0])) std::abort();
    return made;
  }();
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(bytes, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

}  // namespace fuzzsupport
