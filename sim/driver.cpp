// The simulated kernel driver: the device half of the operating-system seam. It owns the
// device "\\.\Vudor1Device0", counts its open handles, honours exclusive locks, answers the
// open request with the windows of the simulated card, and takes the interrupt event.
#include <cstring>

#include "device/driver_interface.h"
#include "platform/host.h"
#include "sim/card.h"
#include "sim/trace.h"

namespace sim {
namespace {

constexpr int kMaxHandles = 8;

bool IsDevice(platform::Handle h) { return card.driver.handles.count(h) != 0; }

// Keeps the low 32 bits of the pointer. No address is lost, because the windows are mapped where
// 32 bits reach them.
std::uint32_t Address32(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The handle must already be in the set, since the count of others is the set's size less one: a
// sole handle gets 0, the third of three gets 2. An injected status is used up by one request and
// comes before the lock check, so that request neither meets nor takes a lock.
std::int32_t AnswerOpen(platform::Handle h, bool exclusive) {
  if (card.driver.injectOpenStatus) {
    card.driver.injectOpenStatus = false;
    return card.driver.injectedOpenStatus;
  }
  if (card.driver.exclusiveOwner && card.driver.exclusiveOwner != h) return kOpenExclusivelyLocked;
  const std::int32_t others = static_cast<std::int32_t>(card.driver.handles.size()) - 1;
  if (exclusive) {
    // With other handles open no lock is taken, and the caller learns this from the positive
    // count.
    if (others > 0) return others;
    card.driver.exclusiveOwner = h;
  }
  return others;
}

bool Fail(platform::Dword error) {
  platform::SetLastError(error);
  return false;
}

}  // namespace

void SetCardPresent(bool present) { card.driver.cardPresent = present; }

void SetNextOpenStatus(std::int32_t status) {
  card.driver.injectOpenStatus = true;
  card.driver.injectedOpenStatus = status;
}

void FailNextOpenRequest(std::uint32_t error) {
  card.driver.failNextOpenRequest = true;
  card.driver.failNextOpenRequestError = error;
}

void FailNextCloseHandle(std::uint32_t error) {
  card.driver.failNextClose = true;
  card.driver.failNextCloseError = error;
}

void RefuseInterruptRequest(bool refuse) { card.driver.refuseInterruptRequest = refuse; }

int OpenDeviceHandles() { return static_cast<int>(card.driver.handles.size()); }

bool SignalInterruptEvent() {
  return card.driver.interruptEvent && platform::SetEvent(card.driver.interruptEvent);
}

// The status is stored before the event is set, so that a thread woken by it reads the new word.
// Without a registered event the status still changes and the result is false.
bool RaiseInterrupt(std::uint32_t status) {
  card.lines.interruptStatus.value.store(status);
  if (trace::active) trace::Interrupt(status);
  return SignalInterruptEvent();
}

}  // namespace sim

namespace platform {

Handle CreateFileA(const char* path, Dword, Dword, void*, Dword, Dword, Handle) {
  using namespace sim;
  if (!path || std::strcmp(path, kDevicePath) != 0 || !card.driver.cardPresent) {
    SetLastError(kErrorFileNotFound);
    return InvalidHandle();
  }
  // An exclusive lock does not prevent opening a handle here; it shows only in the answer to the
  // open request.
  if (static_cast<int>(card.driver.handles.size()) >= kMaxHandles) {
    SetLastError(164);  // ERROR_MAX_THRDS_REACHED stands in for "no more handles"
    return InvalidHandle();
  }
  Handle h = reinterpret_cast<Handle>(card.driver.nextHandle);
  card.driver.nextHandle += 4;
  card.driver.handles.insert(h);
  return h;
}

bool DeviceIoControl(Handle device, Dword controlCode, void* in, Dword inSize, void* out,
                     Dword outSize, Dword* bytesReturned, void*) {
  using namespace sim;
  // Cleared first, so that every failing path reports zero bytes.
  if (bytesReturned) *bytesReturned = 0;
  if (!IsDevice(device)) return Fail(kErrorInvalidHandle);
  switch (controlCode) {
    case kIoctlOpenBoard: {
      if (!in || !out || inSize != sizeof(OpenBoardRecord) || outSize != sizeof(OpenBoardRecord)) {
        return Fail(kErrorInvalidParameter);
      }
      OpenBoardRecord record;
      std::memcpy(&record, in, sizeof record);
      // The request carries its marker in the field where the answer puts the register window's
      // address, so a reused record needs the marker set again.
      if (record.registerWindow != kOpenRequestMarker) return Fail(kErrorInvalidParameter);
      // Checked after validation, so a malformed request does not use up the injected failure.
      if (card.driver.failNextOpenRequest) {
        card.driver.failNextOpenRequest = false;
        return Fail(card.driver.failNextOpenRequestError);
      }
      const Memories& w = MappedWindows();
      // A lock held by another handle still gives a successful call with the windows filled in;
      // only openStatus tells the caller.
      record.openStatus = AnswerOpen(device, record.exclusive != 0);
      record.ifMemoryWindow = Address32(w.ifMemory);
      record.peMemoryWindow = Address32(w.peMemory);
      record.registerWindow = Address32(w.registers);
      std::memcpy(out, &record, sizeof record);
      if (bytesReturned) *bytesReturned = sizeof record;
      return true;
    }
    case kIoctlSetInterruptEvent: {
      if (!in || inSize != sizeof(Handle) || card.driver.refuseInterruptRequest) return Fail(kErrorGenFailure);
      // The buffer holds the event's handle itself. A later request replaces the event and its
      // owner, whichever device handle makes it.
      std::memcpy(&card.driver.interruptEvent, in, sizeof(Handle));
      card.driver.interruptEventOwner = device;
      return true;
    }
    default:
      return Fail(kErrorInvalidParameter);
  }
}

bool CloseHandle(Handle handle) {
  using namespace sim;
  if (!IsDevice(handle)) return host::CloseHandle(handle);
  card.driver.handles.erase(handle);
  if (card.driver.exclusiveOwner == handle) card.driver.exclusiveOwner = nullptr;
  if (card.driver.interruptEventOwner == handle) {
    card.driver.interruptEvent = nullptr;
    card.driver.interruptEventOwner = nullptr;
  }
  // The injected failure comes after the cleanup: the caller sees an error, yet the handle, its
  // lock and its event are already gone.
  if (card.driver.failNextClose) {
    card.driver.failNextClose = false;
    return Fail(card.driver.failNextCloseError);
  }
  return true;
}

}  // namespace platform
