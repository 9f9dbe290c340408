// File names as Java's own file API makes them.
#include "native/file_names.h"

#include "platform/files.h"

#include <cstdint>
#include <vector>

namespace tv1 {
namespace {

// The UTF-8 of a Java string's UTF-16 text; false for a lone surrogate, which UTF-8 cannot
// hold.
bool Utf8(const std::vector<jchar>& units, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      name += static_cast<char>(c);
    } else if (c < 0x800) {
      name += static_cast<char>(0xC0 | (c >> 6));
      name += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      name += static_cast<char>(0xE0 | (c >> 12));
      name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      name += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      name += static_cast<char>(0xF0 | (c >> 18));
      name += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      name += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// The UTF-8 of the path's UTF-16 text.
FileNameResult Utf8Name(JNIEnv* env, jstring path, std::string& name) {
  std::vector<jchar> units(static_cast<std::size_t>(env->GetStringLength(path)));
  if (!units.empty()) env->GetStringRegion(path, 0, static_cast<jsize>(units.size()), units.data());
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return FileNameResult::kNotConverted;
  }
  return Utf8(units, name) ? FileNameResult::kOk : FileNameResult::kNotEncodable;
}

}  // namespace

FileNameResult FileName(JNIEnv* env, jstring path, std::string& name) {
  // Where the file layer takes UTF-8 (and opens through UTF-16), the string's own UTF-16 is the
  // name: no charset of the JVM's is involved.
  if (platform::kPathsAreUtf8) return Utf8Name(env, path, name);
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
  {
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
  // A name the file system's encoding cannot hold (LC_ALL=C and an "é"): its UTF-8, which is
  // what the string's modified UTF-8 gives for it and what names a UTF-8-named file there.
  if (!encodable) return Utf8Name(env, path, name);
  const jsize length = env->GetArrayLength(bytes);
  name.resize(static_cast<std::size_t>(length));
  env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(&name[0]));
  return FileNameResult::kOk;
}

}  // namespace tv1
