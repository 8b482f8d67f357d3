// events.cpp - the block between two checks of a wait.
#include "platform/events.h"

#include <chrono>
#include <thread>

namespace platform {

void WaitForEvents(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace platform
