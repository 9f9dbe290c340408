// Opening and closing the board through its kernel driver.
#include <cstdio>
#include <cstdlib>

#include "device/device.h"

#include "board/messages.h"
#include "device/driver_interface.h"

namespace {

// The driver reports window addresses as 32-bit numbers. Going through uintptr_t widens them with
// zero bits, so a 64-bit build gets the same address and no sign extension.
DeviceWord* WindowAt(std::uint32_t address) {
  return reinterpret_cast<DeviceWord*>(static_cast<std::uintptr_t>(address));
}

}  // namespace

bool Vudor1Board::OpenBoard(bool exclusive) {
  Print("In OpenBoard()\n");
  deviceHandle = platform::InvalidHandle();
  deviceHandle = platform::CreateFileA(kDevicePath, platform::kGenericRead | platform::kGenericWrite,
                                       platform::kFileShareRead, nullptr, platform::kOpenExisting,
                                       0, nullptr);
  if (deviceHandle == platform::InvalidHandle()) {
    Print("* ERROR *  Unable to open device: (%0x) returned from CreateFile\n",
                static_cast<unsigned>(platform::GetLastError()));
    Fatal(1);
  }
  Print("Device found, handle open.\n");

  // Zeroed so that the padding and the answer fields go out as zeros rather than stack contents.
  OpenBoardRecord record{};
  record.exclusive = exclusive ? 1 : 0;
  // This word carries the marker out and the register window's address back, so it means an
  // address only after the request has succeeded.
  record.registerWindow = kOpenRequestMarker;
  platform::Dword returned = 0;
  if (!platform::DeviceIoControl(deviceHandle, kIoctlOpenBoard, &record, sizeof record, &record,
                                 sizeof record, &returned, nullptr)) {
    // Nothing in the record can be trusted after a failed request.
    PrintErr("* ERROR *  The driver refused the open request: (%0x) returned from "
                 "DeviceIoControl.  Exiting.\n", static_cast<unsigned>(platform::GetLastError()));
    Fatal(1);
  }

  // The refusals need no break because Fatal does not return. Status 0 passes silently; a status
  // of 2 reaches default, which warns and then lets a shared open continue but ends an exclusive
  // one.
  switch (record.openStatus) {
    case kOpenGranted:
      break;
    case kOpenNoHandles:
      PrintErr("* ERROR *  All VUDOR1 handles are being used.  Exiting.\n");
      Fatal(1);
    case kOpenMapFailed:
      PrintErr("* ERROR *  Unable to map VUDOR1 registers to memory space!  Exiting.\n");
      Fatal(1);
    case kOpenExclusivelyLocked:
      PrintErr("* ERROR *  Cannot open the board; another process has an exclusive "
                   "lock.  Exiting.\n");
      Fatal(1);
    case kOpenLockFailed:
      // Only an exclusive request asks for a lock, so this answer to a shared open is reported as
      // unexpected.
      if (exclusive) {
        PrintErr("\n* ERROR *  Unable to lock VUDOR1 board for exclusive access.  "
                     "Exiting.\n");
      } else {
        PrintErr("\n* ERROR *  Got goofy response from driver.  Exiting.\n");
      }
      Fatal(1);
    default:
      PrintErr("* WARNING *  Multiple VUDOR1 handles are currently open; you probably "
                   "have\n* WARNING *  another process that is currently accessing the board.\n");
      if (exclusive) {
        PrintErr("\n* ERROR *  Unable to lock VUDOR1 board for sole access.  "
                     "(SHOULDN'T GET HERE?]  Exiting.\n");
        Fatal(1);
      }
      break;
  }

  // The windows are replaced only once the open is granted.
  ifMemoryWindow = WindowAt(record.ifMemoryWindow);
  peMemoryWindow = WindowAt(record.peMemoryWindow);
  registerWindow = WindowAt(record.registerWindow);
  return true;
}

bool Vudor1Board::Open() { return OpenBoard(false); }

// The handle is marked invalid even when CloseHandle fails, so a second call, such as the one in
// Fatal after an earlier close, returns at the first test.
void Vudor1Board::CloseBoard() {
  if (deviceHandle == platform::InvalidHandle()) return;
  if (platform::CloseHandle(deviceHandle)) {
    Print("Board closed.\n");
  } else {
    Print("ERROR: CloseHandle returns %0x.\n", static_cast<unsigned>(platform::GetLastError()));
  }
  deviceHandle = platform::InvalidHandle();
}

ProcessExit processExit = nullptr;

// The hook runs with the device already closed. If it returns, or none is set, std::exit still
// ends the process; that runs static destructors but not those of locals in the callers.
void Vudor1Board::Fatal(std::int32_t code) {
  CloseBoard();
  if (processExit) processExit(code);
  std::exit(code);
}
