// Waiting and threads on Windows: the Win32 calls themselves. Used by every Win32 build, the
// simulated one too, so its simulated driver signals a real Win32 event.
#include <windows.h>

#include <new>

#include "platform/host.h"

namespace platform {

static_assert(sizeof(Handle) == sizeof(HANDLE) && sizeof(Dword) == sizeof(DWORD),
              "the seam's handle and word are Win32's");

namespace {

// What a new thread needs to call the library's entry, which has the plain calling convention
// rather than the __stdcall of a Win32 thread routine.
struct ThreadStart {
  ThreadEntry entry;
  void* argument;
};

DWORD WINAPI RunThread(LPVOID parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  return start.entry(start.argument);
}

}  // namespace

Dword GetLastError() { return ::GetLastError(); }

void SetLastError(Dword code) { ::SetLastError(code); }

void Sleep(Dword ms) { ::Sleep(ms); }

Handle CreateEventA(void* security, bool manualReset, bool initialState, const char* name) {
  return ::CreateEventA(static_cast<LPSECURITY_ATTRIBUTES>(security), manualReset, initialState,
                        name);
}

bool SetEvent(Handle event) { return ::SetEvent(event) != 0; }

Handle CreateThread(void* security, std::size_t stackSize, ThreadEntry entry, void* argument,
                    Dword creationFlags, Dword* threadId) {
  auto* start = new (std::nothrow) ThreadStart{entry, argument};
  if (!start) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD id = 0;
  HANDLE thread = ::CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize, RunThread,
                                 start, creationFlags, &id);
  if (!thread) {
    delete start;
    return nullptr;
  }
  if (threadId) *threadId = id;
  return thread;
}

Dword WaitForSingleObject(Handle handle, Dword ms) { return ::WaitForSingleObject(handle, ms); }

namespace host {

bool CloseHandle(Handle handle) { return ::CloseHandle(handle) != 0; }

}  // namespace host
}  // namespace platform
