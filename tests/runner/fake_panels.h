// fake_panels.h - the runners' two panels over plain lists, for the tests and the fuzz
// targets: what the window would show, held in members a test sets and reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/panels.h"

namespace runner_test {

// Each override reads or writes a public member, so a test sets the queue rows, the selection, the
// Execute switch, the keep box and the wait text directly, then reads back what the runner
// changed.
class FakeScriptPanel : public runner::ScriptPanel {
 public:
  std::vector<std::string> rows;
  // -1 means no row is selected, and RemoveRow resets the selection to it.
  int selected = -1;
  bool execute = false;
  bool keep = false;
  // WaitText returns this text as set, so tests can put texts such as "2.5 s" or "none" here to
  // see how the runner reads them.
  std::string wait = " 10";

  int RowCount() const override { return static_cast<int>(rows.size()); }
  int SelectedRow() const override { return selected; }
  void SelectRow(int row) override { selected = row; }
  // rows.at throws std::out_of_range for a row outside the list, so a runner that reads past the
  // end fails the test.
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
  // Only calls with false are counted, so a test can check that a wait disabled the frame once
  // while `frame` holds the latest state.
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

}  // namespace runner_test
