// The device half of the operating-system seam for the real card: the board's kernel driver,
// reached through the Win32 calls themselves, with the caller's arguments unchanged.
#include <windows.h>

#include "platform/host.h"

namespace platform {

Handle CreateFileA(const char* path, Dword access, Dword shareMode, void* security, Dword creation,
                   Dword flagsAndAttributes, Handle templateFile) {
  return ::CreateFileA(path, access, shareMode, static_cast<LPSECURITY_ATTRIBUTES>(security),
                       creation, flagsAndAttributes, templateFile);
}

bool DeviceIoControl(Handle device, Dword controlCode, void* in, Dword inSize, void* out,
                     Dword outSize, Dword* bytesReturned, void* overlapped) {
  // Win32 wants somewhere to put the byte count of a synchronous request even when the caller
  // does not ask for it.
  DWORD returned = 0;
  const BOOL ok = ::DeviceIoControl(device, controlCode, in, inSize, out, outSize, &returned,
                                    static_cast<LPOVERLAPPED>(overlapped));
  if (bytesReturned) *bytesReturned = returned;
  return ok != 0;
}

bool CloseHandle(Handle handle) { return host::CloseHandle(handle); }

}  // namespace platform
