// Reading configuration bitstreams from bit files and hex files.
//
// Both readers read the whole file with one read and work on it in memory. The hex reader
// turns each two-character pair into a byte exactly as strtoul(pair, 0, 16) does, through a
// table made once from strtoul itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>

#include "board/board_core.h"

namespace {

// The whole file, or null after a message naming the reader.
struct FileBytes {
  std::uint8_t* bytes = nullptr;
  std::int32_t size = 0;
};

bool ReadWholeFile(const char* reader, const char* path, FileBytes& file) {
  // Some C libraries open a directory for reading; it is no file all the same.
  std::error_code ignored;
  const bool directory = path && std::filesystem::is_directory(path, ignored);
  std::FILE* f = path && !directory ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    std::printf("%s: Couldn't open file '%s'\n", reader, path ? path : "(null)");
    return false;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::printf("%s: Couldn't read file '%s'\n", reader, path);
    std::fclose(f);
    return false;
  }
  if (size > std::numeric_limits<std::int32_t>::max() - 16) {
    std::printf("%s: file '%s' is too large (%ld bytes)\n", reader, path, size);
    std::fclose(f);
    return false;
  }
  file.size = static_cast<std::int32_t>(size);
  file.bytes = new (std::nothrow) std::uint8_t[file.size + 1];
  if (!file.bytes) {
    std::printf("%s: out of memory reading file '%s' (%d bytes)\n", reader, path, file.size);
    std::fclose(f);
    return false;
  }
  const std::size_t got = std::fread(file.bytes, 1, static_cast<std::size_t>(file.size), f);
  std::fclose(f);
  if (got != static_cast<std::size_t>(file.size)) {
    std::printf("%s: Couldn't read all of file '%s' (%lu of %d bytes)\n", reader, path,
                static_cast<unsigned long>(got), file.size);
    delete[] file.bytes;
    file.bytes = nullptr;
    return false;
  }
  return true;
}

std::uint8_t* NewData(const char* reader, const char* path, std::int32_t length) {
  auto* data = new (std::nothrow) std::uint8_t[length];
  if (!data) std::printf("%s: out of memory for %d bytes of file '%s'\n", reader, length, path);
  return data;
}

// The low 8 bits of strtoul over every two-character text, indexed by first * 256 + second.
const std::uint8_t* PairTable() {
  static std::uint8_t table[256 * 256];
  static const bool built = [] {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const char text[3] = {static_cast<char>(a), static_cast<char>(b), 0};
        table[a * 256 + b] = static_cast<std::uint8_t>(std::strtoul(text, nullptr, 16) & 0xFF);
      }
    }
    return true;
  }();
  (void)built;
  return table;
}

}  // namespace

bool BoardCore::IsHexFileName(const char* path) {
  if (!path) return false;
  for (std::size_t i = std::strlen(path); i-- > 1;) {
    if (path[i] == '.') return std::strcmp(path + i + 1, "hex") == 0;
  }
  return false;
}

std::uint8_t* BoardCore::readBitFile(const char* path, std::int32_t& length) {
  length = 0;
  FileBytes file;
  if (!ReadWholeFile("readBitFile", path, file)) return nullptr;
  const void* marker = std::memchr(file.bytes, 0xFF, static_cast<std::size_t>(file.size));
  if (!marker) {
    std::printf("** ERROR: Unable to find start-byte marker in bit file %s\n", path);
    delete[] file.bytes;
    return nullptr;
  }
  const std::int32_t k = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(marker) - file.bytes);
  const std::int32_t n = file.size - k;
  std::uint8_t* data = NewData("readBitFile", path, n);
  if (data) {
    std::memcpy(data, file.bytes + k, static_cast<std::size_t>(n));
    length = n;
  }
  delete[] file.bytes;
  return data;
}

std::uint8_t* BoardCore::readHexFile(const char* path, std::int32_t& length) {
  length = 0;
  FileBytes file;
  if (!ReadWholeFile("readHexFile", path, file)) return nullptr;
  const std::uint8_t* text = file.bytes;
  const std::int32_t size = file.size;

  // The marker is the first "ff" whose first character does not end a skipped pair: a
  // character other than 'f' moves on by one, an 'f' not followed by 'f' by two.
  std::int32_t p = 0;
  bool found = false;
  while (p < size) {
    if (text[p] != 'f') {
      ++p;
    } else if (p + 1 < size && text[p + 1] == 'f') {
      found = true;
      break;
    } else {
      p += 2;
    }
  }
  if (!found) {
    std::printf("** ERROR: Unable to find start-byte marker in hex file %s\n", path);
    delete[] file.bytes;
    return nullptr;
  }

  const std::int32_t count = (size - p) / 2;
  std::uint8_t* data = NewData("readHexFile", path, count);
  if (data) {
    const std::uint8_t* table = PairTable();
    data[0] = 0xFF;
    const std::uint8_t* pair = text + p + 2;
    for (std::int32_t i = 1; i < count; ++i, pair += 2) data[i] = table[pair[0] * 256 + pair[1]];
    length = count;
  }
  delete[] file.bytes;
  return data;
}

void BoardCore::LoadBitstream(const char* path, Bitstream& bitstream) {
  std::int32_t length = 0;
  bitstream.data = IsHexFileName(path) ? readHexFile(path, length) : readBitFile(path, length);
  bitstream.length = length;
  std::printf("Read %d bits from file '%s'.\n", bitstream.length, path ? path : "(null)");
}

std::int32_t BoardCore::ExpandBits(const std::uint8_t* packed, std::uint8_t* out, std::uint8_t value,
                                   std::int32_t byteCount) {
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < byteCount; ++i) {
    for (int bit = 7; bit >= 0; --bit) out[written++] = ((packed[i] >> bit) & 1) ? value : 0;
  }
  return written;
}
