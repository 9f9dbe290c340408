// Operating-system services the library needs, with their Win32 meanings and arguments.
//
// Two halves:
//  - the device: CreateFileA, DeviceIoControl, CloseHandle, GetLastError. The driver backend calls
//    the real Win32 API; the simulated backend (sim/) answers with the simulated driver.
//  - waiting and threads: Sleep, events, threads, waits. Always the host's own: Win32 on Windows
//    (in the simulated Win32 build too), the standard library elsewhere.
//
// Nothing here touches the board's windows; that is platform/bus.h.
#pragma once

#include <cstdint>

namespace platform {

using Handle = void*;                    // a Win32 HANDLE
using Dword = std::uint32_t;             // a Win32 DWORD
using ThreadEntry = Dword (*)(void* argument);  // thread entry; its result is the exit code

inline Handle InvalidHandle() { return reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1)); }

// Win32 constants used by the library, with their Win32 values.
constexpr Dword kGenericRead = 0x80000000u;
constexpr Dword kGenericWrite = 0x40000000u;
constexpr Dword kFileShareRead = 0x00000001u;
constexpr Dword kOpenExisting = 3;
constexpr Dword kInfinite = 0xFFFFFFFFu;
constexpr Dword kWaitObject0 = 0x00000000u;
constexpr Dword kWaitAbandoned = 0x00000080u;
constexpr Dword kWaitTimeout = 0x00000102u;
constexpr Dword kWaitFailed = 0xFFFFFFFFu;
constexpr Dword kErrorFileNotFound = 2;
constexpr Dword kErrorInvalidHandle = 6;
constexpr Dword kErrorGenFailure = 31;
constexpr Dword kErrorInvalidParameter = 87;

// ---- the device ----

// Opens a file or device. Blocks briefly; no bus access. Returns InvalidHandle() on failure,
// with the reason in GetLastError().
Handle CreateFileA(const char* path, Dword access, Dword shareMode, void* security, Dword creation,
                   Dword flagsAndAttributes, Handle templateFile);

// Sends one synchronous control request to a device. Blocks until the driver answers; the
// driver may touch the board. Returns false on failure, with the reason in GetLastError().
bool DeviceIoControl(Handle device, Dword controlCode, void* in, Dword inSize, void* out,
                     Dword outSize, Dword* bytesReturned, void* overlapped);

// Closes any handle: device, event or thread. Does not block. False on failure.
bool CloseHandle(Handle handle);

// The calling thread's last error code. Does not block.
Dword GetLastError();

// Sets the calling thread's last error code (what a backend reports with its failures).
void SetLastError(Dword code);

// ---- waiting and threads ----

// Suspends the calling thread for ms milliseconds; 0 gives up the rest of the time slice.
void Sleep(Dword ms);

// Creates an unnamed event; null on failure. Does not block.
Handle CreateEventA(void* security, bool manualReset, bool initialState, const char* name);

// Signals an event. Does not block. False on failure.
bool SetEvent(Handle event);

// Starts a thread running entry(argument); null on failure. Returns at once.
Handle CreateThread(void* security, std::size_t stackSize, ThreadEntry entry, void* argument,
                    Dword creationFlags, Dword* threadId);

// Waits for an event or a thread to be signalled, at most ms milliseconds (kInfinite: no
// limit). Blocks. Returns kWaitObject0, kWaitTimeout or kWaitFailed (see GetLastError()).
Dword WaitForSingleObject(Handle handle, Dword ms);

}  // namespace platform
