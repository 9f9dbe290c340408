// The native half of quenx.rumo.platforms.vudor1.sim.SimulatedBoard. Each method holds the
// board lock of the library's natives, so that the simulated card changes only between them.
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "native/file_names.h"
#include "board/messages.h"
#include "native/tv1_native.h"
#include "sim/sim_board.h"
#include "sim/trace.h"

#define SIM_NATIVE(type, name) \
  JNIEXPORT type JNICALL Java_quenx_rumo_platforms_vudor1_sim_SimulatedBoard_##name

namespace {

// Why a call was refused, if it was. An argument fault is one of the arguments
// themselves (a path that cannot name a file), which no state of the board would take.
struct Refusal {
  bool refused = false;
  std::string reason;
  bool argumentFault = false;
};

Refusal AttachRefusal(JNIEnv* env, jint pe, jstring path, jstring args) {
  Refusal refusal;
  std::string file, text;
  if (!path) {
    refusal = {true, "no model path given", true};
  } else if (tv1::FileName(env, path, file) != tv1::FileNameResult::kOk ||
             file.find('\0') != std::string::npos) {
    refusal = {true, "the model path cannot be made a file name", true};
  } else if (args && tv1::FileName(env, args, text) != tv1::FileNameResult::kOk) {
    refusal = {true, "the model's arguments cannot be converted", true};
  } else {
    refusal.refused = !sim::AttachModelFile(pe, file, text, refusal.reason);
  }
  return refusal;
}

Refusal TraceRefusal(JNIEnv* env, jstring path, jboolean bus, jboolean configurationBits) {
  Refusal refusal;
  std::string file;
  if (!path) {
    refusal = {true, "no trace path given", true};
  } else if (tv1::FileName(env, path, file) != tv1::FileNameResult::kOk || file.find('\0') != std::string::npos) {
    refusal = {true, "the trace path cannot be made a file name", true};
  } else {
    refusal.refused = !sim::TraceTo(file, {bus != JNI_FALSE, configurationBits != JNI_FALSE}, refusal.reason);
  }
  return refusal;
}

// The bytes of text as a Java byte array (null when the VM has no memory for it).
jbyteArray Bytes(JNIEnv* env, const std::string& text) {
  const auto length = static_cast<jsize>(text.size());
  jbyteArray bytes = env->NewByteArray(length);
  if (bytes) env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(text.data()));
  return bytes;
}

// A refusal for the typed forms: an argument fault thrown as IllegalArgumentException, any other
// reason returned as the bytes the int forms print (file names in them are the file system's);
// null for none.
jbyteArray Reason(JNIEnv* env, const Refusal& refusal) {
  if (!refusal.refused) return nullptr;
  if (refusal.argumentFault) {
    jclass c = env->FindClass("java/lang/IllegalArgumentException");
    if (c) env->ThrowNew(c, refusal.reason.c_str());
    return nullptr;
  }
  return Bytes(env, refusal.reason);
}

// The answer of a signal native: a byte 0 and the result as text, or 1 and the reason.
jbyteArray Answer(JNIEnv* env, bool ok, const std::string& text) {
  return Bytes(env, (ok ? '\0' : '\1') + text);
}

// A signal's name as the Java side encoded it.
std::string NameOf(JNIEnv* env, jbyteArray name) {
  std::string text(static_cast<std::size_t>(env->GetArrayLength(name)), '\0');
  if (!text.empty()) env->GetByteArrayRegion(name, 0, static_cast<jsize>(text.size()), reinterpret_cast<jbyte*>(&text[0]));
  return text;
}

// A value as hexadecimal digits, the most significant first.
std::string Hex(const std::vector<std::uint32_t>& words) {
  std::string text;
  char digits[12];
  for (std::size_t i = words.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, text.empty() ? "%x" : "%08x", static_cast<unsigned>(words[i]));
    text += digits;
  }
  return text;
}

sim::Snapshot* SnapshotOf(jlong handle) {
  return reinterpret_cast<sim::Snapshot*>(static_cast<std::uintptr_t>(handle));
}

// A snapshot's file: a path that cannot name one is an argument fault; else what `act` says.
template <class Act>
Refusal SnapshotFileRefusal(JNIEnv* env, jstring path, Act&& act) {
  Refusal refusal;
  std::string file;
  if (!path || tv1::FileName(env, path, file) != tv1::FileNameResult::kOk || file.find('\0') != std::string::npos) {
    refusal = {true, "the snapshot's path cannot be made a file name", true};
  } else {
    refusal.refused = !act(file, refusal.reason);
  }
  return refusal;
}

// A signal native's answer: `body(text)` under the board lock, true with the result in text or
// false with the reason.
template <class Body>
jbyteArray Answered(JNIEnv* env, const char* method, Body&& body) {
  return tv1::Guarded(method, jbyteArray{nullptr}, [&] {
    std::string text;
    bool ok;
    {
      tv1::NativeCall call(env);
      ok = body(text);
    }
    return Answer(env, ok, text);
  });
}

