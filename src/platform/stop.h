// stop.h - a request to stop, raised by SIGTERM, SIGINT or SIGHUP in the tools.
//
// xeb and the stand-in have no window to close. They install these handlers, and every
// wait of the core (for a lock, for a program to run) looks at StopRequested() on each
// pass and gives up at once, so that the program ends within a second of the signal. A
// stop ends waits, never work already taken: xeb that gave up an operation exits with
// 128 + the signal's number, as shells expect. Korvan closes its window on these
// signals instead (shell/signals.h).
#pragma once

namespace platform {

// Installs the handlers. They interrupt blocking calls (no SA_RESTART), so a wait
// blocked in the kernel returns and sees the request.
void InstallStopSignals();

bool StopRequested();
// The number of the signal that asked to stop; SIGTERM's when RequestStop asked.
int StopSignal();
void RequestStop();  // as a signal would; for tests
void ClearStopRequest();

}  // namespace platform
