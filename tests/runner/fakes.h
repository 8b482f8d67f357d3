// fakes.h - the runners' panels over plain lists (fake_panels.h), a clock the tests
// move, and a scratch prefix with a fresh Environment, for the runner tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fake_panels.h"
#include "scratch.h"

namespace runner_test {

// A scratch prefix (program folder C:\korvan, temp folder C:\temp), a fresh Environment
// (nothing remembered, the logs off), a clock that stands still until the event pump's
// waits move it, and an event pump that runs `onEvents` at every pass.
class RunnerTest {
 public:
  RunnerTest();
  ~RunnerTest();

  testing_support::Scratch scratch;
  platform::Environment& env = scratch.env;
  double now = 1000.0;        // seconds since midnight
  int passes = 0;             // calls of the pending-events hook
  int waitedMs = 0;           // total time the waits blocked
  std::function<void()> onEvents;
  bool inPump = false;

  // Program path of a file in the scratch folder, and its host path.
  std::string ProgramPathOf(const std::string& name) const;
  std::string HostPathOf(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& content) const;

  // The bodies of the entries in an interface file, checking each entry's header lines;
  // none for a file not written yet.
  std::vector<std::string> EntryBodies(const std::string& name) const;
};

}  // namespace runner_test
