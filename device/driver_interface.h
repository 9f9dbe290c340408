// What the library and the board's kernel driver agree on: the device's path, the control
// codes, and the 20-byte open record that is both the open request and its answer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* kDevicePath = "\\\\.\\Vudor1Device0";

// CTL_CODE(FILE_DEVICE_UNKNOWN, function, METHOD_BUFFERED, FILE_ANY_ACCESS)
constexpr std::uint32_t kIoctlOpenBoard = 0x22200C;          // function 0x803
constexpr std::uint32_t kIoctlSetInterruptEvent = 0x222020;  // function 0x808

// Carried in the registerWindow word of every open request; the driver refuses others.
constexpr std::uint32_t kOpenRequestMarker = 0x56443152;  // "R1DV" little-endian

// Answers in openStatus.
constexpr std::int32_t kOpenGranted = 0;             // the only open handle
constexpr std::int32_t kOpenNoHandles = -1;          // all handles in use
constexpr std::int32_t kOpenMapFailed = -2;          // registers could not be mapped
constexpr std::int32_t kOpenLockFailed = -3;         // exclusive lock could not be taken
constexpr std::int32_t kOpenExclusivelyLocked = -4;  // another process holds an exclusive lock
// Any other value: granted, with that many other handles open.

// Little-endian, 32-bit window addresses, in every build.
struct OpenBoardRecord {
  std::uint8_t exclusive;  // request: 1 for sole access
  std::uint8_t padding[3];
  std::uint32_t ifMemoryWindow;  // answer
  std::uint32_t peMemoryWindow;  // answer
  std::uint32_t registerWindow;  // request: kOpenRequestMarker; answer: the register window
  std::int32_t openStatus;       // answer
};

static_assert(sizeof(OpenBoardRecord) == 20, "the open record is 20 bytes");
static_assert(offsetof(OpenBoardRecord, ifMemoryWindow) == 4, "open record layout");
static_assert(offsetof(OpenBoardRecord, peMemoryWindow) == 8, "open record layout");
static_assert(offsetof(OpenBoardRecord, registerWindow) == 12, "open record layout");
static_assert(offsetof(OpenBoardRecord, openStatus) == 16, "open record layout");
