// script_runner.cpp - the `JustDoIt` tick: one queued script file per tick becomes
// entries of the PO input file.
//
// Script files: a line that begins with ";" or "'" is a comment; a line that begins with
// "*" writes out the entry gathered so far and starts a new one with the rest of the line;
// any other line (empty ones too) is appended to the current entry with nothing between
// them. The lines in front of the first "*" line form an entry of their own.

#include "runner/script_runner.h"
#include "runner/tick_guard.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "interface/file.h"
#include "log/logs.h"
#include "platform/activity.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/whole_files.h"

namespace runner {
namespace {

// Every entry a script gives carries this source.
constexpr std::string_view kScriptSource = "0.0.0.0";

// True while a tick runs; a tick that falls due meanwhile (from a databank's lock wait
// inside it) is skipped.
bool tickRunning = false;

// The cycle pause is a state of the runner: t0 while it lasts. Each tick checks it.
std::optional<double> pauseStart;

// What the status line says of the queue: the last script written, or why the queue is
// held. A hold is told once, and its end brings back the last script written.
std::string lastWritten;
bool held = false;

void ReportWritten(platform::Environment& env, const std::string& scriptPath, int entries) {
  lastWritten = "wrote " + scriptPath + " (" + platform::NumberText(entries) + (entries == 1 ? " entry)" : " entries)");
  held = false;
  env.Report(platform::Activity::ScriptQueue, lastWritten);
}

// False, for the caller to return: the row is held.
bool ReportHeld(platform::Environment& env, const std::string& why) {
  held = true;
  env.Report(platform::Activity::ScriptQueue, "held: " + why);
  return false;
}

bool HoldUnreadable(platform::Environment& env, const std::string& scriptPath) { return ReportHeld(env, "cannot read " + scriptPath); }

void ReportHoldOver(platform::Environment& env) {
  if (!held) return;
  held = false;
  env.Report(platform::Activity::ScriptQueue, lastWritten);
}

// A held script: the file whose entries were being written when writing failed, and how
// many of its entries reached the PO input file. When the row is tried again, those are
// passed over, so that every entry of the script is written once and in order. It holds
// while the runner keeps trying that row; another script, Standby or the whole script
// written ends it. A file replaced meanwhile (another inode) is a new script.
struct HeldScript {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  int written = 0;
};
HeldScript heldScript;

// Since when another program has held the PO input file's lock against this script, and
// the seconds the status line shows. The tick never waits for that lock: the row is held
// as for any failed entry, and a later tick goes on from the entry that met the lock.
struct LockWait {
  std::chrono::steady_clock::time_point since;
  long long shownSeconds = -1;
};
std::optional<LockWait> lockWait;

void ShowLockWait(platform::Environment& env, std::string_view inputQueuePath) {
  if (!lockWait) lockWait = LockWait{std::chrono::steady_clock::now()};
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - lockWait->since).count();
  if (seconds == lockWait->shownSeconds) return;
  lockWait->shownSeconds = seconds;
  env.Report(platform::Activity::LockWait, "waiting for " + std::string(inputQueuePath) +
                                                             ", locked by another program for " +
                                                             platform::NumberText(seconds) + " s");
}

// The held script is done or given up: so is its lock wait.
void EndLockWait(platform::Environment& env) {
  if (!lockWait) return;
  lockWait.reset();
  env.Report(platform::Activity::LockWait, "");
}

void ForgetHeldScript(platform::Environment& env) {
  heldScript = HeldScript{};
  EndLockWait(env);
}

// The entries of one script as they are written out: counted, and those that a held
// try already wrote passed over.
struct Writing {
  std::string_view inputQueuePath;
  int skip = 0;     // entries written by the try that was held
  int entries = 0;  // entries of the script so far, written now or before
};

// A write failure that holds the queue comes back at every tick, ten times a second, for
// as long as it lasts (a PO input file in a folder that is gone, a full disk). DOD_use.log
// gets its first line at once, then at most one line a minute that counts the failed
// tries since the line before; a failure of another kind is logged at once. The minute
// is read from the system's clock, which returns to 0 at midnight.
constexpr double kRepeatLogSeconds = 60;

struct RepeatedFailure {
  std::string reason;
  double loggedAt = 0;     // seconds since midnight
  long long unlogged = 0;  // failed tries since the last line
};
std::optional<RepeatedFailure> writeFailure;

double SecondsSince(platform::Environment& env, double then) {
  double passed = static_cast<double>(env.Timer()) - then;
  if (passed < 0) passed += 86400;  // past midnight
  return passed;
}

void LogWriteFailureLine(platform::Environment& env, std::string_view inputQueuePath, const RepeatedFailure& failure) {
  if (!Log::InterfaceLogOn(env)) return;
  std::string line = "Could not write down (" + File::InterfacePath(env, inputQueuePath) + "): " + failure.reason;
  if (failure.unlogged > 0) {
    line += " (" + platform::NumberText(failure.unlogged) + (failure.unlogged == 1 ? " more failed try" : " more failed tries") +
            " since the line before)";
  }
  Log::WriteLog(env, "DOD_use.log", line);
}

void NoteWriteFailure(platform::Environment& env, std::string_view inputQueuePath, const std::string& reason) {
  if (!writeFailure || writeFailure->reason != reason) {
    writeFailure = RepeatedFailure{reason, static_cast<double>(env.Timer()), 0};
    LogWriteFailureLine(env, inputQueuePath, *writeFailure);
    return;
  }
  ++writeFailure->unlogged;
  if (SecondsSince(env, writeFailure->loggedAt) < kRepeatLogSeconds) return;
  LogWriteFailureLine(env, inputQueuePath, *writeFailure);
  writeFailure->loggedAt = static_cast<double>(env.Timer());
  writeFailure->unlogged = 0;
}

// The failure has cleared: the tries not yet counted in the log are counted now.
void EndWriteFailure(platform::Environment& env, std::string_view inputQueuePath) {
  if (!writeFailure) return;
  if (writeFailure->unlogged > 0) LogWriteFailureLine(env, inputQueuePath, *writeFailure);
  writeFailure.reset();
}

// False when the entry could not be written; the row is held then.
bool WriteOut(platform::Environment& env, const std::string& entry, Writing& writing) {
  // AddSource gives the empty text for a blank entry, and WriteEntry writes nothing then.
  const std::string text = File::AddSource(kScriptSource, entry);
  if (text.empty()) return true;
  if (writing.entries >= writing.skip) {
    bool locked = false;
    const platform::Outcome written = File::TryWriteEntryUnlessLocked(env, writing.inputQueuePath, text, locked, false);
    if (!written) {
      if (!locked) {
        EndLockWait(env);
        NoteWriteFailure(env, writing.inputQueuePath, written.reason);
        return ReportHeld(env, "cannot write the PO input file: " + written.reason);
      }
      ShowLockWait(env, writing.inputQueuePath);
      return false;
    }
    EndWriteFailure(env, writing.inputQueuePath);
  }
  ++writing.entries;
  return true;
}

// The entries already written of the script open in info, when the last try of it was held.
int EntriesWrittenBefore(const std::string& scriptPath, const struct stat& info) {
  if (heldScript.path != scriptPath || heldScript.device != info.st_dev || heldScript.inode != info.st_ino) return 0;
  return heldScript.written;
}

// False, for the caller to return, after a try of the script was held part-way.
bool HoldPartWay(const std::string& scriptPath, const struct stat& info, const Writing& writing) {
  heldScript = HeldScript{scriptPath, info.st_dev, info.st_ino, writing.entries};
  return false;
}

// Reads the script at the path and writes its entries, streamed line by line: one entry
// is held in memory at a time, so a script of any size is sent. False when the file
// cannot be read or an entry cannot be written; the entries written before stay written,
// and the next try goes on from the entry that failed. Only a regular file is read: a
// FIFO or a device is refused at once instead of blocking.
bool WriteScript(platform::Environment& env, const std::string& scriptPath, std::string_view inputQueuePath) {
  platform::HostFile file;
  struct stat info;
  int error = 0;
  const std::string host = platform::HostPath(scriptPath);
  if (host.empty() || platform::OpenRegular(host, false, file, info, error) != platform::OpenResult::Opened) {
    return HoldUnreadable(env, scriptPath);
  }
  platform::LineReader reader(platform::AdoptedDescriptor{file.Release()});
  if (!reader.IsOpen()) return HoldUnreadable(env, scriptPath);
  Writing writing{inputQueuePath, EntriesWrittenBefore(scriptPath, info), 0};
  std::string entry;
  std::string_view line;
  while (reader.ReadLine(line)) {
    if (line.empty()) continue;  // an empty continuation line adds nothing
    char first = line.front();
    if (first == ';' || first == '\'') continue;
    if (first == '*') {
      if (!WriteOut(env, entry, writing)) return HoldPartWay(scriptPath, info, writing);
      entry.assign(line.substr(1));
    } else {
      entry.append(line);
    }
  }
  if (reader.Failed()) {
    HoldUnreadable(env, scriptPath);
    return HoldPartWay(scriptPath, info, writing);
  }
  if (!platform::IsBlank(entry) && !WriteOut(env, entry, writing)) return HoldPartWay(scriptPath, info, writing);
  ForgetHeldScript(env);
  ReportWritten(env, scriptPath, writing.entries);
  return true;
}

// The cycle pause, checked at a tick: over once the clock lies more than the `xWait`
// seconds away from t0, the clock rounded to a whole second when the pause began. The
// `xWait` text is read anew at each check, so that an edit made during the pause counts
// at once. The clock returns to 0 at midnight, which ends a pause that reaches midnight.
bool PauseOver(platform::Environment& env, const ScriptPanel& panel) {
  const double distance = std::fabs(static_cast<double>(env.Timer()) - *pauseStart);
  return distance > platform::LeadingNumber(panel.WaitText());
}

// After the selected row has been handled: on to the next row, remove the row, or begin
// the cycle pause after the last row.
void Advance(platform::Environment& env, ScriptPanel& panel) {
  int row = panel.SelectedRow();
  if (!panel.KeepChecked()) {
    if (row >= 0) panel.RemoveRow(row);
    return;
  }
  if (row < panel.RowCount() - 1) {
    panel.SelectRow(row + 1);
    return;
  }
  pauseStart = static_cast<double>(platform::RoundHalfEven(env.Timer()));
}

}  // namespace

