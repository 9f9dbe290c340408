// The root of the board class tree: the object's id, its status record, and the first 18 of the
// 30 virtual operations, in slot order. NullBoard gives every one of them a body that does
// nothing, so that a board without hardware can stand in anywhere.
//
// Each operation's comment is its contract: what it does to the board (register and memory
// accesses), whether it blocks and for how long, and what it prints (on standard output unless
// it says otherwise). BoardApi is defined in board/board_api.cpp, NullBoard here.
#pragma once

#include <cstdint>

#include "config/bitstream.h"
#include "datapaths/memory_address.h"

// A clock request: frequency and an optional counted step.
struct ClockSpec {
  double frequency;    // MHz
  std::int32_t steps;  // cycles of a counted step; 0 or less: no step
};

struct ApiStatus {
  std::int32_t code;
  std::int32_t kind;  // 0 success, 2 error
  char text[256];
};

constexpr std::int32_t kStatusSuccess = 0;
constexpr std::int32_t kStatusError = 2;

// Ids handed out to objects built from a variable that holds 0.
extern std::int32_t boardIdCounter;

// Nothing in BoardApi touches the board, blocks or prints; its own operations work on the id
// and the status record alone, which no board operation writes.
class BoardApi {
 public:
  // Keeps the caller's id when nonzero; otherwise takes boardIdCounter's value, counts the
  // counter up and writes the id back into id. The status starts as code 1,
  // "[no operations have occurred]".
  explicit BoardApi(std::int32_t& id);

  // Copies the whole status record, all 256 characters of text.
  void GetStatus(ApiStatus& out) const;

  // SetError: code, kind 2, "Generic [need an error lookup table!]"; always false.
  // SetSuccess: code 1, kind 0, "Success"; always true.
  virtual bool SetError(std::int32_t code);                                              // 0
  virtual bool SetSuccess();                                                             // 1
  // Slots 2 to 14 are abstract: NullBoard's bodies are below, the board's own in
  // board/board_core.h and board/vudor1_board.h, which name the subsystem header that states each
  // (Reserved6 to Reserved8 keep NullBoard's).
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
  // Enqueue, Dequeue: accept anything and return true. GetId: stores the id; always true.
  virtual bool Enqueue(const void* buffer, std::int32_t byteCount, std::int32_t fifo);   // 15
  virtual bool Dequeue(void* buffer, std::int32_t byteCount, std::int32_t fifo);         // 16
  virtual bool GetId(std::int32_t& id);                                                  // 17

 protected:
  ~BoardApi() = default;  // boards are destroyed through BoardCore's virtual destructor

  std::int32_t id_;
  ApiStatus status_;
};

// Every body ignores its arguments, touches nothing, does not block, prints nothing and returns
// true, except Dequeue, which returns false.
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
