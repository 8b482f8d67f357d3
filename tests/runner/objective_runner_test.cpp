// The objective runner: the commands, the waits, and the run through the list.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "databank/data.h"
#include "fakes.h"
#include "log/logs.h"
#include "platform/activity.h"
#include "runner/objective_runner.h"
#include "runner/script_runner.h"
#include "status/status.h"

namespace runner_test {
namespace {

class ObjectiveRunnerTest : public ::testing::Test, public RunnerTest {
 protected:
  FakeObjectivePanel objectives;
  FakeScriptPanel scripts;
  std::string data = ProgramPathOf("Data_Variables");

  ObjectiveRunnerTest() {
    testing_support::Scratch::Write(scratch.DriveC() + "/FileLoc", "STATUS=C:\\STATUS\r\n");
  }

  void Tick() { objectiveRunner.Tick(objectives, scripts, data); }

  // Runs the objective as the list's only row.
  void CarryOut(const std::string& objective) {
    objectives = FakeObjectivePanel();
    objectives.rows = {objective};
    Tick();
  }

  void SetData(const std::string& key, const std::string& value) { Data::SetEntry(env, data, key, value); }

  // Ticks while a wait is in progress, as `ObjTimer` would, running `step` before the
  // given check (the first check is that of the tick that begins the wait). The number
  // of checks made, or 0 when the wait still runs after `most`.
  int TickThroughWait(int at, const std::function<void()>& step, int most = 200) {
    int checks = 1;
    while (objectiveRunner.Waiting()) {
      EXPECT_FALSE(objectives.frame) << "the frame is disabled during a wait";
      if (checks == most) return 0;
      ++checks;
      if (checks == at && step) step();
      Tick();
    }
    return checks;
  }
};

TEST_F(ObjectiveRunnerTest, Commands) {
  struct Case {
    const char* objective;
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {"load script C:\\s\\one.xeb", {"C:\\s\\one.xeb"}},
      {"LOAD SCRIPT   two.xeb", {"two.xeb"}},
      {"  LOAD SCRIPT two.xeb  ", {"two.xeb"}},
      {"LOAD SCRIPT", {""}},
      {"LOAD SCRIPTthree.xeb", {"three.xeb"}},
      {"LOAD SCRIP", {}},
      {"AUTORUN", {}},
      {"", {}},
      {"a note", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objective);
    scripts = FakeScriptPanel();
    CarryOut(c.objective);
    EXPECT_EQ(scripts.rows, c.queued);
    EXPECT_FALSE(scripts.execute);
    EXPECT_FALSE(objectives.timer) << "a one-row list stops after its row";
    EXPECT_EQ(objectives.frameDisables, 0);
  }
}

TEST_F(ObjectiveRunnerTest, ExecuteAppliesTheStandbyRule) {
  CarryOut("EXECUTEnow");
  EXPECT_FALSE(scripts.execute) << "an empty queue leaves the switch on Standby";
  scripts.rows = {"C:\\a.xeb"};
  CarryOut("execute");
  EXPECT_TRUE(scripts.execute);
}

struct WaitCase {
  const char* objective;
  std::vector<std::pair<std::string, std::string>> before;  // data entries at the start
  std::vector<std::pair<std::string, std::string>> during;  // set before the 3rd check
  int checks;  // checks until the wait ends; 0: it has not ended after 200
};

// A wait is a state: the tick that carries out the objective checks once and returns;
// each later tick checks again, until the test is met.
TEST_F(ObjectiveRunnerTest, Waits) {
  const WaitCase cases[] = {
      {"WAIT FOR (DATA:done)", {}, {{"done", "yes"}}, 3},
      {"WAIT FOR (DATA:done)", {{"done", "yes"}}, {}, 1},
      {"WAIT FOR (DATA:done)", {}, {{"done1", "first"}}, 3},
      {"WAIT FOR (DATA:done)", {}, {{"done2", "second"}}, 0},
      {"wait for   (data:done)   ", {}, {{"done", "x"}}, 3},
      {"WAIT FOR ready", {}, {{"ready", "yes"}}, 0},
      {"WAIT FORready (DATA:done)", {{"done", "yes"}}, {}, 1},
      {"CONDITION (DATA:count) = 3", {{"count", "2"}}, {{"count", "3"}}, 3},
      {"CONDITION (DATA:count) = 3", {{"count", "2"}}, {}, 0},
      {"condition (DATA:name) =  Bob ", {}, {{"name", "BOB"}}, 3},
      {"CONDITION (DATA:x) =", {}, {}, 1},
      {"CONDITION (DATA:x) =", {{"x1", "a"}}, {{"x1", ""}}, 3},
      {"CONDITION (DATA:list) = a, b, ,", {{"list1", "a"}}, {{"list2", "b"}}, 3},
      {"CONDITION 3", {}, {}, 1},
      {"CONDITION", {}, {}, 1},
      {"CONDITION=3", {}, {}, 1},
      {"CONDITION(DATA:count) = 3", {{"count", "3"}}, {}, 1},
      {"CONDITION =3", {}, {}, 0},                             // empty expression
      {"CONDITION  = ", {}, {}, 1},                            // empty expression, empty value
      {"CONDITION 3 = ", {}, {}, 1},                           // no reference gives the empty text
      {"CONDITION 3 = 3", {}, {}, 0},
      // Written without a space before "=", the expression loses its ")"; the reference
      // then runs to the end of the expression.
      {"CONDITION (DATA:count)=3", {}, {{"count", "3"}}, 3},
      // The character in front of "=" is never part of the expression.
      {"CONDITION (DATA:x)y=3", {{"x", "3"}}, {}, 1},
      {"CONDITION (DATA:x)3=33", {{"x", "3"}}, {}, 0},
      // The value is taken literally.
      {"CONDITION (DATA:a) = (DATA:b)", {{"a", "(DATA:b)"}, {"b", "2"}}, {{"a", "x"}}, 0},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.objective);
    std::remove(HostPathOf("Data_Variables").c_str());
    for (const auto& [key, value] : c.before) SetData(key, value);
    CarryOut(c.objective);
    const int checks = TickThroughWait(3, [&] {
      for (const auto& [key, value] : c.during) SetData(key, value);
    });
    EXPECT_EQ(checks, c.checks);
    EXPECT_EQ(objectives.frameDisables, 1);
    if (c.checks == 0) {
      EXPECT_TRUE(objectives.timer) << "the run goes on while it waits";
      EXPECT_FALSE(objectives.frame);
      EXPECT_TRUE(objectiveRunner.Stop(objectives));
    } else {
      EXPECT_FALSE(objectives.timer);
    }
    EXPECT_TRUE(objectives.frame) << "the frame is enabled again";
    EXPECT_FALSE(objectiveRunner.Waiting());
  }
}

TEST_F(ObjectiveRunnerTest, StatusCondition) {
  STATUS::LocateStatus(env);
  CarryOut("CONDITION (STATUS:VELT running) = yes");
  EXPECT_EQ(TickThroughWait(2, [this] { STATUS::RegisterApplication(env, "VELT"); }), 2);
}

TEST_F(ObjectiveRunnerTest, EachCheckReadsEachReferenceOnce) {
  // A check each tick of `ObjTimer` and one Query line per reference and check (and per
  // serial entry a DATA reference falls back to): a long wait adds about ten lines a
  // second per reference to Database_IO.log.
  SetData("a", "1");
  Log::SwitchAllOn(env);
  CarryOut("CONDITION (DATA:a)(DATA:b) = 12");
  EXPECT_EQ(TickThroughWait(50, [this] { SetData("b", "2"); }), 50);
  std::string log = testing_support::Scratch::Read(scratch.Home() + "/Database_IO.log");
  std::size_t queries = 0;
  for (std::size_t at = log.find(" Query ["); at != std::string::npos; at = log.find(" Query [", at + 1)) ++queries;
  // While b is missing, each check also asks for its first serial entry, b1.
  EXPECT_EQ(queries, 3u * 49 + 2);
}

TEST_F(ObjectiveRunnerTest, RunThroughTheList) {
  // An empty list: the first tick stops the timer.
  Tick();
  EXPECT_FALSE(objectives.timer);

  // Between two ticks the selected row is the one that ran, and the status line names it.
  objectives = FakeObjectivePanel();
  objectives.rows = {"LOAD SCRIPT a", "LOAD SCRIPT b", "LOAD SCRIPT c"};
  std::vector<std::string> shown;
  env.observer = [&](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::Objective) shown.push_back(text);
  };
  for (int row = 0; row < 3; ++row) {
    Tick();
    EXPECT_EQ(objectives.selected, row);
    ASSERT_GT(shown.size(), static_cast<std::size_t>(row));
    EXPECT_EQ(shown[row], "Objective " + std::to_string(row + 1) + ": " + objectives.rows.at(row));
    EXPECT_EQ(objectives.timer, row < 2);
  }
  env.observer = nullptr;
  EXPECT_EQ(shown.back(), "") << "the run has ended";
  EXPECT_EQ(scripts.rows, (std::vector<std::string>{"a", "b", "c"}));

