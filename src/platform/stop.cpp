// stop.cpp - the stop request and its signal handlers.
#include "platform/stop.h"

#include <signal.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> stopRequested{false};

void OnStopSignal(int) { stopRequested.store(true); }

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool StopRequested() { return stopRequested.load(); }
void RequestStop() { stopRequested.store(true); }
void ClearStopRequest() { stopRequested.store(false); }

}  // namespace platform
