// The board's two timing primitives: a timed sleep, and short delays counted in bus reads.
#include "clocks/clocks.h"

#include "board/vudor1_board.h"

std::int32_t Vudor1Board::Sleep(std::int32_t ms) {
  platform::Sleep(static_cast<platform::Dword>(ms));
  return 0;
}

std::int32_t Vudor1Board::BusDelay(std::int32_t count) {
  if (count == 0) return 0;
  const std::int32_t reads = static_cast<std::int32_t>((static_cast<std::int64_t>(count) + 149) / 150);
  std::uint32_t sum = 0;
  for (std::int32_t i = 0; i < reads; ++i) sum += bus::ReadRegister(registerWindow + register_map::kDelayWord);
  return static_cast<std::int32_t>(sum);
}
