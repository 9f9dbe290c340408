// The simulated kernel driver: the device half of the operating-system seam. It owns the
// device "\\.\Vudor1Device0", counts its open handles, honours exclusive locks, answers the
// open request with the windows of the simulated card, and takes the interrupt event.
#include <cstring>
#include <set>

#include "device/driver_interface.h"
#include "platform/host.h"
#include "sim/sim_board.h"
#include "sim/sim_internal.h"

namespace sim {
namespace {

constexpr int kMaxHandles = 8;
constexpr std::uintptr_t kFirstDeviceHandle = 0x5D000000;

std::set<platform::Handle> deviceHandles;
std::uintptr_t nextDeviceHandle = kFirstDeviceHandle;
platform::Handle exclusiveOwner = nullptr;

bool cardPresent = true;
bool injectOpenStatus = false;
std::int32_t injectedOpenStatus = 0;
bool failNextOpenRequest = false;
std::uint32_t failNextOpenRequestError = 0;
bool failNextClose = false;
std::uint32_t failNextCloseError = 0;
bool refuseInterruptRequest = false;
// The event the interrupt request handed over, and the device handle that handed it. The event
// is forgotten when that handle is closed: on Windows a closed handle's value is reused.
platform::Handle interruptEvent = nullptr;
platform::Handle interruptEventOwner = nullptr;

bool IsDevice(platform::Handle h) { return deviceHandles.count(h) != 0; }

std::uint32_t Address32(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

std::int32_t AnswerOpen(platform::Handle h, bool exclusive) {
  if (injectOpenStatus) {
    injectOpenStatus = false;
    return injectedOpenStatus;
  }
  if (exclusiveOwner && exclusiveOwner != h) return kOpenExclusivelyLocked;
  const std::int32_t others = static_cast<std::int32_t>(deviceHandles.size()) - 1;
  if (exclusive) {
    if (others > 0) return others;
    exclusiveOwner = h;
  }
  return others;
}

bool Fail(platform::Dword error) {
  platform::SetLastError(error);
  return false;
}

}  // namespace

void ResetDriver() {
  cardPresent = true;
  injectOpenStatus = false;
  failNextOpenRequest = false;
  failNextClose = false;
  refuseInterruptRequest = false;
  // No event handed over yet. A kept one may since have been closed, and on Windows its handle
  // value reused for some other object.
  interruptEvent = nullptr;
  interruptEventOwner = nullptr;
}

void SetCardPresent(bool present) { cardPresent = present; }

void SetNextOpenStatus(std::int32_t status) {
  injectOpenStatus = true;
  injectedOpenStatus = status;
}

void FailNextOpenRequest(std::uint32_t error) {
  failNextOpenRequest = true;
  failNextOpenRequestError = error;
}

void FailNextCloseHandle(std::uint32_t error) {
  failNextClose = true;
  failNextCloseError = error;
}

void RefuseInterruptRequest(bool refuse) { refuseInterruptRequest = refuse; }

int OpenDeviceHandles() { return static_cast<int>(deviceHandles.size()); }

bool RaiseInterrupt(std::uint32_t status) {
  lines::SetInterruptStatus(status);
  return interruptEvent && platform::SetEvent(interruptEvent);
}

}  // namespace sim

namespace platform {

Handle CreateFileA(const char* path, Dword, Dword, void*, Dword, Dword, Handle) {
  using namespace sim;
  if (!path || std::strcmp(path, kDevicePath) != 0 || !cardPresent) {
    SetLastError(kErrorFileNotFound);
    return InvalidHandle();
  }
  if (static_cast<int>(deviceHandles.size()) >= kMaxHandles) {
    SetLastError(164);  // ERROR_MAX_THRDS_REACHED stands in for "no more handles"
    return InvalidHandle();
  }
  Handle h = reinterpret_cast<Handle>(nextDeviceHandle);
  nextDeviceHandle += 4;
  deviceHandles.insert(h);
  return h;
}

bool DeviceIoControl(Handle device, Dword controlCode, void* in, Dword inSize, void* out,
                     Dword outSize, Dword* bytesReturned, void*) {
  using namespace sim;
  if (bytesReturned) *bytesReturned = 0;
  if (!IsDevice(device)) return Fail(kErrorInvalidHandle);
  switch (controlCode) {
    case kIoctlOpenBoard: {
      if (!in || !out || inSize != sizeof(OpenBoardRecord) || outSize != sizeof(OpenBoardRecord)) {
        return Fail(kErrorInvalidParameter);
      }
      OpenBoardRecord record;
      std::memcpy(&record, in, sizeof record);
      if (record.registerWindow != kOpenRequestMarker) return Fail(kErrorInvalidParameter);
      if (failNextOpenRequest) {
        failNextOpenRequest = false;
        return Fail(failNextOpenRequestError);
      }
      const Windows& w = MappedWindows();
      record.openStatus = AnswerOpen(device, record.exclusive != 0);
      record.ifMemoryWindow = Address32(w.ifMemory);
      record.peMemoryWindow = Address32(w.peMemory);
      record.registerWindow = Address32(w.registers);
      std::memcpy(out, &record, sizeof record);
      if (bytesReturned) *bytesReturned = sizeof record;
      return true;
    }
    case kIoctlSetInterruptEvent: {
      if (!in || inSize != sizeof(Handle) || refuseInterruptRequest) return Fail(kErrorGenFailure);
      std::memcpy(&interruptEvent, in, sizeof(Handle));
      interruptEventOwner = device;
      return true;
    }
    default:
      return Fail(kErrorInvalidParameter);
  }
}

bool CloseHandle(Handle handle) {
  using namespace sim;
  if (!IsDevice(handle)) return host::CloseHandle(handle);
  deviceHandles.erase(handle);
  if (exclusiveOwner == handle) exclusiveOwner = nullptr;
  if (interruptEventOwner == handle) {
    interruptEvent = nullptr;
    interruptEventOwner = nullptr;
  }
  if (failNextClose) {
    failNextClose = false;
    return Fail(failNextCloseError);
  }
  return true;
}

}  // namespace platform
