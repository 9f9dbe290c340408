// The files vudor1 reads and writes, named as the user named them: on Windows the names are
// UTF-8 (main makes them so from the wide command line) and are opened as UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class InputFile;
}

namespace cli {

// The whole of a regular file of at most limit bytes; false, with the reason, when it cannot
// be read or holds more. The size is checked before anything is read, and a file whose size
// reads 0 (a pseudo-file of /proc) is read to its end all the same.
bool ReadFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& error);
// Writes size bytes to path, making or replacing the file; false, with the reason, on failure.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error);

// A text file, or standard input ("-"), a line at a time.
class LineReader {
 public:
  explicit LineReader(const std::string& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False, with the reason, when the file cannot be opened.
  bool Open(std::string& error);

  enum class Line { kLine, kEnd, kTooLong, kError };
  // The next line, without its '\n', when it holds at most limit bytes: kLine. kEnd after the
  // last line (a last line without '\n' is a line; an empty file has none), kTooLong when the
  // line goes on past limit (nothing more of the file is read), kError when reading fails.
  Line Next(std::size_t limit, std::string& line);

 private:
  bool Fill();  // more bytes into the buffer; false at the end or on an error

  std::string path_;
  std::unique_ptr<platform::InputFile> file_;  // null for standard input
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool error_ = false;
};

}  // namespace cli
