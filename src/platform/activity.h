// activity.h - what a part of the core that waits or holds back work tells the window.
//
// The core never shows anything itself. Where a person would want to know why nothing
// moves (the companion is starting, a script is held, a lock is taken by another
// program), the core reports one short text under its kind; an empty text says that
// the state is over. Reports go to the observer of the program's Environment: the window
// shows the latest text of each kind; without an observer, reports go nowhere. Reports come only when the state changes or,
// during a wait, about once a second, so the observer needs no polling of its own.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class Activity {
  Companion,    // VELT: not installed, starting, running, cannot be started
  Objective,    // the objective running, and what it waits for
  ScriptQueue,  // the last script written, or why the queue is held
  LockWait,     // "waiting for C:\..., locked by another program for n s"
};

using ActivityObserver = std::function<void(Activity, const std::string&)>;

}  // namespace platform
