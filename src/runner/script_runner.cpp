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

// A script larger than this is not read: it would hold the window for many seconds and
// the memory of its entries.
constexpr long long kLargestScript = 64LL * 1024 * 1024;

// True while a tick runs; a tick that falls due meanwhile (from a lock wait of the
// databank's inside it) is skipped.
bool tickRunning = false;

// The cycle pause is a state of the runner: t0 while it lasts. Each tick checks it.
std::optional<double> pauseStart;

// What the status line says of the queue: the last script written, or why the queue is
// held. A hold is told once, and its end brings back the last script written.
std::string lastWritten;
bool held = false;

// The PO input file locked by another program: the tick never waits for it. The row is
// held, and the next tick goes on after the entries that this script has written
// already, so that each entry is written once. A script is taken up where it was left
// only while its row stays selected: removing a row or selecting another one clears the
// selection or moves it, and the script held before is then forgotten.
struct LockedOut {
  std::string script;
  int row = -1;
  int written = 0;  // entries of the script that are in the file
  std::chrono::steady_clock::time_point since;
  long long shownSeconds = -1;
};
std::optional<LockedOut> lockedOut;

void ReportWritten(const std::string& scriptPath, int entries) {
  lastWritten = "wrote " + scriptPath + " (" + platform::NumberText(entries) + (entries == 1 ? " entry)" : " entries)");
  held = false;
  platform::ReportActivity(platform::Activity::ScriptQueue, lastWritten);
}

// False, for the caller to return: the row is held.
bool ReportHeld(const std::string& why) {
  held = true;
  platform::ReportActivity(platform::Activity::ScriptQueue, "held: " + why);
  return false;
}

bool HoldUnreadable(const std::string& scriptPath) { return ReportHeld("cannot read " + scriptPath); }

void ReportHoldOver() {
  if (!held) return;
  held = false;
  platform::ReportActivity(platform::Activity::ScriptQueue, lastWritten);
}

// The lock wait in the status line, told again each second it lasts.
void ShowLockedOut(LockedOut& locked, std::string_view inputQueuePath) {
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - locked.since).count();
  if (seconds == locked.shownSeconds) return;
  locked.shownSeconds = seconds;
  platform::ReportActivity(platform::Activity::LockWait, "waiting for " + std::string(inputQueuePath) +
                                                             ", locked by another program for " +
                                                             platform::NumberText(seconds) + " s");
}

// The script is no longer held by a lock: the status line's lock wait ends with it.
void ForgetLockedOut() {
  if (!lockedOut) return;
  lockedOut.reset();
  platform::ReportActivity(platform::Activity::LockWait, "");
}

// How far an earlier tick got with this script before the lock stopped it.
int EntriesWrittenBefore(const ScriptPanel& panel, const std::string& scriptPath) {
  if (!lockedOut) return 0;
  if (lockedOut->script == scriptPath && lockedOut->row == panel.SelectedRow()) return lockedOut->written;
  ForgetLockedOut();
  return 0;
}

struct Writing {
  const ScriptPanel& panel;
  const std::string& scriptPath;
  std::string_view inputQueuePath;
  int skip = 0;     // entries written by an earlier tick
  int entries = 0;  // entries of the script so far, skipped ones included
};

// False when the entry could not be written; the row is held then.
bool WriteOut(const std::string& entry, Writing& writing) {
  // AddSource gives the empty text for a blank entry, and WriteEntry writes nothing then.
  const std::string text = File::AddSource(kScriptSource, entry);
  if (text.empty()) return true;
  if (writing.entries < writing.skip) {
    ++writing.entries;
    return true;
  }
  bool busy = false;
  if (!File::TryWriteEntryUnlessLocked(writing.inputQueuePath, text, busy)) {
    if (busy) {
      if (!lockedOut) lockedOut = LockedOut{writing.scriptPath, -1, 0, std::chrono::steady_clock::now(), -1};
      lockedOut->row = writing.panel.SelectedRow();
      lockedOut->written = writing.entries;
      ShowLockedOut(*lockedOut, writing.inputQueuePath);
      return false;
    }
    return ReportHeld("cannot write the PO input file");
  }
  ++writing.entries;
  return true;
}

