// objective_runner.h - carries out the objectives list, one objective per tick.
#pragma once

#include <string_view>

#include "runner/panels.h"

namespace runner {

// One tick of `ObjTimer`. A tick that falls due while an earlier one still runs
// (from inside a wait) returns at once.
void ObjectiveTick(ObjectivePanel& objectives, ScriptPanel& scripts, std::string_view dataVariablesPath);

}  // namespace runner
