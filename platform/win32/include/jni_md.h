/* The machine-dependent part of jni.h for 32-bit Windows, used with the host JDK's jni.h when
 * cross-building javatv1.dll (the build machine has no Windows JDK). Same types and calling
 * convention as a Windows JDK's: the JNI functions are __stdcall, jint is a 32-bit long. */
#ifndef VUDOR1_WIN32_JNI_MD_H
#define VUDOR1_WIN32_JNI_MD_H

#ifndef _WIN32
#error "this jni_md.h is for 32-bit Windows builds only"
#endif

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#ifdef __cplusplus
static_assert(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jbyte) == 1, "JNI type sizes");
#else
_Static_assert(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jbyte) == 1, "JNI type sizes");
#endif

#endif
