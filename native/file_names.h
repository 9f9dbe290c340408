// Turning a Java path into the bytes that name the same file for the platform's file layer.
#pragma once

#include <jni.h>

#include <string>

namespace tv1 {

enum class FileNameResult { kOk, kNotConverted, kNotEncodable };

// The bytes of path under which Java's own file API names the file: where the platform layer
// opens files by UTF-8 names (Windows, through UTF-16), the UTF-8 of the string's own UTF-16;
// elsewhere the text in the file system's encoding, the system property sun.jnu.encoding that
// java.io and java.nio encode file names with, or its UTF-8 when that encoding cannot hold a
// character of it. kNotConverted when a JNI call fails, kNotEncodable for a lone surrogate,
// which no encoding holds. Clears any exception it meets. name may hold a NUL byte when the path
// has one.
FileNameResult FileName(JNIEnv* env, jstring path, std::string& name);

}  // namespace tv1
