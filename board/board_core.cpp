#include "board/board_core.h"

namespace {

const char* const kTagNames[8] = {"fifoa0_tag", "fifoa1_tag", "fifoa2_tag", "fifoa3_tag",
                                  "fifob0_tag", "fifob1_tag", "fifob2_tag", "fifob3_tag"};

}  // namespace

BoardCore::BoardCore(std::int32_t& id, std::int32_t /*boardNumber*/) : NullBoard(id) {
  for (int n = 0; n < 8; ++n) fifoTags[n].SetName(kTagNames[n]);
}

BoardCore::~BoardCore() = default;
