// The root of the board class tree: the object's id, its status record, and the first 18 of the
// 30 virtual operations, in slot order. NullBoard gives every one of them a body that does
// nothing, so that a board without hardware can stand in anywhere.
#pragma once

#include <cstdint>

#include "clocks/clock_request.h"
#include "config/bitstream.h"
#include "datapaths/memory_address.h"

struct ApiStatus {
  std::int32_t code;
  std::int32_t kind;  // 0 success, 2 error
  char text[256];
};

constexpr std::int32_t kStatusSuccess = 0;
constexpr std::int32_t kStatusError = 2;

// Ids handed out to objects built from a variable that holds 0.
extern std::int32_t boardIdCounter;

class BoardApi {
 public:
  explicit BoardApi(std::int32_t& id);

  void GetStatus(ApiStatus& out) const;

  virtual bool SetError(std::int32_t code);                                              // 0
  virtual bool SetSuccess();                                                             // 1
  virtual bool Read(void* buffer, MemoryAddress& address, std::int32_t byteCount) = 0;   // 2
  virtual bool Write(const void* buffer, MemoryAddress& address, std::int32_t byteCount) = 0;  // 3
  virtual bool Reset(std::int32_t peMask, std::int32_t level) = 0;                       // 4
  virtual bool PulseReset(std::int32_t peMask) = 0;                                      // 5
  virtual bool Reserved6(std::uint32_t, std::uint32_t) = 0;                              // 6
  virtual bool Reserved7(std::uint32_t, std::uint32_t, std::uint32_t) = 0;               // 7
  virtual bool Reserved8(std::uint32_t, std::uint32_t) = 0;                              // 8
  virtual bool Reserved9(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) = 0;  // 9
  virtual bool Configure(const Bitstream& bitstream) = 0;                                // 10
  virtual bool Readback(std::uint32_t) = 0;                                              // 11
  virtual bool SetClock(const ClockSpec& clock) = 0;                                     // 12
  virtual bool GetClock(ClockSpec& clock) = 0;                                           // 13
  virtual bool RunClocks() = 0;                                                          // 14
  virtual bool Enqueue(const void* buffer, std::int32_t byteCount, std::int32_t fifo);   // 15
  virtual bool Dequeue(void* buffer, std::int32_t byteCount, std::int32_t fifo);         // 16
  virtual bool GetId(std::int32_t& id);                                                  // 17

 protected:
  ~BoardApi() = default;  // boards are destroyed through BoardCore's virtual destructor

  std::int32_t id_;
  ApiStatus status_;
};

class NullBoard : public BoardApi {
 public:
  explicit NullBoard(std::int32_t& id) : BoardApi(id) {}
  ~NullBoard() = default;

  bool Read(void*, MemoryAddress&, std::int32_t) override { return true; }
  bool Write(const void*, MemoryAddress&, std::int32_t) override { return true; }
  bool Reset(std::int32_t, std::int32_t) override { return true; }
  bool PulseReset(std::int32_t) override { return true; }
  bool Reserved6(std::uint32_t, std::uint32_t) override { return true; }
  bool Reserved7(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
  bool Reserved8(std::uint32_t, std::uint32_t) override { return true; }
  bool Reserved9(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
  bool Configure(const Bitstream&) override { return true; }
  bool Readback(std::uint32_t) override { return true; }
  bool SetClock(const ClockSpec&) override { return true; }
  bool GetClock(ClockSpec&) override { return true; }
  bool RunClocks() override { return true; }
  bool Enqueue(const void*, std::int32_t, std::int32_t) override { return true; }
  bool Dequeue(void*, std::int32_t, std::int32_t) override { return false; }
};
