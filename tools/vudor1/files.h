// The files vudor1 reads and writes, named as the user named them: on Windows the names are
// UTF-8 (main makes them so from the wide command line) and are opened as UTF-16.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

// The whole of a regular file; false, with the reason, when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);
// The whole of standard input.
bool ReadStandardInput(std::string& bytes, std::string& error);
// Writes size bytes to path, making or replacing the file; false, with the reason, on failure.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error);

}  // namespace cli
