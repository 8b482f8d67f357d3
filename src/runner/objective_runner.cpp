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

namespace runner {
namespace {

void ReportObjective(const platform::Environment& env, const std::string& text) {
  env.Report(platform::Activity::Objective, text);
}

std::string RowLabel(int row) { return "Objective " + platform::NumberText(row + 1) + ": "; }

}  // namespace

// What a wait shows: the objective, the value its references give now, and for how long
// it has waited. Told again when the value changes or another second has passed.
class ObjectiveRunner::WaitReport {
 public:
  WaitReport(const platform::Environment& env, std::string heading)
      : env_(env), heading_(std::move(heading)), start_(env.Timer()) {}
  // While a databank it reads is being rewritten by a peer, the value last found.
  void ShowAgain() { Show(value_); }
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
// one check a tick; a check that finds a databank being rewritten by a peer is made again
// at the next tick (read keeps since when).
struct ObjectiveRunner::Wait {
  std::string text;       // WAIT FOR: the argument; CONDITION: the expression
  bool condition = false;
  bool metAtOnce = false;  // a CONDITION without an expression: its test fails, which ends it
  std::string value;       // CONDITION: the value, trimmed and upper-cased
  WaitReport report;
  Data::ReadWait read;
};

namespace {

bool IsCommand(std::string_view objective, std::string_view command) {
  return objective.size() >= command.size() &&
         platform::Upper(objective.substr(0, command.size())) == command;
}

bool Met(platform::Environment& env, ObjectiveRunner::Wait& current, ObjectivePanel& objectives,
         std::string_view dataVariablesPath) {
  if (current.metAtOnce) return true;
  std::string now;
  if (!ReplaceAllStep(env, current.text, dataVariablesPath, current.read, now)) {
    current.report.ShowAgain();
    return false;
  }
  current.report.Show(now);
  objectives.WaitChecked(now);
  if (current.condition) return platform::Upper(platform::Trim(now)) == current.value;
  return !platform::IsBlank(now);
}

// While a wait runs the objectives panel ignores the user, so that the list can be
// neither edited, reloaded nor restarted under the waiting objective.
// A WAIT FOR waits until its argument's references give a non-blank value.
ObjectiveRunner::Wait WaitFor(const platform::Environment& env, std::string_view argument, const std::string& heading) {
  return ObjectiveRunner::Wait{std::string(argument), false, false, {}, ObjectiveRunner::WaitReport(env, heading), {}};
}

// A CONDITION waits until its expression gives its value, both trimmed, case ignored.
ObjectiveRunner::Wait Condition(const platform::Environment& env, std::string_view objective, const std::string& heading) {
  const std::size_t equals = objective.find('=');
  // The expression begins at the tenth character and ends two before the "=": with no
  // "=", or one in the first ten characters, there is none, and the wait ends at once.
  if (equals == std::string_view::npos || equals < 10) {
    return ObjectiveRunner::Wait{{}, true, true, {}, ObjectiveRunner::WaitReport(env, heading), {}};
  }
  return ObjectiveRunner::Wait{std::string(objective.substr(9, equals - 10)), true, false,
                               platform::Upper(platform::Trim(objective.substr(equals + 1))),
                               ObjectiveRunner::WaitReport(env, heading), {}};
}

void ReportStopped(const platform::Environment& env, int row) {
  ReportObjective(env, "Objectives stopped at row " + platform::NumberText(row + 1));
}

}  // namespace

ObjectiveRunner::ObjectiveRunner(platform::Environment& env) : env_(env) {}
ObjectiveRunner::~ObjectiveRunner() = default;

// While a wait runs the objectives panel ignores the user, so that the list can be
// neither edited, reloaded nor restarted under the waiting objective.
void ObjectiveRunner::BeginWait(ObjectivePanel& objectives, Wait begun) {
  objectives.SetObjFrameEnabled(false);
  wait_ = std::make_unique<Wait>(std::move(begun));
}

void ObjectiveRunner::EndWait(ObjectivePanel& objectives) {
  wait_.reset();
  objectives.SetObjFrameEnabled(true);
}

// Carries out the objective; a wait is begun and left in `wait_`.
void ObjectiveRunner::CarryOut(std::string_view objective, int row, ObjectivePanel& objectives, ScriptPanel& scripts) {
  const std::string heading = RowLabel(row) + std::string(objective);
  ReportObjective(env_, heading);
  objectives.ObjectiveBegun(row, objective);
  if (IsCommand(objective, "LOAD SCRIPT")) {
    scripts.AppendRow(platform::Trim(objective.substr(11)));
  } else if (IsCommand(objective, "EXECUTE")) {
    scripts.SwitchToExecute();
    ExecuteClick(scripts);
  } else if (IsCommand(objective, "WAIT FOR")) {
    BeginWait(objectives, WaitFor(env_, objective.substr(8), heading));
  } else if (IsCommand(objective, "CONDITION")) {
    BeginWait(objectives, Condition(env_, objective, heading));
  }
}

// After an objective (a wait included) is done: the run stops or ends here, or it moves
// on to the next row at its next tick.
void ObjectiveRunner::Finish(ObjectivePanel& objectives) {
  const int count = objectives.ObjectiveCount();
  const int row = objectives.SelectedObjective();
  if (count == 0 || row == count - 1) {
    objectives.SetObjTimerEnabled(false);
    ReportObjective(env_, "");
  } else if (row >= 0) {
    carriedOut_ = row;
  }
}

// The move to the row after the one carried out. A row the user selected since is where
// the run goes on instead. False when no row is left: the list was cut short meanwhile.
bool ObjectiveRunner::MoveOn(ObjectivePanel& objectives) {
  const int row = *carriedOut_;
  carriedOut_.reset();
  if (objectives.SelectedObjective() != row) return true;
  if (row + 1 >= objectives.ObjectiveCount()) return false;
  objectives.SelectObjective(row + 1);
  return true;
}

void ObjectiveRunner::Tick(ObjectivePanel& objectives, ScriptPanel& scripts, std::string_view dataVariablesPath) {
  if (!wait_) {
    if (carriedOut_ && !MoveOn(objectives)) {
      objectives.SetObjTimerEnabled(false);
      ReportObjective(env_, "");
      return;
    }
    if (objectives.SelectedObjective() < 0 && objectives.ObjectiveCount() > 0) objectives.SelectObjective(0);
    const int row = objectives.SelectedObjective();
    if (row >= 0) CarryOut(platform::Trim(objectives.ObjectiveText(row)), row, objectives, scripts);
  }
  if (wait_) {
    if (!Met(env_, *wait_, objectives, dataVariablesPath)) return;
    EndWait(objectives);
  }
  Finish(objectives);
}

bool ObjectiveRunner::Waiting() const { return wait_ != nullptr; }

bool ObjectiveRunner::Stop(ObjectivePanel& objectives) {
  if (carriedOut_) {
    MoveOn(objectives);
    objectives.SetObjTimerEnabled(false);
    ReportStopped(env_, objectives.SelectedObjective());
    return true;
  }
  if (!wait_) return false;
  EndWait(objectives);
  objectives.SetObjTimerEnabled(false);
  ReportStopped(env_, objectives.SelectedObjective());
  return true;
}

void ObjectiveRunner::Begin() { carriedOut_.reset(); }

}  // namespace runner
