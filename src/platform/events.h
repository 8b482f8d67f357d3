// events.h - the hook through which waits of the core keep the user interface alive.
//
// The core never links the window. Every wait calls ProcessPendingEvents() once per pass
// and WaitForEvents() between checks, so that a waiting program handles its events and
// uses no processor time in between. The window installs its own pump; without one,
// pending events are nothing and waiting is sleeping.
#pragma once

#include <functional>

namespace platform {

struct EventPump {
  std::function<void()> processPending;       // handles what is pending, never blocks
  std::function<void(int ms)> waitForEvents;  // blocks up to ms, handling events meanwhile
};

void InstallEventPump(EventPump pump);
void ProcessPendingEvents();
void WaitForEvents(int milliseconds);

}  // namespace platform
