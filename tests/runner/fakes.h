// fakes.h - the runners' panels over plain lists, a clock the tests move, and a scratch
// prefix with the module state reset, for the runner tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runner/panels.h"
#include "scratch.h"

namespace runner_test {

class FakeScriptPanel : public runner::ScriptPanel {
 public:
  std::vector<std::string> rows;
  int selected = -1;
  bool execute = false;
  bool keep = false;
  std::string wait = " 10";

  int RowCount() const override { return static_cast<int>(rows.size()); }
  int SelectedRow() const override { return selected; }
  void SelectRow(int row) override { selected = row; }
  std::string RowText(int row) const override { return rows.at(row); }
  void RemoveRow(int row) override {
    rows.erase(rows.begin() + row);
    selected = -1;
  }
  void AppendRow(std::string_view text) override { rows.emplace_back(text); }
  bool ExecuteOn() const override { return execute; }
  void SwitchToExecute() override { execute = true; }
  void SwitchToStandby() override { execute = false; }
  bool KeepChecked() const override { return keep; }
  std::string WaitText() const override { return wait; }
};

class FakeObjectivePanel : public runner::ObjectivePanel {
 public:
  std::vector<std::string> rows;
  int selected = -1;
  bool timer = true;
  bool frame = true;
  int frameDisables = 0;

  int ObjectiveCount() const override { return static_cast<int>(rows.size()); }
  int SelectedObjective() const override { return selected; }
  void SelectObjective(int row) override { selected = row; }
  std::string ObjectiveText(int row) const override { return rows.at(row); }
  void SetObjTimerEnabled(bool enabled) override { timer = enabled; }
  void SetObjFrameEnabled(bool enabled) override {
    if (!enabled) ++frameDisables;
    frame = enabled;
  }
};

// A scratch prefix (program folder C:\korvan, temp folder C:\temp), every module's state
// as at program start, the logs off, a clock that stands still until the event pump's
// waits move it, and an event pump that runs `onEvents` at every pass.
class RunnerTest {
 public:
  RunnerTest();
  ~RunnerTest();

  testing_support::Scratch scratch;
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
