// script_runner.cpp - the `JustDoIt` tick: one queued script file per tick becomes
// entries of the PO input file.
//
// Script files: a line that begins with ";" or "'" is a comment; a line that begins with
// "*" writes out the entry gathered so far and starts a new one with the rest of the line;
// any other line (empty ones too) is appended to the current entry with nothing between
// them. The lines in front of the first "*" line form an entry of their own.

#include "runner/script_runner.h"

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

}  // namespace

void ScriptRunner::ReportWritten(const std::string& scriptPath, int entries) {
  lastWritten_ = "wrote " + scriptPath + " (" + platform::NumberText(entries) + (entries == 1 ? " entry)" : " entries)");
  held_ = false;
  env_.Report(platform::Activity::ScriptQueue, lastWritten_);
}

bool ScriptRunner::ReportHeld(const std::string& why) {
  held_ = true;
  env_.Report(platform::Activity::ScriptQueue, "held: " + why);
  return false;
}

bool ScriptRunner::HoldUnreadable(const std::string& scriptPath) { return ReportHeld("cannot read " + scriptPath); }

void ScriptRunner::ReportHoldOver() {
  if (!held_) return;
  held_ = false;
  env_.Report(platform::Activity::ScriptQueue, lastWritten_);
}

void ScriptRunner::ShowInputFileWait(std::string_view inputQueuePath) {
  if (!inputFileWait_) inputFileWait_ = InputFileWait{std::chrono::steady_clock::now()};
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inputFileWait_->since).count();
  if (seconds == inputFileWait_->shownSeconds) return;
  inputFileWait_->shownSeconds = seconds;
  env_.Report(platform::Activity::LockWait, "waiting for " + std::string(inputQueuePath) +
                                                             ", locked by another program for " +
                                                             platform::NumberText(seconds) + " s");
}

// The held script is done or given up: so is its wait for the input file's lock.
void ScriptRunner::EndInputFileWait() {
  if (!inputFileWait_) return;
  inputFileWait_.reset();
  env_.Report(platform::Activity::LockWait, "");
}

void ScriptRunner::ForgetHeldScript() {
  heldScript_ = HeldScript{};
  EndInputFileWait();
}

namespace {

// A write failure that holds the queue comes back at every tick, ten times a second, for
// as long as it lasts (a PO input file in a folder that is gone, a full disk). DOD_use.log
// gets its first line at once, then at most one line a minute that counts the failed
// tries since the line before; a failure of another kind is logged at once. The minute
// is read from the system's clock, which returns to 0 at midnight.
constexpr double kRepeatLogSeconds = 60;

double SecondsSince(const platform::Environment& env, double then) {
  double passed = static_cast<double>(env.Timer()) - then;
  if (passed < 0) passed += 86400;  // past midnight
  return passed;
}

void LogWriteFailureLine(platform::Environment& env, std::string_view inputQueuePath,
                         const ScriptRunner::RepeatedFailure& failure) {
  if (!Log::InterfaceLogOn(env)) return;
  std::string line = "Could not write down (" + File::InterfacePath(env, inputQueuePath) + "): " + failure.reason;
  if (failure.unlogged > 0) {
    line += " (" + platform::NumberText(failure.unlogged) + (failure.unlogged == 1 ? " more failed try" : " more failed tries") +
            " since the line before)";
  }
  Log::WriteLog(env, "DOD_use.log", line);
}

}  // namespace

void ScriptRunner::NoteWriteFailure(std::string_view inputQueuePath, const std::string& reason) {
  if (!writeFailure_ || writeFailure_->reason != reason) {
    writeFailure_ = RepeatedFailure{reason, static_cast<double>(env_.Timer()), 0};
    LogWriteFailureLine(env_, inputQueuePath, *writeFailure_);
    return;
  }
  ++writeFailure_->unlogged;
  if (SecondsSince(env_, writeFailure_->loggedAt) < kRepeatLogSeconds) return;
  LogWriteFailureLine(env_, inputQueuePath, *writeFailure_);
  writeFailure_->loggedAt = static_cast<double>(env_.Timer());
  writeFailure_->unlogged = 0;
}

// The failure has cleared: the tries not yet counted in the log are counted now.
void ScriptRunner::EndWriteFailure(std::string_view inputQueuePath) {
  if (!writeFailure_) return;
  if (writeFailure_->unlogged > 0) LogWriteFailureLine(env_, inputQueuePath, *writeFailure_);
  writeFailure_.reset();
}

// False when the entry could not be written; the row is held then.
bool ScriptRunner::WriteOut(const std::string& entry, Writing& writing) {
  // AddSource gives the empty text for a blank entry, and WriteEntry writes nothing then.
  const std::string text = File::AddSource(kScriptSource, entry);
  if (text.empty()) return true;
  if (writing.entries >= writing.skip) {
    bool locked = false;
    const platform::Outcome written = File::TryWriteEntryUnlessLocked(env_, writing.inputQueuePath, text, locked, false);
    if (!written) {
      if (!locked) {
        EndInputFileWait();
        NoteWriteFailure(writing.inputQueuePath, written.reason);
        return ReportHeld("cannot write the PO input file: " + written.reason);
      }
      ShowInputFileWait(writing.inputQueuePath);
      return false;
    }
    EndWriteFailure(writing.inputQueuePath);
  }
  ++writing.entries;
  return true;
}

