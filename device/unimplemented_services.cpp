// Services of the board interface that this board does not provide.
#include <cstdio>

#include "device/device.h"

#include "board/messages.h"

bool Vudor1Board::EnableInterrupts(std::uint32_t) {
  Print("Vudor1 interrupts not implemented.\n");
  return true;
}

bool Vudor1Board::Readback(std::uint32_t) {
  Print("Vudor1 readback not implemented.\n");
  return true;
}

bool Vudor1Board::Reserved9(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
  return true;
}
