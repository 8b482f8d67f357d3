// stop.cpp - the stop request and its signal handlers.
#include "platform/stop.h"

#include <signal.h>

#include <atomic>

namespace platform {
namespace {

// Process-wide: set from the signal handlers, which can reach nothing else.
std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{SIGTERM};

void OnStopSignal(int signal) {
  stopSignal.store(signal);
  stopRequested.store(true);
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool StopRequested() { return stopRequested.load(); }
int StopSignal() { return stopSignal.load(); }
void RequestStop() {
  stopSignal.store(SIGTERM);
  stopRequested.store(true);
}
void ClearStopRequest() { stopRequested.store(false); }

}  // namespace platform
