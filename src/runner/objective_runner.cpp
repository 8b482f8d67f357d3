// objective_runner.cpp - the `ObjTimer` tick: one objective of the objectives list per
// tick, the selected row, then on to the next row; the timer stops after the last row.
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

#include <functional>
#include <string>

#include "platform/activity.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/text.h"
#include "runner/references.h"
#include "runner/script_runner.h"
#include "runner/tick_guard.h"

namespace runner {
namespace {

// Block between two checks of a wait: at most about ten checks, and so ten Query lines
// per reference in Database_IO.log, a second, and no processor time in between.
constexpr int kWaitCheckMs = 100;

bool tickRunning = false;
bool stopRequested = false;

void ReportObjective(const std::string& text) { platform::ReportActivity(platform::Activity::Objective, text); }

std::string RowLabel(int row) { return "Objective " + platform::NumberText(row + 1) + ": "; }

// What a wait shows: the objective, the value its references give now, and for how long
// it has waited. Told again when the value changes or another second has passed.
class WaitReport {
 public:
  explicit WaitReport(std::string heading) : heading_(std::move(heading)), start_(platform::Timer()) {}
  void Show(const std::string& found) {
    const std::string value = platform::Trim(found);
    double waited = static_cast<double>(platform::Timer()) - start_;
    if (waited < 0) waited += 86400.0;  // past midnight
    const long long seconds = static_cast<long long>(waited);
    if (seconds == seconds_ && value == value_) return;
    seconds_ = seconds;
    value_ = value;
    ReportObjective(heading_ + ", now \"" + value + "\" for " + platform::NumberText(seconds) + " s");
  }

 private:
  std::string heading_;
  double start_;
  long long seconds_ = -1;
  std::string value_;
};

// The objectives panel ignores the user while a wait runs, so that the list can be
// neither edited, reloaded nor restarted under the waiting objective.
class FrameDisabled {
 public:
  explicit FrameDisabled(ObjectivePanel& panel) : panel_(panel) { panel_.SetObjFrameEnabled(false); }
  ~FrameDisabled() { panel_.SetObjFrameEnabled(true); }
  FrameDisabled(const FrameDisabled&) = delete;
  FrameDisabled& operator=(const FrameDisabled&) = delete;

 private:
  ObjectivePanel& panel_;
};

// Handles events until the test is met or the list is stopped; the test reads the
// databanks anew each time. Other timers' ticks and the user's actions run meanwhile.
void WaitUntil(ObjectivePanel& objectives, const std::function<bool()>& met) {
  FrameDisabled frame(objectives);
  for (;;) {
    platform::ProcessPendingEvents();
    if (stopRequested || met()) return;
    platform::WaitForEvents(kWaitCheckMs);
  }
}

bool IsCommand(std::string_view objective, std::string_view command) {
  return objective.size() >= command.size() &&
         platform::Upper(objective.substr(0, command.size())) == command;
}

void WaitFor(ObjectivePanel& objectives, std::string_view argument, std::string_view dataVariablesPath,
             WaitReport& report) {
  WaitUntil(objectives, [&] {
    const std::string value = ReplaceAll(argument, dataVariablesPath);
    report.Show(value);
    return !platform::IsBlank(value);
  });
}

void Condition(ObjectivePanel& objectives, std::string_view objective, std::string_view dataVariablesPath,
               WaitReport& report) {
  std::size_t equals = objective.find('=');
  // The expression begins at the tenth character and ends two before the "=": with no
  // "=", or one in the first ten characters, there is none, and the wait ends at once.
  if (equals == std::string_view::npos || equals < 10) {
    WaitUntil(objectives, [] { return true; });
    return;
  }
  std::string_view expression = objective.substr(9, equals - 10);
  std::string value = platform::Upper(platform::Trim(objective.substr(equals + 1)));
  WaitUntil(objectives, [&] {
    const std::string now = ReplaceAll(expression, dataVariablesPath);
    report.Show(now);
    return platform::Upper(platform::Trim(now)) == value;
  });
}

void CarryOut(std::string_view objective, int row, ObjectivePanel& objectives, ScriptPanel& scripts,
              std::string_view dataVariablesPath) {
  const std::string heading = RowLabel(row) + std::string(objective);
  ReportObjective(heading);
  WaitReport report(heading);
  if (IsCommand(objective, "LOAD SCRIPT")) {
    scripts.AppendRow(platform::Trim(objective.substr(11)));
  } else if (IsCommand(objective, "EXECUTE")) {
    scripts.SwitchToExecute();
    ExecuteClick(scripts);
  } else if (IsCommand(objective, "WAIT FOR")) {
    WaitFor(objectives, objective.substr(8), dataVariablesPath, report);
  } else if (IsCommand(objective, "CONDITION")) {
    Condition(objectives, objective, dataVariablesPath, report);
  }
}

}  // namespace

void ObjectiveTick(ObjectivePanel& objectives, ScriptPanel& scripts, std::string_view dataVariablesPath) {
  const TickGuard guard(tickRunning);
  if (!guard.Entered()) return;
  if (objectives.SelectedObjective() < 0 && objectives.ObjectiveCount() > 0) objectives.SelectObjective(0);
  int row = objectives.SelectedObjective();
  if (row >= 0) {
    std::string objective = platform::Trim(objectives.ObjectiveText(row));
    CarryOut(objective, row, objectives, scripts, dataVariablesPath);
  }
  int count = objectives.ObjectiveCount();
  row = objectives.SelectedObjective();
  if (stopRequested) {
    stopRequested = false;
    objectives.SetObjTimerEnabled(false);
    ReportObjective("Objectives stopped at row " + platform::NumberText(row + 1));
  } else if (count == 0 || row == count - 1) {
    objectives.SetObjTimerEnabled(false);
    ReportObjective("");
  } else if (row >= 0) {
    objectives.SelectObjective(row + 1);
  }
}

void StopObjectives() {
  if (tickRunning) stopRequested = true;
}

}  // namespace runner
