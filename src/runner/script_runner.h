// script_runner.h - turns the queued script files into entries of the PO input file.
#pragma once

#include <string_view>

#include "platform/environment.h"
#include "runner/panels.h"

namespace runner {

// `Execute` Click and the objective EXECUTE: with the queue empty, back to Standby.
void ExecuteClick(ScriptPanel& panel);

// One tick of `JustDoIt`: the selected script, or one check of the cycle pause. A tick
// never waits: the cycle pause is a state that later ticks end, and a PO input file whose
// lock another program holds holds the row (told as a lock wait) until a later tick finds
// it free and goes on after the entries already written. A tick that falls due while an
// earlier one still runs (from a databank's lock wait inside it) returns at once.
void ScriptTick(platform::Environment& env, ScriptPanel& panel, std::string_view inputQueuePath);

// Whether the cycle pause is in progress.
bool ScriptPausing();

// Whether a script is being written: a tick runs, or a script is held part-way and later
// ticks go on with it. Its row must stay in the queue until then, or the rest of the
// script would never follow the entries already sent. Standby gives a held script up.
bool ScriptWriting();

// The runner as at program start (no pause, no held row), for a new window.
void ResetScriptRunner();

}  // namespace runner