  // A run started on the last row carries out that row alone; one started in the middle
  // goes on from there.
  scripts.rows.clear();
  objectives.timer = true;
  Tick();
  EXPECT_FALSE(objectives.timer);
  EXPECT_EQ(scripts.rows, (std::vector<std::string>{"c"}));
  objectives.selected = 1;
  objectives.timer = true;
  Tick();
  Tick();
  EXPECT_FALSE(objectives.timer);
  EXPECT_EQ(scripts.rows, (std::vector<std::string>{"c", "b", "c"}));
}

// Between two ticks the user may pick another row, cut the list short, stop or begin
// anew; the run goes on from what they left.
TEST_F(ObjectiveRunnerTest, BetweenTwoTicks) {
  const std::vector<std::string> rows = {"LOAD SCRIPT a", "LOAD SCRIPT b", "LOAD SCRIPT c", "LOAD SCRIPT d"};
  objectives.rows = rows;
  Tick();
  objectives.selected = 2;  // picked by the user
  Tick();
  Tick();
  EXPECT_EQ(scripts.rows, (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_FALSE(objectives.timer);

  // The rows after the one that ran are removed: nothing is left to run.
  scripts.rows.clear();
  objectives.selected = 0;
  objectives.timer = true;
  Tick();
  objectives.rows.resize(1);
  Tick();
  EXPECT_FALSE(objectives.timer);
  EXPECT_EQ(scripts.rows, std::vector<std::string>{"a"});

  // A stop between two ticks moves on first: the next row is where it stopped and where
  // the next run begins.
  std::string shown;
  env.observer = [&](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::Objective) shown = text;
  };
  scripts.rows.clear();
  objectives.rows = rows;
  objectives.selected = 0;
  objectives.timer = true;
  Tick();
  EXPECT_TRUE(objectiveRunner.Stop(objectives));
  env.observer = nullptr;
  EXPECT_FALSE(objectives.timer);
  EXPECT_EQ(objectives.selected, 1);
  EXPECT_EQ(shown, "Objectives stopped at row 2");
  EXPECT_FALSE(objectiveRunner.Stop(objectives)) << "nothing is left due";
  objectives.timer = true;
  objectiveRunner.Begin();
  Tick();
  EXPECT_EQ(scripts.rows, (std::vector<std::string>{"a", "b"}));

  // A run stopped from outside (a list loaded) leaves nothing due for the next one.
  objectives.selected = 1;
  objectiveRunner.Begin();
  Tick();
  EXPECT_EQ(scripts.rows, (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_TRUE(objectiveRunner.Stop(objectives));
}

TEST_F(ObjectiveRunnerTest, OtherWorkGoesOnDuringAWait) {
  // A list that queues a script, executes it and waits for the value that the script's
  // entry asks the companion to set. The two timers tick in turn; the script runner
  // writes while the objective waits, and the wait ends at the check after the reply.
  WriteFile("reply.xeb", "*SET done = yes\r\n");
  std::string queue = ProgramPathOf("PO_Input.txt");
  objectives.rows = {"AUTORUN", "LOAD SCRIPT " + ProgramPathOf("reply.xeb"), "EXECUTE", "WAIT FOR (DATA:done)",
                     "CONDITION (DATA:done) = YES"};
  int ticks = 0;
  int waitingTicks = 0;
  while (objectives.timer && ticks < 20) {
    Tick();
    ++ticks;
    if (objectiveRunner.Waiting()) ++waitingTicks;
    if (ticks == 4) {
      EXPECT_TRUE(objectiveRunner.Waiting()) << "the reply has not come yet";
    }
    if (ticks >= 4) scriptRunner.Tick(scripts, queue);
    if (!EntryBodies("PO_Input.txt").empty()) SetData("done", "yes");
  }
  EXPECT_EQ(ticks, 6);
  EXPECT_EQ(waitingTicks, 1);
  EXPECT_EQ(objectives.selected, 4);
  EXPECT_EQ(EntryBodies("PO_Input.txt"), std::vector<std::string>{"SET done = yes"});
  EXPECT_TRUE(scripts.rows.empty());
}

TEST_F(ObjectiveRunnerTest, StopEndsAWaitAtOnceAndKeepsItsRow) {
  objectives.rows = {"WAIT FOR (DATA:done)", "LOAD SCRIPT after.xeb"};
  std::vector<std::string> reports;
  env.observer = [&](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::Objective) reports.push_back(text);
  };
  Tick();
  Tick();
  ASSERT_TRUE(objectiveRunner.Waiting());
  EXPECT_FALSE(objectives.frame);
  EXPECT_TRUE(objectiveRunner.Stop(objectives));
  env.observer = nullptr;
  EXPECT_FALSE(objectiveRunner.Waiting());
  EXPECT_FALSE(objectives.timer);
  EXPECT_EQ(objectives.selected, 0);
  EXPECT_TRUE(objectives.frame);
  EXPECT_TRUE(scripts.rows.empty());
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), "Objective 1: WAIT FOR (DATA:done)");
  EXPECT_EQ(reports[1], "Objective 1: WAIT FOR (DATA:done), now \"\" for 0 s");
  EXPECT_EQ(reports.back(), "Objectives stopped at row 1");
  // Outside a wait a stop leaves everything to the caller and the next run alone.
  EXPECT_FALSE(objectiveRunner.Stop(objectives));
  objectives.timer = true;
  objectives.selected = 1;
  Tick();
  EXPECT_EQ(scripts.rows, std::vector<std::string>{"after.xeb"});
}