// Reads the script at the path and writes its entries. False when the file cannot be
// read or an entry cannot be written; the entries written before stay written. Only a
// regular file is read: a FIFO or a device is refused at once instead of blocking.
bool WriteScript(const ScriptPanel& panel, const std::string& scriptPath, std::string_view inputQueuePath) {
  platform::HostFile file;
  struct stat info;
  int error = 0;
  const std::string host = platform::HostPath(scriptPath);
  if (host.empty() || platform::OpenRegular(host, false, file, info, error) != platform::OpenResult::Opened ||
      info.st_size > kLargestScript) {
    return HoldUnreadable(scriptPath);
  }
  platform::LineReader reader(platform::AdoptedDescriptor{file.Release()});
  if (!reader.IsOpen()) return HoldUnreadable(scriptPath);
  Writing writing{panel, scriptPath, inputQueuePath, EntriesWrittenBefore(panel, scriptPath)};
  std::string entry;
  std::string_view line;
  long long read = 0;  // a file that grows while it is read counts as well
  while (reader.ReadLine(line)) {
    read += static_cast<long long>(line.size()) + 1;
    if (read > kLargestScript) return HoldUnreadable(scriptPath);
    if (line.empty()) continue;  // an empty continuation line adds nothing
    char first = line.front();
    if (first == ';' || first == '\'') continue;
    if (first == '*') {
      if (!WriteOut(entry, writing)) return false;
      entry.assign(line.substr(1));
    } else {
      entry.append(line);
    }
  }
  if (reader.Failed()) return HoldUnreadable(scriptPath);
  if (!platform::IsBlank(entry) && !WriteOut(entry, writing)) return false;
  ForgetLockedOut();
  ReportWritten(scriptPath, writing.entries);
  return true;
}

// The cycle pause, checked at a tick: over once the clock lies more than the `xWait`
// seconds away from t0, the clock rounded to a whole second when the pause began. The
// `xWait` text is read anew at each check, so that an edit made during the pause counts
// at once. The clock returns to 0 at midnight, which ends a pause that reaches midnight.
bool PauseOver(const ScriptPanel& panel) {
  const double distance = std::fabs(static_cast<double>(platform::Timer()) - *pauseStart);
  return distance > platform::LeadingNumber(panel.WaitText());
}

// After the selected row has been handled: on to the next row, remove the row, or begin
// the cycle pause after the last row.
void Advance(ScriptPanel& panel) {
  int row = panel.SelectedRow();
  if (!panel.KeepChecked()) {
    if (row >= 0) panel.RemoveRow(row);
    return;
  }
  if (row < panel.RowCount() - 1) {
    panel.SelectRow(row + 1);
    return;
  }
  pauseStart = static_cast<double>(platform::RoundHalfEven(platform::Timer()));
}

}  // namespace

void ExecuteClick(ScriptPanel& panel) {
  if (panel.ExecuteOn() && panel.RowCount() == 0) panel.SwitchToStandby();
}

void ScriptTick(ScriptPanel& panel, std::string_view inputQueuePath) {
  const TickGuard guard(tickRunning);
  if (!guard.Entered()) return;
  if (pauseStart) {
    // Whatever happened to the switch meanwhile, a pause ends by selecting the first row;
    // when the queue has been emptied the next tick applies the Standby rule.
    if (!PauseOver(panel)) return;
    pauseStart.reset();
    if (panel.RowCount() > 0) panel.SelectRow(0);
    return;
  }
  if (!panel.ExecuteOn() || (lockedOut && panel.SelectedRow() != lockedOut->row)) ForgetLockedOut();
  if (!panel.ExecuteOn()) return ReportHoldOver();
  ExecuteClick(panel);
  if (panel.RowCount() == 0) return ReportHoldOver();
  if (panel.SelectedRow() < 0) panel.SelectRow(0);
  int row = panel.SelectedRow();
  if (row < 0) return;
  // A script that cannot be read, or whose entries cannot be written, ends the tick with
  // the queue as it stands, so that the next tick tries the same row again.
  if (!WriteScript(panel, panel.RowText(row), inputQueuePath)) return;
  Advance(panel);
}

bool ScriptPausing() { return pauseStart.has_value(); }

void ResetScriptRunner() {
  pauseStart.reset();
  lockedOut.reset();
  held = false;
  lastWritten.clear();
}

}  // namespace runner
