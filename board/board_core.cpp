/*
 * Finishes construction by naming the fifoTags, which as array elements start nameless.
 */
#include "board/board_core.h"

BoardCore::BoardCore(std::int32_t& id, std::int32_t /*boardNumber*/) : NullBoard(id) {
  for (int n = 0; n < 8; ++n) fifoTags[n].SetName(register_map::fifo_tag[n].name);
}

BoardCore::~BoardCore() = default;
