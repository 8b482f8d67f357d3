// signals.h - SIGTERM, SIGINT and SIGHUP close the window as the user's close does.
#pragma once

#include <functional>

namespace shell {

// From the first call on, the three signals run close on the user-interface thread, at
// the next pass of its event loop (also the loop inside any wait). The handler only
// writes one byte to a pipe that the event loop watches.
void CloseOnSignals(std::function<void()> close);

}  // namespace shell
