// Reading bitstreams from bit files and hex files: the start marker, the hex pairs, the
// extension rule and the messages, as LoadBitstream delivers them.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "tests/test_support.h"
#include "tools/bitgen/bitstream_maker.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using testsupport::Stdout;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Runs in a temporary directory of its own, so that paths are short and relative.
class BitstreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  void TearDown() override { std::filesystem::current_path(home); }

  static void WriteFile(const std::string& path, const std::string& content) {
    const std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  // What LoadBitstream leaves in a record, and what it prints.
  struct Loaded {
    std::optional<Bytes> data;
    std::int32_t length;
    std::string out;
  };
  static Loaded Load(const std::string& path) {
    Bitstream record{};
    Loaded loaded;
    loaded.out = Stdout([&] { BoardCore::LoadBitstream(path.c_str(), record); });
    loaded.length = record.length;
    if (record.data) loaded.data = Bytes(record.data, record.data + record.length);
    delete[] record.data;
    return loaded;
  }

  TempDir dir;
  std::filesystem::path home;
};

struct FileCase {
  const char* path;
  std::optional<std::string> content;  // none: the file does not exist
  std::optional<Bytes> data;           // none: no data
  const char* message;                 // the reader's own message, before LoadBitstream's line
};

const std::string kNoHexMarker = "** ERROR: Unable to find start-byte marker in hex file ";
const std::string kNoBitMarker = "** ERROR: Unable to find start-byte marker in bit file ";

TEST_F(BitstreamFiles, ReadersFindTheMarkerCutThePairsAndPickTheReaderByExtension) {
  const FileCase cases[] = {
      // Bit files: data from the first 0xFF byte on.
      {"starts.bit", std::string("\xff\x20\x01\x02", 4), Bytes{0xFF, 0x20, 0x01, 0x02}, ""},
      {"ahead.bit", std::string("\x00\x01\x02\xff\x20\x33", 6), Bytes{0xFF, 0x20, 0x33}, ""},
      {"noff.bit", std::string("\x00\x01\xfe", 3), std::nullopt, "bit"},
      {"empty.bit", std::string(), std::nullopt, "bit"},
      // Hex files: the marker is the first lowercase "ff" the pair-wise search meets.
      {"plain.hex", "ff2a", Bytes{0xFF, 0x2A}, ""},
      {"lead.hex", "xxff2a", Bytes{0xFF, 0x2A}, ""},
      {"upper.hex", "FF2a", std::nullopt, "hex"},
      {"mixed.hex", "ffA5", Bytes{0xFF, 0xA5}, ""},
      {"odd.hex", "0fff2a", Bytes{0xFF, 0xF2}, ""},
      {"skip.hex", "fxff", Bytes{0xFF}, ""},
      {"lonef.hex", "0f", std::nullopt, "hex"},
      {"empty.hex", "", std::nullopt, "hex"},
      // Pairs convert as strtoul with base 16: leading blanks skipped, a sign applied, "0x"
      // without digits gives 0, conversion stops at a non-digit.
      {"strtoul.hex", "ff 5\t9-1-f+70x0X5 5gg5zz",
       Bytes{0xFF, 0x05, 0x09, 0xFF, 0xF1, 0x07, 0x00, 0x00, 0x05, 0x05, 0x00, 0x00}, ""},
      // Missing files.
      {"missing.bit", std::nullopt, std::nullopt, "readBitFile: Couldn't open file 'missing.bit'\n"},
      {"missing.hex", std::nullopt, std::nullopt, "readHexFile: Couldn't open file 'missing.hex'\n"},
      // Only a final ".hex", case-sensitive, after index 0 makes a hex file: the same text is
      // data for the hex reader and has no 0xFF byte for the bit reader.
      {"design.hex", "ff01", Bytes{0xFF, 0x01}, ""},
      {"design.HEX", "ff01", std::nullopt, "bit"},
      {"design.hex2", "ff01", std::nullopt, "bit"},
      {"design.hex.bit", "ff01", std::nullopt, "bit"},
      {".hex", "ff01", std::nullopt, "bit"},
      {"hex", "ff01", std::nullopt, "bit"},
      {"dir.hex/design", "ff01", std::nullopt, "bit"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.content) WriteFile(c.path, *c.content);
    const Loaded got = Load(c.path);

    std::string message = c.message;
    if (message == "bit") message = kNoBitMarker + c.path + "\n";
    if (message == "hex") message = kNoHexMarker + c.path + "\n";
    const std::int32_t length = c.data ? static_cast<std::int32_t>(c.data->size()) : 0;
    EXPECT_EQ(got.out, message + "Read " + std::to_string(length) + " bits from file '" + c.path + "'.\n");
    EXPECT_EQ(got.data, c.data);
    EXPECT_EQ(got.length, length);
  }
}

