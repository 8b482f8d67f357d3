// windowless_panels.h - the runners' two panels without a window: the script queue,
// the two-state switch and the objectives list as plain lists, so that an objectives
// list runs by the window's rules where no desktop is (xeb run-list).
//
// The controls stand as the window's do at start and nobody changes them: Standby on,
// `Keep` unchecked (continuous mode would never end), `xWait` " 10". Everything lives in
// the object; a caller that wants to hear how the run goes derives from it and overrides
// ObjectiveBegun and WaitChecked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/panels.h"

namespace runner {

class WindowlessPanels : public ScriptPanel, public ObjectivePanel {
 public:
  explicit WindowlessPanels(std::vector<std::string> objectives);

  int RowCount() const override;
  int SelectedRow() const override;
  void SelectRow(int row) override;
  std::string RowText(int row) const override;
  void RemoveRow(int row) override;
  void AppendRow(std::string_view text) override;
  bool ExecuteOn() const override;
  void SwitchToExecute() override;
  void SwitchToStandby() override;
  bool KeepChecked() const override;
  std::string WaitText() const override;

  int ObjectiveCount() const override;
  int SelectedObjective() const override;
  void SelectObjective(int row) override;
  std::string ObjectiveText(int row) const override;
  void SetObjTimerEnabled(bool enabled) override;
  void SetObjFrameEnabled(bool enabled) override;

  // `ObjTimer` on: the list runs (it goes off after the last row).
  bool ObjTimerEnabled() const;
  // `ObjFrame` off: an objective waits.
  bool ObjFrameEnabled() const;

 private:
  std::vector<std::string> queue_;
  int selectedRow_ = -1;
  bool execute_ = false;
  std::vector<std::string> objectives_;
  int selectedObjective_ = -1;
  bool objTimer_ = false;
  bool objFrame_ = true;
};

}  // namespace runner
