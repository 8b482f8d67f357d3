// The runners on the panels without a window: a list run tick by tick as xeb runs it,
// and what the panels hear of each objective and each check of a wait.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "databank/data.h"
#include "fakes.h"
#include "runner/objective_runner.h"
#include "runner/script_runner.h"
#include "runner/windowless_panels.h"

namespace runner_test {
namespace {

// The panels with what they were told kept for the test.
class HearingPanels : public runner::WindowlessPanels {
 public:
  using WindowlessPanels::WindowlessPanels;
  std::vector<std::pair<int, std::string>> begun;
  std::vector<std::string> checks;
  void ObjectiveBegun(int row, std::string_view objective) override { begun.emplace_back(row, objective); }
  void WaitChecked(std::string_view found) override { checks.emplace_back(found); }
};

class WindowlessPanelsTest : public ::testing::Test, public RunnerTest {
 protected:
  std::string data = ProgramPathOf("Data_Variables");
  std::string input = ProgramPathOf("PO_Input.txt");

  // One tick of each runner, as the two timers give them.
  void Tick(HearingPanels& panels) {
    if (panels.ObjTimerEnabled()) objectiveRunner.Tick(panels, panels, data);
    scriptRunner.Tick(panels, input);
  }
};

TEST_F(WindowlessPanelsTest, ControlsStandAsAWindowsDoAtStart) {
  runner::WindowlessPanels panels({"one", "two"});
  EXPECT_FALSE(panels.ExecuteOn());
  EXPECT_FALSE(panels.KeepChecked()) << "continuous mode would never end";
  EXPECT_EQ(panels.WaitText(), " 10");
  EXPECT_FALSE(panels.ObjTimerEnabled());
  EXPECT_TRUE(panels.ObjFrameEnabled());
  EXPECT_EQ(panels.SelectedObjective(), -1);
  EXPECT_EQ(panels.ObjectiveCount(), 2);

  // Rows that are not there read as empty and select nothing, as the window's lists do.
  panels.AppendRow("a.xeb");
  panels.AppendRow("b.xeb");
  for (int row : {-1, 2, 7}) {
    panels.SelectRow(row);
    EXPECT_EQ(panels.SelectedRow(), -1) << row;
    EXPECT_EQ(panels.RowText(row), "") << row;
    panels.SelectObjective(row);
    EXPECT_EQ(panels.SelectedObjective(), -1) << row;
    EXPECT_EQ(panels.ObjectiveText(row), "") << row;
  }
  panels.SelectRow(1);
  panels.RemoveRow(0);
  EXPECT_EQ(panels.RowCount(), 1);
  EXPECT_EQ(panels.RowText(0), "b.xeb");
  EXPECT_EQ(panels.SelectedRow(), -1) << "no row is selected after a removal";
}

TEST_F(WindowlessPanelsTest, ListRunsToItsEndAndTellsEachObjectiveAndCheck) {
  WriteFile("one.xeb", "*SET a = 1\r\n*SET b = 2\r\n");
  HearingPanels panels({"AUTORUN", "  LOAD SCRIPT " + ProgramPathOf("one.xeb") + "  ", "EXECUTE",
                        "CONDITION (DATA:state) = done", "a note"});
  Data::SetEntry(env, data, "state", "waiting");
  objectiveRunner.Begin();
  panels.SetObjTimerEnabled(true);
  for (int tick = 0; tick < 4; ++tick) Tick(panels);
  EXPECT_EQ(EntryBodies("PO_Input.txt"), (std::vector<std::string>{"SET a = 1", "SET b = 2"}));
  EXPECT_EQ(panels.RowCount(), 0);
  EXPECT_FALSE(panels.ObjFrameEnabled()) << "the CONDITION waits";
  for (int tick = 0; tick < 3; ++tick) Tick(panels);
  Data::SetEntry(env, data, "state", "done");
  while (panels.ObjTimerEnabled()) Tick(panels);

  const std::vector<std::pair<int, std::string>> begun{{0, "AUTORUN"},
                                                       {1, "LOAD SCRIPT " + ProgramPathOf("one.xeb")},
                                                       {2, "EXECUTE"},
                                                       {3, "CONDITION (DATA:state) = done"},
                                                       {4, "a note"}};
  EXPECT_EQ(panels.begun, begun);
  ASSERT_GE(panels.checks.size(), 2u);
  // The expression as the objective holds it, its space after CONDITION included.
  EXPECT_EQ(panels.checks.front(), " waiting");
  EXPECT_EQ(panels.checks.back(), " done");
  EXPECT_FALSE(panels.ExecuteOn()) << "the tick that finds the queue empty puts it on Standby";
  EXPECT_TRUE(panels.ObjFrameEnabled());
}

}  // namespace
}  // namespace runner_test