TEST_F(BitstreamFiles, ADirectoryCannotBeOpenedAsAFile) {
  std::filesystem::create_directory("design.bit");
  const Loaded got = Load("design.bit");
  EXPECT_FALSE(got.data);
  EXPECT_EQ(got.length, 0);
  EXPECT_EQ(got.out, "readBitFile: Couldn't open file 'design.bit'\nRead 0 bits from file 'design.bit'.\n");
}

// Something that has a name in the file system but is no regular file; gone with the object.
class NotAFile {
 public:
#if defined(_WIN32)
  // A named pipe with an instance waiting for a client, or the NUL device.
  explicit NotAFile(bool pipe) {
    if (!pipe) {
      path = "NUL";
      return;
    }
    path = "\\\\.\\pipe\\vudor1-test-" + std::to_string(GetCurrentProcessId()) + ".bit";
    server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                              nullptr);
    if (server == INVALID_HANDLE_VALUE) ADD_FAILURE() << "CreateNamedPipeA: " << GetLastError();
  }
  ~NotAFile() {
    if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
  }
  // Nothing can be stuck in the open of a pipe here: an open either connects or fails.
  void Release() {}
#else
  // A named pipe with no writer (its open blocks unless made without blocking), a socket, or
  // a character device.
  enum Kind { kFifo, kSocket, kDevice };
  explicit NotAFile(Kind kind) {
    switch (kind) {
      case kFifo:
        path = "waiting.hex";
        if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << errno;
        break;
      case kSocket: {
        path = "listening.bit";
        socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (socketFd < 0 || bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(socketFd, 1) != 0) {
          ADD_FAILURE() << "socket: " << errno;
        }
        break;
      }
      case kDevice:
        path = "/dev/zero";
        break;
    }
  }
  ~NotAFile() {
    if (socketFd >= 0) close(socketFd);
    if (path != "/dev/zero") unlink(path.c_str());
  }
  // Frees a reader stuck in the open of the pipe: a writer comes and goes at once.
  void Release() {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
#endif
  NotAFile(const NotAFile&) = delete;
  NotAFile& operator=(const NotAFile&) = delete;

  std::string path;

 private:
#if defined(_WIN32)
  HANDLE server = INVALID_HANDLE_VALUE;
#else
  int socketFd = -1;
#endif
};

// Named pipes, sockets and devices are refused at once, with the reader's own message: the
// open neither waits for a writer nor reads a device.
TEST_F(BitstreamFiles, OnlyRegularFilesAreReadAndTheOpenNeverWaits) {
#if defined(_WIN32)
  const bool kinds[] = {true, false};
#else
  const NotAFile::Kind kinds[] = {NotAFile::kFifo, NotAFile::kSocket, NotAFile::kDevice};
#endif
  for (const auto kind : kinds) {
    NotAFile thing(kind);
    SCOPED_TRACE(thing.path);
    const std::string& path = thing.path;
    auto loading = std::async(std::launch::async, [&] { return Load(path); });
    if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the reader is still in the open after 5 s";
      thing.Release();
    }
    const Loaded got = loading.get();
    const char* reader = BoardCore::IsHexFileName(path.c_str()) ? "readHexFile" : "readBitFile";
    EXPECT_EQ(got.out, std::string(reader) + ": Couldn't open file '" + path + "'\nRead 0 bits from file '" +
                           path + "'.\n");
    EXPECT_FALSE(got.data);
    EXPECT_EQ(got.length, 0);
  }
}

