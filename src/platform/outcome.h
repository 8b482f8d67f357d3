// outcome.h - whether an operation did what it was asked, and why not.
//
// The family's operations report nothing to their callers: a step that fails is skipped.
// Beneath each writing operation is an inner form that returns an Outcome, so that a
// tool can tell a change that was made from one that was not (xeb exits 1 and prints
// the reason). The reason is one line naming the file and the cause.
#pragma once

#include <string>
#include <utility>

namespace platform {

struct Outcome {
  bool done = true;
  std::string reason;  // empty when done
  // Done, but with something a person should know (a peer's file left alone, say); a
  // tool shows it, the operations' callers need not look.
  std::string notice;

  static Outcome Done() { return {}; }
  static Outcome Failed(std::string why) { return {false, std::move(why), {}}; }
  explicit operator bool() const { return done; }
};

}  // namespace platform
