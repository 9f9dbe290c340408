// The interrupt service thread: the driver signals an event the board handed it, and the
// thread calls the board's callback with the board's status word (register word 28).
//
// Destroying the board wakes each thread with a stop request and waits for it, unless the thread
// is inside its callback: a callback may wait for what the destroyer holds (the board lock), or
// be the destroyer itself. Such a thread is left to end on its own once its callback returns,
// without touching the board again, and releases its event and argument record itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>

#include "device/device.h"

#include "board/messages.h"
#include "device/driver_interface.h"

struct InterruptThreadArgs {
  Vudor1Board* board;
  platform::Handle event;
  MessageRoute route;  // where the starter's messages went
  std::mutex state;    // guards the flags, and the board while the thread reads it
  bool stopping = false;
  bool inCallback = false;
  bool announced = false;  // the thread has printed its start
  std::condition_variable announcedChanged;
};

struct Vudor1Board::InterruptThread {
  InterruptThreadArgs* args = nullptr;  // null when the thread was never started
  platform::Handle event = nullptr;
  platform::Handle thread = nullptr;
  InterruptThread* next = nullptr;
};

static void Say(const char* text) {
  Print("%s", text);
  FlushMessages();
}

platform::Dword InterruptServiceThread(void* argument) {
  auto* args = static_cast<InterruptThreadArgs*>(argument);
  MessageScope messages(args->route);
  bool handedOver = false;
  Say("Vudor1Board Interrupt Service Thread started!\n");
  {
    std::lock_guard<std::mutex> guard(args->state);
    args->announced = true;
  }
  args->announcedChanged.notify_all();
  bool running = true;
  int failedWaits = 0;
  char line[96];
  while (running) {
    const platform::Dword outcome = platform::WaitForSingleObject(args->event, platform::kInfinite);
    {
      std::lock_guard<std::mutex> guard(args->state);
      if (args->stopping) break;
    }
    switch (outcome) {
      case platform::kWaitObject0:
        failedWaits = 0;
        Say("Got a WAIT_OBJECT_0.\n");
        break;
      case platform::kWaitAbandoned:
        Say("Died on WAIT_ABANDONED.\n");
        running = false;
        break;
      case platform::kWaitTimeout:
        Say("Died on WAIT_TIMEOUT.\n");
        running = false;
        break;
      case platform::kWaitFailed: {
        const platform::Dword error = platform::GetLastError();
        std::snprintf(line, sizeof line, "Got a WAIT_FAILED: %x (%d).\n", static_cast<unsigned>(error),
                      static_cast<int>(error));
        Say(line);
        if (++failedWaits >= kMaxFailedWaits) {
          Say("Interrupt service thread: the wait keeps failing; the thread ends.\n");
          running = false;
        }
        break;
      }
      default:
        std::snprintf(line, sizeof line, "Got some other message: %x (%d)\n",
                      static_cast<unsigned>(outcome), static_cast<int>(outcome));
        Say(line);
        break;
    }
    InterruptCallback callback = nullptr;
    std::int32_t status = 0;
    {
      std::lock_guard<std::mutex> guard(args->state);
      if (args->stopping) break;
      callback = args->board->GetInterruptCallback();
      if (callback) {
        status = static_cast<std::int32_t>(
            args->board->ReadRegisterWord(register_map::kInterruptStatusWord));
        args->inCallback = true;
      }
    }
    if (!callback) continue;
    callback(status);
    std::lock_guard<std::mutex> guard(args->state);
    args->inCallback = false;
    if (args->stopping) {
      // The board went while the callback ran, and left the rest to this thread.
      handedOver = true;
      break;
    }
  }
  if (handedOver) {
    platform::CloseHandle(args->event);
    delete args;
  }
  return 0;
}

bool Vudor1Board::StartInterruptThread(InterruptCallback callback) {
  auto* record = new (std::nothrow) InterruptThread;
  if (!record) return false;
  interruptEvent = platform::CreateEventA(nullptr, false, false, nullptr);
  record->event = interruptEvent;
  record->next = interruptThreads;
  interruptThreads = record;  // the board releases the event, started or not

  platform::Handle event = interruptEvent;
  platform::Dword returned = 0;
  if (!event || !platform::DeviceIoControl(deviceHandle, kIoctlSetInterruptEvent, &event,
                                           sizeof event, nullptr, 0, &returned, nullptr)) {
    Print("Failed to set up interrupt service thread!\n");
    return false;
  }
  interruptCallback = callback;

  auto* args = new (std::nothrow) InterruptThreadArgs;
  if (!args) return false;
  args->board = this;
  args->event = event;
  args->route = CurrentMessageRoute();
  record->thread = platform::CreateThread(nullptr, 4096, InterruptServiceThread, args, 0, nullptr);
  if (!record->thread) {
    delete args;
    return false;
  }
  record->args = args;
  return true;
}

bool Vudor1Board::AwaitInterruptThreadStart(unsigned milliseconds) {
  InterruptThreadArgs* args = interruptThreads ? interruptThreads->args : nullptr;
  if (!args) return false;
  std::unique_lock<std::mutex> lock(args->state);
  return args->announcedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                         [&] { return args->announced; });
}

void Vudor1Board::StopInterruptThreads() {
  while (InterruptThread* record = interruptThreads) {
    interruptThreads = record->next;
    bool ended = true;
    if (record->thread) {
      bool inCallback;
      {
        std::lock_guard<std::mutex> guard(record->args->state);
        record->args->stopping = true;
        inCallback = record->args->inCallback;
      }
      platform::SetEvent(record->event);
      ended = !inCallback && platform::WaitForSingleObject(record->thread, kStopWaitMs) ==
                                 platform::kWaitObject0;
      platform::CloseHandle(record->thread);
      if (inCallback) record->args = nullptr;  // the thread's own now
    }
    if (ended) {
      delete record->args;
      platform::CloseHandle(record->event);
    } else if (record->args) {
      // Neither in its callback nor ended: leave it what it uses rather than free it under it.
      Print("Interrupt service thread did not end within %u ms; leaving it running.\n",
                  static_cast<unsigned>(kStopWaitMs));
    }
    delete record;
  }
  interruptEvent = nullptr;
}
