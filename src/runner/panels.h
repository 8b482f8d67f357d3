// panels.h - what the runners see of the window.
//
// The runners work through the window's controls, so that the user and the runners
// share one queue and one objectives list. The window implements these interfaces;
// tests implement them with plain lists. Every setter behaves like the window's control:
// assigning a different value from code raises the control's handler before it returns,
// assigning the same value raises nothing.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// The script queue (`Running`) and the controls of the script runner.
class ScriptPanel {
 public:
  virtual ~ScriptPanel() = default;
  virtual int RowCount() const = 0;
  virtual int SelectedRow() const = 0;  // from 0; -1 when no row is selected
  virtual void SelectRow(int row) = 0;  // -1 selects nothing
  virtual std::string RowText(int row) const = 0;
  virtual void RemoveRow(int row) = 0;  // no row is selected afterwards
  virtual void AppendRow(std::string_view text) = 0;
  virtual bool ExecuteOn() const = 0;
  virtual void SwitchToExecute() = 0;
  virtual void SwitchToStandby() = 0;
  virtual bool KeepChecked() const = 0;  // `Keep`: continuous mode
  virtual std::string WaitText() const = 0;  // `xWait`: the cycle pause in seconds
};

// The objectives list (`Objectives`), its timer and its frame.
class ObjectivePanel {
 public:
  virtual ~ObjectivePanel() = default;
  virtual int ObjectiveCount() const = 0;
  virtual int SelectedObjective() const = 0;  // from 0; -1 when none
  virtual void SelectObjective(int row) = 0;  // raises `Objectives` Click when it changes
  virtual std::string ObjectiveText(int row) const = 0;
  virtual void SetObjTimerEnabled(bool enabled) = 0;
  virtual void SetObjFrameEnabled(bool enabled) = 0;

  // What a view without a status line is told: an objective (trimmed) as it is carried
  // out, and at each check of a wait what its text gives now, untrimmed. The window
  // shows both through platform/activity.h and leaves these empty.
  virtual void ObjectiveBegun(int /*row*/, std::string_view /*objective*/) {}
  virtual void WaitChecked(std::string_view /*found*/) {}
};

}  // namespace runner
