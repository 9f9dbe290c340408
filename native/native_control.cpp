// Java's direct use of the control lines: stepping, PE reset, handshake lines, FIFO flags.
#include "native/tv1_native.h"
#include "board/messages.h"

namespace tv1 {

// Gives 0 both when the reset line was set and when the call was refused, so only the printed
// refusal tells them apart. It takes no lock itself: the caller must already hold the board.
jint PeReset(jint pe, jboolean level) {
  std::int32_t mask;
  // The order matters: without a board the PE number is not looked at, and mask has a value only
  // once PeMaskOf has accepted pe.
  if (!BoardIsOpen("nativeTV1_PeReset") || !PeMaskOf(pe, mask)) return 0;
  currentBoard->SetGSR(mask, level != JNI_FALSE);
  return 0;
}

jint SetHandshake(jint pe, jint mask, jint value) {
  std::int32_t peMask;
  if (!BoardIsOpen("nativeTV1_Set_Hdsk") || !PeMaskOf(pe, peMask)) return 0;
  // The casts keep the bit pattern, so a Java mask of -1 arrives as 0xFFFFFFFF, all 32 bits set.
  currentBoard->SetHandshake(peMask, static_cast<std::uint32_t>(mask),
                             static_cast<std::uint32_t>(value));
  return 0;
}

}  // namespace tv1

extern "C" {

TV1_NATIVE(jint, nativeTV1_1Step)(JNIEnv* env, jobject, jint cycles) {
  return tv1::Guarded("nativeTV1_Step", jint{0}, [&]() -> jint {
    // Taken before the board check, so that no other thread's native can close the board between
    // the check and the step.
    tv1::Tv1Call call(env);
    if (!tv1::BoardIsOpen("nativeTV1_Step")) return 0;
    currentBoard->Step(cycles);
    return 0;
  });
}

TV1_NATIVE(jint, nativeTV1_1PeReset)(JNIEnv* env, jobject, jint pe, jboolean level) {
  return tv1::Guarded("nativeTV1_PeReset", jint{0}, [&]() -> jint {
    tv1::Tv1Call call(env);
    return tv1::PeReset(pe, level);
  });
}

TV1_NATIVE(jint, nativeTV1_1Set_1Hdsk)(JNIEnv* env, jobject, jint pe, jint mask, jint value) {
  return tv1::Guarded("nativeTV1_Set_Hdsk", jint{0}, [&]() -> jint {
    tv1::Tv1Call call(env);
    return tv1::SetHandshake(pe, mask, value);
  });
}

TV1_NATIVE(jint, nativeTV1_1Get_1Hdsk_1Mask)(JNIEnv* env, jobject, jint pe) {
  return tv1::Guarded("nativeTV1_Get_Hdsk_Mask", jint{0}, [&]() -> jint {
    tv1::Tv1Call call(env);
    std::int32_t peMask;
    if (!tv1::BoardIsOpen("nativeTV1_Get_Hdsk_Mask") || !tv1::PeMaskOf(pe, peMask)) return 0;
    // Bit 31 of the mask makes the Java int negative; the bits themselves are unchanged.
    return static_cast<jint>(currentBoard->GetHandshakeMask(peMask));
  });
}

TV1_NATIVE(jint, nativeTV1_1Get_1Hdsk_1Value)(JNIEnv* env, jobject, jint pe) {
  return tv1::Guarded("nativeTV1_Get_Hdsk_Value", jint{0}, [&]() -> jint {
    tv1::Tv1Call call(env);
    std::int32_t peMask;
    if (!tv1::BoardIsOpen("nativeTV1_Get_Hdsk_Value") || !tv1::PeMaskOf(pe, peMask)) return 0;
    return static_cast<jint>(currentBoard->GetHandshakeValue(peMask));
  });
}

TV1_NATIVE(jint, nativeTV1_1GetFifoFlags)(JNIEnv* env, jobject, jint fifo) {
  return tv1::Guarded("nativeTV1_GetFifoFlags", jint{0}, [&]() -> jint {
    tv1::Tv1Call call(env);
    if (!tv1::BoardIsOpen("nativeTV1_GetFifoFlags")) return 0;
    // Checked before either flag is asked for; a refused number gives 0, the same result as a FIFO
    // that is neither empty nor full.
    if (fifo < 0 || fifo > 7) {
      Print("JNI: nativeTV1_GetFifoFlags: invalid FIFO specifier '%d'; FIFOs are 0 to 7.\n",
            static_cast<int>(fifo));
      return 0;
    }
    const bool full = currentBoard->IsFifoFull(fifo);
    const bool empty = currentBoard->IsFifoEmpty(fifo);
    // Bit 0 is empty and bit 1 is full: an empty FIFO gives 1, a full one 2, one in between 0.
    return (empty ? 1 : 0) + 2 * (full ? 1 : 0);
  });
}

}  // extern "C"
