// script_runner.h - turns the queued script files into entries of the PO input file.
#pragma once

#include <string_view>

#include "runner/panels.h"

namespace runner {

// `Execute` Click and the objective EXECUTE: with the queue empty, back to Standby.
void ExecuteClick(ScriptPanel& panel);

// One tick of `JustDoIt`. A tick that falls due while an earlier one still runs
// (from inside its cycle pause) returns at once.
void ScriptTick(ScriptPanel& panel, std::string_view inputQueuePath);

}  // namespace runner
