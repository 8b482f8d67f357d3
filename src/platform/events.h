// events.h - the one block of the core's waits that are not states of a caller.
//
// The tools (xeb, the stand-in) wait by sleeping between checks: WaitForEvents() blocks
// for a while and uses no processor time. Nothing here handles a window's events: a
// program with a window never waits inside a handler; its waits are states that its
// timers move on (the step forms of Data and STATUS).
#pragma once

namespace platform {

void WaitForEvents(int milliseconds);

}  // namespace platform
