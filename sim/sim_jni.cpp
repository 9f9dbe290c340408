// The native half of quenx.rumo.platforms.vudor1.sim.SimulatedBoard. Each method holds the
// board lock of the library's natives, so that the simulated card changes only between them.
#include <string>

#include "native/file_names.h"
#include "board/messages.h"
#include "native/tv1_native.h"
#include "sim/sim_board.h"
#include "sim/trace.h"

#define SIM_NATIVE(type, name) \
  JNIEXPORT type JNICALL Java_quenx_rumo_platforms_vudor1_sim_SimulatedBoard_##name

extern "C" {

SIM_NATIVE(void, reset)(JNIEnv* env, jclass) {
  tv1::NativeCall call(env);
  sim::Reset();
}

SIM_NATIVE(void, setCardPresent)(JNIEnv* env, jclass, jboolean present) {
  tv1::NativeCall call(env);
  sim::SetCardPresent(present != JNI_FALSE);
}

SIM_NATIVE(void, setNextOpenStatus)(JNIEnv* env, jclass, jint status) {
  tv1::NativeCall call(env);
  sim::SetNextOpenStatus(status);
}

SIM_NATIVE(void, setPromRevision)(JNIEnv* env, jclass, jint major, jint minor, jint patch) {
  tv1::NativeCall call(env);
  sim::SetPromRevision(major, minor, patch);
}

SIM_NATIVE(jdouble, clockFrequency)(JNIEnv* env, jclass) {
  tv1::NativeCall call(env);
  return sim::ClockFrequency();
}

SIM_NATIVE(jlong, cyclesStepped)(JNIEnv* env, jclass) {
  tv1::NativeCall call(env);
  return static_cast<jlong>(sim::CyclesStepped());
}

SIM_NATIVE(jboolean, isConfigured)(JNIEnv* env, jclass, jint pe) {
  tv1::NativeCall call(env);
  return sim::IsConfigured(pe) ? JNI_TRUE : JNI_FALSE;
}

SIM_NATIVE(jint, registerWord)(JNIEnv* env, jclass, jint index) {
  tv1::NativeCall call(env);
  return static_cast<jint>(sim::PeekRegister(index));
}

SIM_NATIVE(void, setPeHandshake)(JNIEnv* env, jclass, jint pe, jint value) {
  tv1::NativeCall call(env);
  sim::SetPeHandshake(pe, static_cast<std::uint32_t>(value));
}

SIM_NATIVE(void, setEepromWord)(JNIEnv* env, jclass, jint word) {
  tv1::NativeCall call(env);
  sim::SetEepromWord(static_cast<std::uint32_t>(word));
}

SIM_NATIVE(void, raiseInterrupt)(JNIEnv* env, jclass, jint status) {
  tv1::NativeCall call(env);
  sim::RaiseInterrupt(static_cast<std::uint32_t>(status));
}

SIM_NATIVE(jint, attachModel)(JNIEnv* env, jclass, jint pe, jstring path, jstring args) {
  return tv1::Guarded("SimulatedBoard.attachModel", jint{1}, [&] {
    tv1::NativeCall call(env);
    std::string error, file, text;
    if (!path) {
      error = "no model path given";
    } else if (tv1::FileName(env, path, file) != tv1::FileNameResult::kOk ||
               file.find('\0') != std::string::npos) {
      error = "the model path cannot be made a file name";
    } else if (args && tv1::FileName(env, args, text) != tv1::FileNameResult::kOk) {
      error = "the model's arguments cannot be converted";
    } else if (sim::AttachModelFile(pe, file, text, error)) {
      return 0;
    }
    PrintErr("SimulatedBoard.attachModel: %s\n", error.c_str());
    return 1;
  });
}

SIM_NATIVE(void, detachModel)(JNIEnv* env, jclass, jint pe) {
  tv1::Guarded("SimulatedBoard.detachModel", 0, [&] {
    tv1::NativeCall call(env);
    sim::DetachModel(pe);
    return 0;
  });
}

SIM_NATIVE(jint, startTrace)(JNIEnv* env, jclass, jstring path, jboolean bus, jboolean configurationBits) {
  return tv1::Guarded("SimulatedBoard.traceTo", jint{1}, [&] {
    tv1::NativeCall call(env);
    std::string error, file;
    if (!path) {
      error = "no trace path given";
    } else if (tv1::FileName(env, path, file) != tv1::FileNameResult::kOk || file.find('\0') != std::string::npos) {
      error = "the trace path cannot be made a file name";
    } else if (sim::TraceTo(file, {bus != JNI_FALSE, configurationBits != JNI_FALSE}, error)) {
      return 0;
    }
    PrintErr("SimulatedBoard.traceTo: %s\n", error.c_str());
    return 1;
  });
}

SIM_NATIVE(void, stopTrace)(JNIEnv* env, jclass) {
  tv1::Guarded("SimulatedBoard.stopTrace", 0, [&] {
    tv1::NativeCall call(env);
    sim::StopTrace();
    return 0;
  });
}

}  // extern "C"
