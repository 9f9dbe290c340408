// A snapshot's bytes in a file: written whole, read whole, with a bound on the size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {
namespace snapshot {

// The largest snapshot file read: above the memories (13 MiB), the configuration bits, full
// FIFO queues (8 MiB) and the models' states that a board holds.
constexpr std::uint64_t kMostFileBytes = std::uint64_t{1} << 30;

// False with the reason: the path names no regular file, or it cannot be written or read
// whole; a file larger than kMostFileBytes is refused unread.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace snapshot
}  // namespace sim
