// Internal to the platform layer: the host's own handle closing, which the device backends
// fall back to for handles that are not devices (events, threads).
#pragma once

#include "platform/platform.h"

namespace platform::host {

bool CloseHandle(Handle handle);

}  // namespace platform::host
