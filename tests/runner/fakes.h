// fakes.h - the runners' panels over plain lists (fake_panels.h), a clock the tests
// move, and a scratch prefix with a fresh Environment, for the runner tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fake_panels.h"
#include "runner/objective_runner.h"
#include "runner/script_runner.h"
#include "scratch.h"

namespace runner_test {

// A scratch prefix (program folder C:\korvan, temp folder C:\temp), a fresh Environment
// (nothing remembered, the logs off), a clock that stands still until a test moves it,
// and the two runners as a window owns them.
class RunnerTest {
 public:
  RunnerTest();
  ~RunnerTest();

  testing_support::Scratch scratch;
  platform::Environment& env = scratch.env;
  double now = 1000.0;  // seconds since midnight
  runner::ScriptRunner scriptRunner{env};
  runner::ObjectiveRunner objectiveRunner{env};

  // Program path of a file in the scratch folder, and its host path.
  std::string ProgramPathOf(const std::string& name) const;
  std::string HostPathOf(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& content) const;

  // The bodies of the entries in an interface file, checking each entry's header lines;
  // none for a file not written yet.
  std::vector<std::string> EntryBodies(const std::string& name) const;
};

}  // namespace runner_test
