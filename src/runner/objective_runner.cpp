// objective_runner.cpp - the `ObjTimer` tick: one objective of the objectives list per
// tick, the selected row; the timer stops after the last row.
//
// The selection stays on the row just carried out until the next tick moves on, so that
// the selected row and the status line both show the objective that runs now rather than
// the one after it. Moving on is the first thing the next tick does; a stop between two
// ticks does it too, so a list stopped there begins again after the row that ran.
//
// Objectives are recognised by their first characters, upper-cased:
//   LOAD SCRIPT path       queues the script (path trimmed)
//   EXECUTE                switches to Execute, then the Standby rule
//   WAIT FOR text          waits until the references in text give a non-blank value
//   CONDITION expr = value waits until the references in expr give value (trimmed,
//                          case ignored); expr is every character from the tenth up to
//                          the one before the character in front of the first "=".
// Any other line does nothing.

#include "runner/objective_runner.h"

#include <optional>
#include <string>

#include "platform/activity.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runner/references.h"
#include "runner/script_runner.h"
#include "runner/tick_guard.h"

namespace runner {
namespace {

bool tickRunning = false;
bool stopRequested = false;
// The row the last tick of this run carried out, while the move to the row after it is
// still due.
std::optional<int> carriedOut;

void ReportObjective(const platform::Environment& env, const std::string& text) { env.Report(platform::Activity::Objective, text); }

std::string RowLabel(int row) { return "Objective " + platform::NumberText(row + 1) + ": "; }

// What a wait shows: the objective, the value its references give now, and for how long
// it has waited. Told again when the value changes or another second has passed.
class WaitReport {
 public:
  WaitReport(const platform::Environment& env, std::string heading)
      : env_(env), heading_(std::move(heading)), start_(env.Timer()) {}
  void Show(const std::string& found) {
    const std::string value = platform::Trim(found);
    double waited = static_cast<double>(env_.Timer()) - start_;
    if (waited < 0) waited += 86400.0;  // past midnight
    const long long seconds = static_cast<long long>(waited);
    if (seconds == seconds_ && value == value_) return;
    seconds_ = seconds;
    value_ = value;
    ReportObjective(env_, heading_ + ", now \"" + value + "\" for " + platform::NumberText(seconds) + " s");
  }

