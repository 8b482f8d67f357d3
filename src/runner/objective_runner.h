// objective_runner.h - carries out the objectives list, one objective per tick.
#pragma once

#include <string_view>

#include "runner/panels.h"

namespace runner {

// One tick of `ObjTimer`. A tick that falls due while an earlier one still runs
// (from inside a wait) returns at once.
void ObjectiveTick(ObjectivePanel& objectives, ScriptPanel& scripts, std::string_view dataVariablesPath);

// Ends a running objectives list from inside its tick: a WAIT FOR or CONDITION in
// progress ends at its next pass, and the tick then switches the timer off without
// moving on, so the row where it stopped stays selected. Outside a tick it does nothing;
// the caller switches the timer off itself.
void StopObjectives();

// What the tick tells the status line (platform/activity.h) while it runs:
//   "Objective 3: LOAD SCRIPT C:\s\one.xeb"
//   "Objective 4: WAIT FOR (DATA:done), now "" for 12 s"   (about once a second)
//   "Objectives stopped at row 4"; the empty text when the list has run to its end.

}  // namespace runner
