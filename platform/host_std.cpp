// Waiting and threads on hosts other than Windows, built on the standard library. Events and
// threads are heap objects behind opaque handles; a registry of live handles lets a wait or a
// close on a stale handle fail as Win32 does instead of touching freed memory.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/host.h"

namespace platform {
namespace {

thread_local Dword lastError = 0;

// What a handle stands for. Shared so that a running thread can finish after its handle closed.
struct Waitable {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
  bool manualReset = false;  // threads stay signalled once they end
};

std::mutex registryMutex;
std::unordered_map<Handle, std::shared_ptr<Waitable>> registry;
std::uintptr_t nextHandle = 0x10000;

Handle Register(std::shared_ptr<Waitable> object) {
  std::lock_guard<std::mutex> lock(registryMutex);
  Handle handle = reinterpret_cast<Handle>(nextHandle);
  nextHandle += 4;
  registry.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<Waitable> Find(Handle handle) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = registry.find(handle);
  return it == registry.end() ? nullptr : it->second;
}

void Signal(Waitable& object) {
  std::lock_guard<std::mutex> lock(object.mutex);
  object.signalled = true;
  object.changed.notify_all();
}

}  // namespace

Dword GetLastError() { return lastError; }
void SetLastError(Dword code) { lastError = code; }

void Sleep(Dword ms) {
  if (ms == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

Handle CreateEventA(void*, bool manualReset, bool initialState, const char*) {
  auto event = std::make_shared<Waitable>();
  event->manualReset = manualReset;
  event->signalled = initialState;
  return Register(std::move(event));
}

bool SetEvent(Handle event) {
  auto object = Find(event);
  if (!object) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  Signal(*object);
  return true;
}

Handle CreateThread(void*, std::size_t, ThreadEntry entry, void* argument, Dword, Dword* threadId) {
  auto done = std::make_shared<Waitable>();
  done->manualReset = true;
  try {
    std::thread([entry, argument, done] {
      entry(argument);
      Signal(*done);
    }).detach();
  } catch (...) {
    SetLastError(kErrorGenFailure);
    return nullptr;
  }
  if (threadId) *threadId = 0;
  return Register(std::move(done));
}

Dword WaitForSingleObject(Handle handle, Dword ms) {
  auto object = Find(handle);
  if (!object) {
    SetLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }
  std::unique_lock<std::mutex> lock(object->mutex);
  auto ready = [&] { return object->signalled; };
  if (ms == kInfinite) {
    object->changed.wait(lock, ready);
  } else if (!object->changed.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
    return kWaitTimeout;
  }
  if (!object->manualReset) object->signalled = false;
  return kWaitObject0;
}

namespace host {

bool CloseHandle(Handle handle) {
  std::lock_guard<std::mutex> lock(registryMutex);
  if (registry.erase(handle) == 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

}  // namespace host
}  // namespace platform