 private:
  const platform::Environment& env_;
  std::string heading_;
  double start_;
  long long seconds_ = -1;
  std::string value_;
};

// The WAIT FOR or CONDITION in progress. Its test reads the databanks anew at each check,
// one check a tick.
struct Wait {
  std::string text;       // WAIT FOR: the argument; CONDITION: the expression
  bool condition = false;
  bool metAtOnce = false;  // a CONDITION without an expression: its test fails, which ends it
  std::string value;       // CONDITION: the value, trimmed and upper-cased
  WaitReport report;
};

std::optional<Wait> wait;

bool IsCommand(std::string_view objective, std::string_view command) {
  return objective.size() >= command.size() &&
         platform::Upper(objective.substr(0, command.size())) == command;
}

bool Met(platform::Environment& env, Wait& current, ObjectivePanel& objectives, std::string_view dataVariablesPath) {
  if (current.metAtOnce) return true;
  const std::string now = ReplaceAll(env, current.text, dataVariablesPath);
  current.report.Show(now);
  objectives.WaitChecked(now);
  if (current.condition) return platform::Upper(platform::Trim(now)) == current.value;
  return !platform::IsBlank(now);
}

// While a wait runs the objectives panel ignores the user, so that the list can be
// neither edited, reloaded nor restarted under the waiting objective.
void BeginWait(ObjectivePanel& objectives, Wait begun) {
  objectives.SetObjFrameEnabled(false);
  wait.emplace(std::move(begun));
}

void EndWait(ObjectivePanel& objectives) {
  wait.reset();
  objectives.SetObjFrameEnabled(true);
}

// A WAIT FOR waits until its argument's references give a non-blank value.
Wait WaitFor(platform::Environment& env, std::string_view argument, const std::string& heading) {
  return Wait{std::string(argument), false, false, {}, WaitReport(env, heading)};
}

// A CONDITION waits until its expression gives its value, both trimmed, case ignored.
Wait Condition(platform::Environment& env, std::string_view objective, const std::string& heading) {
  const std::size_t equals = objective.find('=');
  // The expression begins at the tenth character and ends two before the "=": with no
  // "=", or one in the first ten characters, there is none, and the wait ends at once.
  if (equals == std::string_view::npos || equals < 10) return Wait{{}, true, true, {}, WaitReport(env, heading)};
  return Wait{std::string(objective.substr(9, equals - 10)), true, false,
              platform::Upper(platform::Trim(objective.substr(equals + 1))), WaitReport(env, heading)};
}

// Carries out the objective; a wait is begun and left in `wait`.
void CarryOut(platform::Environment& env, std::string_view objective, int row, ObjectivePanel& objectives, ScriptPanel& scripts) {
  const std::string heading = RowLabel(row) + std::string(objective);
  ReportObjective(env, heading);
  objectives.ObjectiveBegun(row, objective);
  if (IsCommand(objective, "LOAD SCRIPT")) {
    scripts.AppendRow(platform::Trim(objective.substr(11)));
  } else if (IsCommand(objective, "EXECUTE")) {
    scripts.SwitchToExecute();
    ExecuteClick(scripts);
  } else if (IsCommand(objective, "WAIT FOR")) {
    BeginWait(objectives, WaitFor(env, objective.substr(8), heading));
  } else if (IsCommand(objective, "CONDITION")) {
    BeginWait(objectives, Condition(env, objective, heading));
  }
}

void ReportStopped(platform::Environment& env, int row) { ReportObjective(env, "Objectives stopped at row " + platform::NumberText(row + 1)); }

// After an objective (a wait included) is done: the run stops or ends here, or it moves
// on to the next row at its next tick.
void Finish(platform::Environment& env, ObjectivePanel& objectives) {
  const int count = objectives.ObjectiveCount();
  const int row = objectives.SelectedObjective();
  if (stopRequested) {
    stopRequested = false;
    objectives.SetObjTimerEnabled(false);
    ReportStopped(env, row);
  } else if (count == 0 || row == count - 1) {
    objectives.SetObjTimerEnabled(false);
    ReportObjective(env, "");
  } else if (row >= 0) {
    carriedOut = row;
  }
}

// The move to the row after the one carried out. A row the user selected since is where
// the run goes on instead. False when no row is left: the list was cut short meanwhile.
bool MoveOn(ObjectivePanel& objectives) {
  const int row = *carriedOut;
  carriedOut.reset();
  if (objectives.SelectedObjective() != row) return true;
  if (row + 1 >= objectives.ObjectiveCount()) return false;
  objectives.SelectObjective(row + 1);
  return true;
}

}  // namespace

void ObjectiveTick(platform::Environment& env, ObjectivePanel& objectives, ScriptPanel& scripts, std::string_view dataVariablesPath) {
  const TickGuard guard(tickRunning);
  if (!guard.Entered()) return;
  if (!wait) {
    if (carriedOut && !MoveOn(objectives)) {
      objectives.SetObjTimerEnabled(false);
      ReportObjective(env, "");
      return;
    }
    if (objectives.SelectedObjective() < 0 && objectives.ObjectiveCount() > 0) objectives.SelectObjective(0);
    const int row = objectives.SelectedObjective();
    if (row >= 0) CarryOut(env, platform::Trim(objectives.ObjectiveText(row)), row, objectives, scripts);
  }
  if (wait) {
    // A stop asked for while the check ran (from a lock wait inside it) ends the wait too.
    if (!Met(env, *wait, objectives, dataVariablesPath) && !stopRequested) return;
    EndWait(objectives);
  }
  Finish(env, objectives);
}

bool ObjectiveWaiting() { return wait.has_value(); }

bool StopObjectives(platform::Environment& env, ObjectivePanel& objectives) {
  if (tickRunning) {
    stopRequested = true;
    return true;
  }
  if (carriedOut) {
    MoveOn(objectives);
    objectives.SetObjTimerEnabled(false);
    ReportStopped(env, objectives.SelectedObjective());
    return true;
  }
  if (!wait) return false;
  EndWait(objectives);
  objectives.SetObjTimerEnabled(false);
  ReportStopped(env, objectives.SelectedObjective());
  return true;
}

void BeginObjectives() { carriedOut.reset(); }

void ResetObjectiveRunner() {
  carriedOut.reset();
  wait.reset();
  stopRequested = false;
}

}  // namespace runner
