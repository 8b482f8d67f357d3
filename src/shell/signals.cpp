// signals.cpp - the self-pipe that turns a signal into an event of the window.
#include "shell/signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop.h"

namespace shell {

namespace {

// Process-wide: signals reach the process, and the handler can only write to this pipe.
int signalPipe[2] = {-1, -1};

// The clean close runs on the event loop. Should the loop be held (a call that blocks,
// a shutdown that cannot finish), this ends the process anyway, as a close would.
constexpr unsigned kLastResortSeconds = 2;

void EndAtOnce(int) { _exit(0); }

void OnSignal(int) {
  const int saved = errno;
  // A wait for a lock gives up at once; the close then runs on the event loop.
  platform::RequestStop();
  alarm(kLastResortSeconds);
  const char byte = 1;
  // Nothing else is safe in a signal handler; a full pipe already carries a close.
  [[maybe_unused]] ssize_t written = write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CloseOnSignals(std::function<void()> close) {
  if (signalPipe[0] >= 0) return;
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [close = std::move(close)] {
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    close();
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
  struct sigaction last = {};
  last.sa_handler = EndAtOnce;
  sigemptyset(&last.sa_mask);
  sigaction(SIGALRM, &last, nullptr);
}

}  // namespace shell
