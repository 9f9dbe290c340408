// Loads javatv1.dll as a Java VM would: LoadLibrary, then every native method by its exported
// name. Checks that the entry points use the __stdcall convention the VM calls them with (they
// release their own arguments from the stack), then opens the board.
//
// Usage: load_javatv1 DLL. With no device present the Open entry point ends the process with
// exit code 1 after its messages; the other exit codes are this program's own failures.
#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <cstring>

#include "jni_exports.h"

namespace {

void* Find(HMODULE library, const char* suffix) {
  for (const char* name : kJniExports) {
    const std::size_t length = std::strlen(name), tail = std::strlen(suffix);
    if (length >= tail && std::strcmp(name + length - tail, suffix) == 0) {
      return reinterpret_cast<void*>(GetProcAddress(library, name));
    }
  }
  return nullptr;
}

// Calls fn(nullptr, nullptr) and gives the bytes of arguments it left on the stack: 0 for a
// __stdcall function, 8 for a __cdecl one.
int StackBytesLeft(void* fn) {
  int left;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "pushl $0\n\t"
      "pushl $0\n\t"
      "call *%1\n\t"
      "movl %%esi, %0\n\t"
      "subl %%esp, %0\n\t"
      "movl %%esi, %%esp\n\t"
      : "=&b"(left)
      : "D"(fn)
      : "eax", "ecx", "edx", "esi", "memory", "cc");
  return left;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: load_javatv1 DLL\n");
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  if (!library) {
    std::fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", argv[1], GetLastError());
    return 2;
  }
  int missing = 0;
  for (const char* name : kJniExports) {
    if (!GetProcAddress(library, name)) {
      std::fprintf(stderr, "GetProcAddress(%s) failed: error %lu\n", name, GetLastError());
      ++missing;
    }
  }
  if (missing) return 3;

  // Close with no board open does nothing; it shows the calling convention safely.
  const int left = StackBytesLeft(Find(library, "_nativeTV1_1Close"));
  if (left != 0) {
    std::fprintf(stderr, "nativeTV1_Close left %d bytes of arguments on the stack: not __stdcall\n",
                 left);
    return 4;
  }

  using OpenMethod = jint(JNICALL*)(JNIEnv*, jobject, jint, jdouble);
  auto open = reinterpret_cast<OpenMethod>(Find(library, "_nativeTV1_1Open"));
  open(nullptr, nullptr, 0, 0.0);
  std::fprintf(stderr, "nativeTV1_Open returned\n");
  return 5;
}
