// File names as Java's own file API makes them.
#include "native/file_names.h"

#include "platform/files.h"

namespace tv1 {

FileNameResult FileName(JNIEnv* env, jstring path, std::string& name) {
  bool ok = true;
  // Runs each step only while every step before it went without an exception.
  auto step = [env, &ok](auto make) {
    decltype(make()) made{};
    if (ok) made = make();
    if (ok && env->ExceptionCheck()) {
      env->ExceptionClear();
      ok = false;
    }
    return made;
  };
  jstring charsetName = nullptr;
  if (!platform::kPathsAreUtf8) {
    jclass system = step([&] { return env->FindClass("java/lang/System"); });
    jmethodID getProperty = step([&] {
      return env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    });
    jstring key = step([&] { return env->NewStringUTF("sun.jnu.encoding"); });
    charsetName = step([&] {
      return static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key));
    });
  }
  if (!charsetName) charsetName = step([&] { return env->NewStringUTF("UTF-8"); });

  jclass charsetClass = step([&] { return env->FindClass("java/nio/charset/Charset"); });
  jclass encoderClass = step([&] { return env->FindClass("java/nio/charset/CharsetEncoder"); });
  jclass stringClass = step([&] { return env->FindClass("java/lang/String"); });
  jmethodID forName = step([&] {
    return env->GetStaticMethodID(charsetClass, "forName",
                                  "(Ljava/lang/String;)Ljava/nio/charset/Charset;");
  });
  jmethodID newEncoder = step([&] {
    return env->GetMethodID(charsetClass, "newEncoder", "()Ljava/nio/charset/CharsetEncoder;");
  });
  jmethodID canEncode = step([&] {
    return env->GetMethodID(encoderClass, "canEncode", "(Ljava/lang/CharSequence;)Z");
  });
  jmethodID getBytes = step([&] {
    return env->GetMethodID(stringClass, "getBytes", "(Ljava/nio/charset/Charset;)[B");
  });

  jobject charset = step([&] {
    return env->CallStaticObjectMethod(charsetClass, forName, charsetName);
  });
  jobject encoder = step([&] { return env->CallObjectMethod(charset, newEncoder); });
  const jboolean encodable = step([&] { return env->CallBooleanMethod(encoder, canEncode, path); });
  jbyteArray bytes = step([&] {
    return static_cast<jbyteArray>(env->CallObjectMethod(path, getBytes, charset));
  });
  if (!ok) return FileNameResult::kNotConverted;
  if (!encodable) return FileNameResult::kNotEncodable;
  const jsize length = env->GetArrayLength(bytes);
  name.resize(static_cast<std::size_t>(length));
  env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(&name[0]));
  return FileNameResult::kOk;
}

}  // namespace tv1
