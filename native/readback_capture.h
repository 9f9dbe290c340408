// A PE's readback as the Java side takes it: captured by the board, its preamble found, its bytes
// released with the object. nativeReadBackPE, nativePEType and vudor1's readback, verify and type
// start from it.
#pragma once

#include <cstdint>
#include <memory>

#include "board/vudor1_board.h"
#include "native/readback_bytes.h"

namespace tv1 {

class CapturedReadback {
 public:
  // CaptureReadback of the PEs in peMask, with its accesses, blocking and messages
  // (config/config.h), then the preamble search, which touches nothing.
  CapturedReadback(Vudor1Board& board, std::int32_t peMask)
      : data_(board.CaptureReadback(peMask, length_)),
        preamble_(PreamblePosition(data_.get(), length_)) {}

  // False when the engine never finished or memory ran out; there are no bytes then.
  bool Captured() const { return data_ != nullptr; }
  // Length() bytes, and the 10 after them that CaptureReadback adds.
  const std::uint8_t* Data() const { return data_.get(); }
  std::int32_t Length() const { return length_; }
  // PreamblePosition of the bytes: 3 to 7, or -1 when they hold no preamble (or none came).
  int Preamble() const { return preamble_; }

 private:
  std::int32_t length_ = 0;  // before data_, which CaptureReadback fills it beside
  std::unique_ptr<std::uint8_t[]> data_;
  int preamble_;
};

}  // namespace tv1