// The entries already written of the script open in info, when the last try of it was held.
int ScriptRunner::EntriesWrittenBefore(const std::string& scriptPath, const struct stat& info) const {
  if (heldScript_.path != scriptPath || heldScript_.device != info.st_dev || heldScript_.inode != info.st_ino) return 0;
  return heldScript_.written;
}

// False, for the caller to return, after a try of the script was held part-way.
bool ScriptRunner::HoldPartWay(const std::string& scriptPath, const struct stat& info, const Writing& writing) {
  heldScript_ = HeldScript{scriptPath, info.st_dev, info.st_ino, writing.entries};
  return false;
}

// Reads the script at the path and writes its entries, streamed line by line: one entry
// is held in memory at a time, so a script of any size is sent. False when the file
// cannot be read or an entry cannot be written; the entries written before stay written,
// and the next try goes on from the entry that failed. Only a regular file is read: a
// FIFO or a device is refused at once instead of blocking.
bool ScriptRunner::WriteScript(const std::string& scriptPath, std::string_view inputQueuePath) {
  platform::HostFile file;
  struct stat info;
  int error = 0;
  const std::string host = platform::HostPath(scriptPath);
  if (host.empty() || platform::OpenRegular(host, false, file, info, error) != platform::OpenResult::Opened) {
    return HoldUnreadable(scriptPath);
  }
  platform::LineReader reader(platform::AdoptedDescriptor{file.Release()});
  if (!reader.IsOpen()) return HoldUnreadable(scriptPath);
  Writing writing{inputQueuePath, EntriesWrittenBefore(scriptPath, info), 0};
  std::string entry;
  std::string_view line;
  while (reader.ReadLine(line)) {
    if (line.empty()) continue;  // an empty continuation line adds nothing
    char first = line.front();
    if (first == ';' || first == '\'') continue;
    if (first == '*') {
      if (!WriteOut(entry, writing)) return HoldPartWay(scriptPath, info, writing);
      entry.assign(line.substr(1));
    } else {
      entry.append(line);
    }
  }
  if (reader.Failed()) {
    HoldUnreadable(scriptPath);
    return HoldPartWay(scriptPath, info, writing);
  }
  if (!platform::IsBlank(entry) && !WriteOut(entry, writing)) return HoldPartWay(scriptPath, info, writing);
  ForgetHeldScript();
  ReportWritten(scriptPath, writing.entries);
  return true;
}

// The cycle pause, checked at a tick: over once the clock lies more than the `xWait`
// seconds away from t0, the clock rounded to a whole second when the pause began. The
// `xWait` text is read anew at each check, so that an edit made during the pause counts
// at once. The clock returns to 0 at midnight, which ends a pause that reaches midnight.
bool ScriptRunner::PauseOver(const ScriptPanel& panel) const {
  const double distance = std::fabs(static_cast<double>(env_.Timer()) - *pauseStart_);
  return distance > platform::LeadingNumber(panel.WaitText());
}

// After the selected row has been handled: on to the next row, remove the row, or begin
// the cycle pause after the last row.
void ScriptRunner::Advance(ScriptPanel& panel) {
  int row = panel.SelectedRow();
  if (!panel.KeepChecked()) {
    if (row >= 0) panel.RemoveRow(row);
    return;
  }
  if (row < panel.RowCount() - 1) {
    panel.SelectRow(row + 1);
    return;
  }
  pauseStart_ = static_cast<double>(platform::RoundHalfEven(env_.Timer()));
}

void ExecuteClick(ScriptPanel& panel) {
  if (panel.ExecuteOn() && panel.RowCount() == 0) panel.SwitchToStandby();
}

void ScriptRunner::Tick(ScriptPanel& panel, std::string_view inputQueuePath) {
  if (pauseStart_) {
    // Whatever happened to the switch meanwhile, a pause ends by selecting the first row;
    // when the queue has been emptied the next tick applies the Standby rule.
    if (!PauseOver(panel)) return;
    pauseStart_.reset();
    if (panel.RowCount() > 0) panel.SelectRow(0);
    return;
  }
  if (!panel.ExecuteOn()) {
    ForgetHeldScript();
    return ReportHoldOver();
  }
  ExecuteClick(panel);
  if (panel.RowCount() == 0) {
    ForgetHeldScript();  // the queue was emptied under a held script
    return ReportHoldOver();
  }
  if (panel.SelectedRow() < 0) panel.SelectRow(0);
  int row = panel.SelectedRow();
  if (row < 0) return;
  // A script that cannot be read, or whose entries cannot be written, ends the tick with
  // the queue as it stands, so that the next tick tries the same row again.
  const std::string scriptPath = panel.RowText(row);
  if (scriptPath != heldScript_.path) ForgetHeldScript();
  if (!WriteScript(scriptPath, inputQueuePath)) return;
  Advance(panel);
}

bool ScriptRunner::Pausing() const { return pauseStart_.has_value(); }

bool ScriptRunner::WritingScript() const { return !heldScript_.path.empty(); }

}  // namespace runner