void ExecuteClick(ScriptPanel& panel) {
  if (panel.ExecuteOn() && panel.RowCount() == 0) panel.SwitchToStandby();
}

void ScriptTick(platform::Environment& env, ScriptPanel& panel, std::string_view inputQueuePath) {
  const TickGuard guard(tickRunning);
  if (!guard.Entered()) return;
  if (pauseStart) {
    // Whatever happened to the switch meanwhile, a pause ends by selecting the first row;
    // when the queue has been emptied the next tick applies the Standby rule.
    if (!PauseOver(env, panel)) return;
    pauseStart.reset();
    if (panel.RowCount() > 0) panel.SelectRow(0);
    return;
  }
  if (!panel.ExecuteOn()) {
    ForgetHeldScript(env);
    return ReportHoldOver(env);
  }
  ExecuteClick(panel);
  if (panel.RowCount() == 0) {
    ForgetHeldScript(env);  // the queue was emptied under a held script
    return ReportHoldOver(env);
  }
  if (panel.SelectedRow() < 0) panel.SelectRow(0);
  int row = panel.SelectedRow();
  if (row < 0) return;
  // A script that cannot be read, or whose entries cannot be written, ends the tick with
  // the queue as it stands, so that the next tick tries the same row again.
  const std::string scriptPath = panel.RowText(row);
  if (scriptPath != heldScript.path) ForgetHeldScript(env);
  if (!WriteScript(env, scriptPath, inputQueuePath)) return;
  Advance(env, panel);
}

bool ScriptPausing() { return pauseStart.has_value(); }

bool ScriptWriting() { return tickRunning || !heldScript.path.empty(); }

void ResetScriptRunner() {
  pauseStart.reset();
  heldScript = HeldScript{};
  lockWait.reset();
  writeFailure.reset();
  held = false;
  lastWritten.clear();
}

}  // namespace runner
