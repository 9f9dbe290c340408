/*
 * Keeps an object's id and its last reported outcome: the constructor, SetError and SetSuccess
 * fill the status record through one helper, and GetStatus copies it out.
 */
#include "board/board_api.h"

#include <cstdio>
#include <cstring>

std::int32_t boardIdCounter = 0;

namespace {

void SetStatus(ApiStatus& status, std::int32_t code, std::int32_t kind, const char* text) {
  status.code = code;
  status.kind = kind;
  // Clears the tail too: GetStatus copies the full array, and a shorter text would otherwise leave
  // old characters after its terminator.
  std::memset(status.text, 0, sizeof status.text);
  std::snprintf(status.text, sizeof status.text, "%s", text);
}

}  // namespace

BoardApi::BoardApi(std::int32_t& id) {
  if (id == 0) {
    // The old counter value is used, so the first such object gets id 0 and the next 1.
    id_ = boardIdCounter++;
    id = id_;
  } else {
    id_ = id;
  }
  // The kind is success until the first SetSuccess or SetError says otherwise.
  SetStatus(status_, 1, kStatusSuccess, "[no operations have occurred]");
}

void BoardApi::GetStatus(ApiStatus& out) const { out = status_; }

bool BoardApi::SetError(std::int32_t code) {
  SetStatus(status_, code, kStatusError, "Generic [need an error lookup table!]");
  return false;
}

bool BoardApi::SetSuccess() {
  SetStatus(status_, 1, kStatusSuccess, "Success");
  return true;
}

bool BoardApi::Enqueue(const void*, std::int32_t, std::int32_t) { return true; }

bool BoardApi::Dequeue(void*, std::int32_t, std::int32_t) { return true; }

bool BoardApi::GetId(std::int32_t& id) {
  id = id_;
  return true;
}
