// objective_runner.h - carries out the objectives list, one objective per tick.
//
// A WAIT FOR or CONDITION is a state of the runner, not a loop: the tick that carries it
// out checks it once and, when it is not met, returns with the objectives panel disabled;
// every later tick of `ObjTimer` checks it again, until it is met (the run then goes on
// to the next row) or the list is stopped. Nothing waits beneath anything else, so the
// rest of the window, the script runner and the look for the companion all go on.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/environment.h"
#include "runner/panels.h"

namespace runner {

// The objective runner of one window (or of one windowless run): the wait in progress
// and the move still due live here, from one tick to the next.
class ObjectiveRunner {
 public:
  // The runner of one program, whose databanks and reports are env's.
  explicit ObjectiveRunner(platform::Environment& env);
  ~ObjectiveRunner();
  ObjectiveRunner(const ObjectiveRunner&) = delete;
  ObjectiveRunner& operator=(const ObjectiveRunner&) = delete;

  // One tick of `ObjTimer`: the next objective, or one check of the wait in progress.
  // The row carried out stays selected until the next tick moves on from it, so the
  // selected row is the objective that runs now. A check never waits: one that finds a
  // databank being rewritten by another program is not met yet.
  void Tick(ObjectivePanel& objectives, ScriptPanel& scripts, std::string_view dataVariablesPath);

  // Whether a WAIT FOR or CONDITION is in progress.
  bool Waiting() const;

  // Ends a running objectives list. A wait in progress ends at once: the panel is
  // enabled again, the timer is off, the row where it stopped stays selected, and the
  // status line is told so. Between two ticks the run moves on first, so the next row is
  // where it stopped and where Begin goes on. True when either happened; otherwise
  // nothing was running inside the runner, and the caller switches the timer off itself.
  bool Stop(ObjectivePanel& objectives);

  // A new run (Begin, AUTORUN), from the selected row or else the first: what an earlier
  // run stopped from outside (a list loaded) left due is forgotten.
  void Begin();

  // The wait in progress and what it shows (objective_runner.cpp).
  struct Wait;
  class WaitReport;

 private:
  platform::Environment& env_;
  void BeginWait(ObjectivePanel& objectives, Wait begun);
  void EndWait(ObjectivePanel& objectives);
  void CarryOut(std::string_view objective, int row, ObjectivePanel& objectives, ScriptPanel& scripts);
  void Finish(ObjectivePanel& objectives);
  bool MoveOn(ObjectivePanel& objectives);

  std::unique_ptr<Wait> wait_;
  // The row the last tick of this run carried out, while the move to the row after it
  // is still due.
  std::optional<int> carriedOut_;
};

// What the tick tells the status line (platform/activity.h) while it runs:
//   "Objective 3: LOAD SCRIPT C:\s\one.xeb"
//   "Objective 4: WAIT FOR (DATA:done), now "" for 12 s"   (about once a second)
//   "Objectives stopped at row 4"; the empty text when the list has run to its end.

}  // namespace runner