// A name is UTF-8 whatever the system's code page: on Windows the reader must open it through
// the wide-character API, not as bytes of the ANSI code page.
TEST_F(BitstreamFiles, FilesNamedOutsideAsciiAreRead) {
  const Bytes stream{0xFF, 0x20, 0x01, 0x02};
  for (const char* name : {u8"acc\u00e9nt.bit", u8"\u65e5\u672c.bit", u8"emoji-\U0001F600.hex"}) {
    SCOPED_TRACE(name);
    const bool hex = BoardCore::IsHexFileName(name);
    std::ofstream(std::filesystem::u8path(name), std::ios::binary)
        << (hex ? std::string("ff200102") : std::string(stream.begin(), stream.end()));
    const Loaded got = Load(name);
    EXPECT_EQ(got.data, stream);
    EXPECT_EQ(got.out, std::string("Read 4 bits from file '") + name + "'.\n");
  }
}

TEST_F(BitstreamFiles, GeneratedHexAndBitFilesHoldTheSameStream) {
  const Bytes stream = bitgen::MakeStream({bitgen::Part::kX0, 7});
  WriteFile("x0.hex", bitgen::HexFile(stream));
  const Bytes bitFile = bitgen::BitFile(stream, true);
  WriteFile("x0.bit", std::string(bitFile.begin(), bitFile.end()));

  const Loaded hex = Load("x0.hex");
  const Loaded bit = Load("x0.bit");
  EXPECT_EQ(hex.out, "Read 240624 bits from file 'x0.hex'.\n");
  EXPECT_EQ(bit.out, "Read 240624 bits from file 'x0.bit'.\n");
  ASSERT_TRUE(hex.data);
  EXPECT_TRUE(hex.data == stream);
  EXPECT_TRUE(bit.data == hex.data);
}

// Long runs of hex digits are converted many pairs at a time: every character, at every place
// of such a run, must still come out as strtoul makes of its pair.
TEST_F(BitstreamFiles, EveryCharacterAnywhereInARunOfDigitsConvertsAsStrtoul) {
  const std::string digits = "0123456789abcdefABCDEF";
  std::string text = "ff";
  for (std::size_t i = 0; i < 64 * 16; ++i) text += digits[(i * 7 + i / 22) % digits.size()];
  for (int c = 0; c < 256; ++c) {
    for (std::size_t k = 0; k < 64; ++k) {
      std::string run;
      for (std::size_t i = 0; i < 64; ++i) run += digits[(i + k + static_cast<std::size_t>(c)) % digits.size()];
      run[k] = static_cast<char>(c);
      text += run;
    }
  }
  WriteFile("runs.hex", text);
  Bytes expected{0xFF};
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    const char pair[3] = {text[i], text[i + 1], 0};
    expected.push_back(static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16)));
  }
  const Loaded got = Load("runs.hex");
  ASSERT_TRUE(got.data);
  EXPECT_TRUE(got.data == expected);
}

TEST(ExpandBits, WritesTheValueForEveryOneBitMostSignificantFirst) {
  const std::uint8_t packed[] = {0xA0, 0x01};
  std::uint8_t out[17];
  std::fill(std::begin(out), std::end(out), 0xEE);
  EXPECT_EQ(BoardCore::ExpandBits(packed, out, 0x05, 1), 8);
  EXPECT_EQ(Bytes(out, out + 9), (Bytes{0x05, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEE}));

  EXPECT_EQ(BoardCore::ExpandBits(packed, out, 0x07, 2), 16);
  EXPECT_EQ(Bytes(out + 8, out + 17), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x07, 0xEE}));
}

}  // namespace
