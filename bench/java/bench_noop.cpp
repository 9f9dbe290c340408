// The floor of the Java benchmark: a JNI call that does nothing, beside the library's cheap
// natives.
#include <jni.h>

extern "C" JNIEXPORT jint JNICALL Java_TransferBench_noop(JNIEnv*, jclass, jint value) {
  return value;
}