// A typed form's native: the refusal `body` makes under the board lock, as the reason (null for
// none); an argument fault thrown.
template <class Body>
jbyteArray Typed(JNIEnv* env, const char* method, Body&& body) {
  return tv1::Guarded(method, jbyteArray{nullptr}, [&] {
    Refusal refusal;
    {
      tv1::NativeCall call(env);
      refusal = body();
    }
    return Reason(env, refusal);
  });
}

}  // namespace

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
    const Refusal refusal = AttachRefusal(env, pe, path, args);
    if (!refusal.refused) return 0;
    PrintErr("SimulatedBoard.attachModel: %s\n", refusal.reason.c_str());
    return 1;
  });
}

// The typed form: the reason of a refusal, printed nowhere; null when the model is attached.
SIM_NATIVE(jbyteArray, attachOrReason)(JNIEnv* env, jclass, jint pe, jstring path, jstring args) {
  return Typed(env, "SimulatedBoard.attach", [&] { return AttachRefusal(env, pe, path, args); });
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
    const Refusal refusal = TraceRefusal(env, path, bus, configurationBits);
    if (!refusal.refused) return 0;
    PrintErr("SimulatedBoard.traceTo: %s\n", refusal.reason.c_str());
    return 1;
  });
}

// The typed form: the reason of a refusal, printed nowhere; null when the trace is being written.
SIM_NATIVE(jbyteArray, traceOrReason)(JNIEnv* env, jclass, jstring path, jboolean bus,
                                   jboolean configurationBits) {
  return Typed(env, "SimulatedBoard.trace", [&] { return TraceRefusal(env, path, bus, configurationBits); });
}

SIM_NATIVE(jboolean, setStress)(JNIEnv* env, jclass, jlong seed, jdouble stall) {
  return tv1::Guarded("SimulatedBoard.stress", jboolean{JNI_FALSE}, [&]() -> jboolean {
    tv1::NativeCall call(env);
    return sim::Stress(static_cast<std::uint64_t>(seed), stall) ? JNI_TRUE : JNI_FALSE;
  });
}

// The typed signal methods' natives: each answers with Answer, under the board lock, and takes
// no board time. The Java side passes non-null arguments.
SIM_NATIVE(jbyteArray, signalsAnswer)(JNIEnv* env, jclass, jint pe) {
  return Answered(env, "SimulatedBoard.signals", [&](std::string& text) {
    std::vector<sim::DesignSignal> signals;
    const bool ok = sim::Signals(pe, signals, text);
    for (const sim::DesignSignal& s : signals) text += s.name + ' ' + std::to_string(s.width) + '\n';
    return ok;
  });
}

// The result: the width, a space, the value in hexadecimal.
SIM_NATIVE(jbyteArray, peekAnswer)(JNIEnv* env, jclass, jint pe, jbyteArray name) {
  return Answered(env, "SimulatedBoard.peek", [&](std::string& text) {
    const std::string signal = NameOf(env, name);
    sim::DesignSignal info;
    std::vector<std::uint32_t> words;
    if (!sim::Peek(pe, signal, info, words, text)) return false;
    text = std::to_string(info.width) + ' ' + Hex(words);
    return true;
  });
}

SIM_NATIVE(jbyteArray, pokeAnswer)(JNIEnv* env, jclass, jint pe, jbyteArray name, jlong value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return Answered(env, "SimulatedBoard.poke", [&](std::string& text) {
    return sim::Poke(pe, NameOf(env, name), {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)}, text);
  });
}

SIM_NATIVE(jlong, newSnapshot)(JNIEnv*, jclass) {
  return static_cast<jlong>(reinterpret_cast<std::uintptr_t>(new (std::nothrow) sim::Snapshot));
}

SIM_NATIVE(void, freeSnapshot)(JNIEnv*, jclass, jlong handle) { delete SnapshotOf(handle); }

SIM_NATIVE(jbyteArray, takeOrReason)(JNIEnv* env, jclass, jobject, jlong handle) {
  return Typed(env, "SimulatedBoard.snapshot", [&] {
    Refusal refusal;
    refusal.refused = !sim::TakeSnapshot(*SnapshotOf(handle), refusal.reason);
    return refusal;
  });
}

SIM_NATIVE(jbyteArray, restoreOrReason)(JNIEnv* env, jclass, jobject, jlong handle) {
  return Typed(env, "SimulatedBoard.restore", [&] {
    Refusal refusal;
    refusal.refused = !sim::RestoreSnapshot(*SnapshotOf(handle), refusal.reason);
    return refusal;
  });
}

SIM_NATIVE(jbyteArray, writeOrReason)(JNIEnv* env, jclass, jobject, jlong handle, jstring path) {
  return Typed(env, "Snapshot.writeTo", [&] {
    return SnapshotFileRefusal(env, path, [&](const std::string& file, std::string& reason) {
      return sim::WriteSnapshot(*SnapshotOf(handle), file, reason);
    });
  });
}

SIM_NATIVE(jbyteArray, readOrReason)(JNIEnv* env, jclass, jobject, jlong handle, jstring path) {
  return Typed(env, "SimulatedBoard.readSnapshot", [&] {
    return SnapshotFileRefusal(env, path, [&](const std::string& file, std::string& reason) {
      return sim::ReadSnapshot(file, *SnapshotOf(handle), reason);
    });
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
