// events.cpp - the event pump that waits call.
#include "platform/events.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {

// Process-wide: the process has one event loop, whose owner installs it.
EventPump pump;

}  // namespace

void InstallEventPump(EventPump newPump) { pump = std::move(newPump); }

void ProcessPendingEvents() {
  if (pump.processPending) pump.processPending();
}

void WaitForEvents(int milliseconds) {
  if (pump.waitForEvents) {
    pump.waitForEvents(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace platform
