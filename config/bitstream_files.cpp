// Reading configuration bitstreams from bit files and hex files.
//
// Both readers read the whole file with one read and work on it in memory. The hex reader
// turns each two-character pair into a byte exactly as strtoul(pair, 0, 16) does, through a
// table made once from strtoul itself; runs of plain hex digits go 32 pairs at a time with
// AVX2 where the processor has it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "config/config.h"

#include "board/messages.h"
#include "platform/files.h"

namespace {

// The whole file, or null after a message naming the reader.
struct FileBytes {
  std::uint8_t* bytes = nullptr;
  std::int32_t size = 0;
};

void CouldNotOpen(const char* reader, const char* path) {
  Print("%s: Couldn't open file '%s'\n", reader, path ? path : "(null)");
}

const char* ReaderOf(const char* path) {
  return BoardCore::IsHexFileName(path) ? "readHexFile" : "readBitFile";
}

bool ReadWholeFile(const char* reader, const char* path, FileBytes& file) {
  // Only a regular file opens, and at once: a directory, named pipe, device or socket is no
  // bitstream, and a pipe without a writer would hold the open for ever.
  platform::InputFile f;
  if (!f.Open(path)) {
    CouldNotOpen(reader, path);
    return false;
  }
  const std::int64_t size = f.Size();
  if (size < 0) {
    Print("%s: Couldn't read file '%s'\n", reader, path);
    return false;
  }
  if (size > std::numeric_limits<std::int32_t>::max() - 16) {
    Print("%s: file '%s' is too large (%lld bytes)\n", reader, path, static_cast<long long>(size));
    return false;
  }
  file.size = static_cast<std::int32_t>(size);
  file.bytes = new (std::nothrow) std::uint8_t[file.size + 1];
  if (!file.bytes) {
    Print("%s: out of memory reading file '%s' (%d bytes)\n", reader, path, file.size);
    return false;
  }
  const std::int64_t got = f.Read(file.bytes, static_cast<std::size_t>(file.size));
  if (got != file.size) {
    Print("%s: Couldn't read all of file '%s' (%lld of %d bytes)\n", reader, path,
                static_cast<long long>(got < 0 ? 0 : got), file.size);
    delete[] file.bytes;
    file.bytes = nullptr;
    return false;
  }
  return true;
}

std::uint8_t* NewData(const char* reader, const char* path, std::int32_t length) {
  auto* data = new (std::nothrow) std::uint8_t[length];
  if (!data) Print("%s: out of memory for %d bytes of file '%s'\n", reader, length, path);
  return data;
}

// The low 8 bits of strtoul over every two-character text, indexed by the text's two bytes
// read as one 16-bit word (in the host's byte order, as ConvertPairs reads them).
const std::uint8_t* PairTable() {
  static std::uint8_t table[256 * 256];
  static const bool built = [] {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const char text[3] = {static_cast<char>(a), static_cast<char>(b), 0};
        std::uint16_t key;
        std::memcpy(&key, text, 2);
        table[key] = static_cast<std::uint8_t>(std::strtoul(text, nullptr, 16) & 0xFF);
      }
    }
    return true;
  }();
  (void)built;
  return table;
}

// out[i] := the byte of the pair at text + 2i, for i below count, through the table.
void ConvertPairsByTable(const std::uint8_t* text, std::uint8_t* out, std::int32_t count) {
  const std::uint8_t* const table = PairTable();
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint16_t key;
    std::memcpy(&key, text + 2 * i, 2);
    out[i] = table[key];
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VUDOR1_HEX_AVX2 1

// The values of 32 characters where they are hexadecimal digits; bad gets the top bit set in
// the byte of every character that is not one.
[[gnu::target("avx2")]] __m256i HexDigitValues(__m256i c, __m256i& bad) {
  const __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));  // 0-9 for '0'-'9'
  const __m256i letter =                                             // 0-5 for a-f and A-F
      _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  bad = _mm256_and_si256(_mm256_adds_epu8(digit, _mm256_set1_epi8(0x76)),    // top bit: digit >= 10
                         _mm256_adds_epu8(letter, _mm256_set1_epi8(0x7A)));  // top bit: letter >= 6
  return _mm256_min_epu8(digit, _mm256_add_epi8(letter, _mm256_set1_epi8(10)));
}

// Pairs 32 at a time while all 64 characters of a block are hexadecimal digits (then a pair
// is what strtoul makes of it: the first digit times 16 plus the second). Stops before the
// first block that holds anything else, and before a last block of fewer than 32 pairs;
// returns how many pairs it converted.
[[gnu::target("avx2")]] std::int32_t ConvertDigitPairsAvx2(const std::uint8_t* text, std::uint8_t* out,
                                                          std::int32_t count) {
  const __m256i weights = _mm256_set1_epi16(0x0110);  // 16 for the first digit, 1 for the second
  std::int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i badA, badB;
    const __m256i a = HexDigitValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i)), badA);
    const __m256i b = HexDigitValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i + 32)), badB);
    if (!_mm256_testz_si256(_mm256_or_si256(badA, badB), _mm256_set1_epi8(static_cast<char>(0x80)))) break;
    const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return i;
}
#endif

// out[i] := the byte of the pair at text + 2i, for i below count: runs of plain hexadecimal
// digits, which is what hex files hold, 32 pairs at a time where the processor has AVX2;
// everything else through the table.
void ConvertPairs(const std::uint8_t* text, std::uint8_t* out, std::int32_t count) {
#if defined(VUDOR1_HEX_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    std::int32_t done = 0;
    while (done < count) {
      done += ConvertDigitPairsAvx2(text + 2 * done, out + done, count - done);
      const std::int32_t block = count - done < 32 ? count - done : 32;
      ConvertPairsByTable(text + 2 * done, out + done, block);
      done += block;
    }
    return;
  }
#endif
  ConvertPairsByTable(text, out, count);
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
    Print("** ERROR: Unable to find start-byte marker in bit file %s\n", path);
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
    Print("** ERROR: Unable to find start-byte marker in hex file %s\n", path);
    delete[] file.bytes;
    return nullptr;
  }

  const std::int32_t count = (size - p) / 2;
  std::uint8_t* data = NewData("readHexFile", path, count);
  if (data) {
    data[0] = 0xFF;
    ConvertPairs(text + p + 2, data + 1, count - 1);
    length = count;
  }
  delete[] file.bytes;
  return data;
}

void BoardCore::LoadBitstream(const char* path, Bitstream& bitstream) {
  std::int32_t length = 0;
  bitstream.data = IsHexFileName(path) ? readHexFile(path, length) : readBitFile(path, length);
  bitstream.length = length;
  Print("Read %d bits from file '%s'.\n", bitstream.length, path ? path : "(null)");
}

void BoardCore::LoadNoBitstream(const char* shownPath, Bitstream& bitstream) {
  CouldNotOpen(ReaderOf(shownPath), shownPath);
  bitstream.data = nullptr;
  bitstream.length = 0;
  Print("Read %d bits from file '%s'.\n", bitstream.length, shownPath ? shownPath : "(null)");
}

std::int32_t BoardCore::ExpandBits(const std::uint8_t* packed, std::uint8_t* out, std::uint8_t value,
                                   std::int32_t byteCount) {
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < byteCount; ++i) {
    for (int bit = 7; bit >= 0; --bit) out[written++] = ((packed[i] >> bit) & 1) ? value : 0;
  }
  return written;
}
