// The native half of quenx.rumo.platforms.vudor1.sim.SimulatedBoard.
#include <jni.h>

#include "sim/sim_board.h"

#define SIM_NATIVE(type, name) \
  JNIEXPORT type JNICALL Java_quenx_rumo_platforms_vudor1_sim_SimulatedBoard_##name

extern "C" {

SIM_NATIVE(void, reset)(JNIEnv*, jclass) { sim::Reset(); }

SIM_NATIVE(void, setCardPresent)(JNIEnv*, jclass, jboolean present) { sim::SetCardPresent(present != JNI_FALSE); }

SIM_NATIVE(void, setNextOpenStatus)(JNIEnv*, jclass, jint status) { sim::SetNextOpenStatus(status); }

SIM_NATIVE(void, setPromRevision)(JNIEnv*, jclass, jint major, jint minor, jint patch) {
  sim::SetPromRevision(major, minor, patch);
}

SIM_NATIVE(jdouble, clockFrequency)(JNIEnv*, jclass) { return sim::ClockFrequency(); }

SIM_NATIVE(jlong, cyclesStepped)(JNIEnv*, jclass) { return static_cast<jlong>(sim::CyclesStepped()); }

SIM_NATIVE(jboolean, isConfigured)(JNIEnv*, jclass, jint pe) { return sim::IsConfigured(pe) ? JNI_TRUE : JNI_FALSE; }

SIM_NATIVE(jint, registerWord)(JNIEnv*, jclass, jint index) {
  return static_cast<jint>(sim::PeekRegister(index));
}

SIM_NATIVE(void, setPeHandshake)(JNIEnv*, jclass, jint pe, jint value) {
  sim::SetPeHandshake(pe, static_cast<std::uint32_t>(value));
}

SIM_NATIVE(void, setEepromWord)(JNIEnv*, jclass, jint word) { sim::SetEepromWord(static_cast<std::uint32_t>(word)); }

SIM_NATIVE(void, raiseInterrupt)(JNIEnv*, jclass, jint status) {
  sim::RaiseInterrupt(static_cast<std::uint32_t>(status));
}

}  // extern "C"