// A check that finds the data-variables databank moved away by a peer in the middle of
// its rewrite does not wait for it: the wait is not met yet, the status line still
// counts the seconds, and a stop ends it at once. Once the peer has put the databank
// back, the next check reads it.
TEST_F(ObjectiveRunnerTest, ACheckNeverWaitsForAPeersRewrite) {
  objectives.rows = {"WAIT FOR (DATA:done)", "LOAD SCRIPT after.xeb"};
  std::vector<std::string> reports;
  env.observer = [&reports](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::Objective) reports.push_back(text);
  };
  Tick();
  ASSERT_TRUE(objectiveRunner.Waiting());
  // The peer's rewrite: the databank moved to its swap path, younger than the grace, and
  // a new one half written in its place.
  const std::string root = scratch.Root();
  const std::string swap = scratch.Temp() + "/DSP." + root.substr(root.rfind('/') + 1) + ".Data_Variables.TMP";
  WriteFile("Data_Variables", "done=yes\r\n");
  ASSERT_EQ(::rename(HostPathOf("Data_Variables").c_str(), swap.c_str()), 0);
  WriteFile("Data_Variables", "done=ha");
  now += 1;
  Tick();
  EXPECT_TRUE(objectiveRunner.Waiting()) << "the half-written databank was not read";
  EXPECT_EQ(reports.back(), "Objective 1: WAIT FOR (DATA:done), now \"\" for 1 s");
  EXPECT_EQ(testing_support::Scratch::Read(HostPathOf("Data_Variables")), "done=ha");
  // The peer ends its rewrite.
  ASSERT_EQ(::rename(swap.c_str(), HostPathOf("Data_Variables").c_str()), 0);
  Tick();
  EXPECT_FALSE(objectiveRunner.Waiting());
  EXPECT_TRUE(objectives.frame);

  // Again, and stopped during the peer's rewrite.
  objectives.selected = 0;
  objectiveRunner.Begin();
  WriteFile("Data_Variables", "");
  Tick();
  ASSERT_TRUE(objectiveRunner.Waiting());
  WriteFile("Data_Variables", "done=yes\r\n");
  ASSERT_EQ(::rename(HostPathOf("Data_Variables").c_str(), swap.c_str()), 0);
  Tick();
  EXPECT_TRUE(objectiveRunner.Waiting());
  EXPECT_TRUE(objectiveRunner.Stop(objectives));
  env.observer = nullptr;
  EXPECT_FALSE(objectiveRunner.Waiting());
  EXPECT_FALSE(objectives.timer);
  EXPECT_TRUE(objectives.frame);
  EXPECT_EQ(reports.back(), "Objectives stopped at row 1");
}

}  // namespace
}  // namespace runner_test
