// tick_guard.h - a timer's tick never starts while an earlier tick of the same timer
// still runs: inside a wait, events are handled and the timer falls due again; that
// tick is skipped.
#pragma once

namespace runner {

class TickGuard {
 public:
  explicit TickGuard(bool& running) : running_(running), entered_(!running) { running_ = true; }
  ~TickGuard() {
    if (entered_) running_ = false;
  }
  TickGuard(const TickGuard&) = delete;
  TickGuard& operator=(const TickGuard&) = delete;

  // False when an earlier tick runs: this one must return at once.
  bool Entered() const { return entered_; }

 private:
  bool& running_;
  bool entered_;
};

}  // namespace runner
