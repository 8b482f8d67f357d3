// script_runner.cpp - the `JustDoIt` tick: one queued script file per tick becomes
// entries of the PO input file.
//
// Script files: a line that begins with ";" or "'" is a comment; a line that begins with
// "*" writes out the entry gathered so far and starts a new one with the rest of the line;
// any other line (empty ones too) is appended to the current entry with nothing between
// them. The lines in front of the first "*" line form an entry of their own.

#include "runner/script_runner.h"
#include "runner/tick_guard.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "interface/file.h"
#include "platform/activity.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/whole_files.h"

namespace runner {
namespace {

// Every entry a script gives carries this source.
constexpr std::string_view kScriptSource = "0.0.0.0";

// Longest block between two checks of the cycle pause: short enough that the pause
// ends close to its time, long enough that a pausing Korvan uses no processor time.
constexpr int kPauseCheckMs = 100;

// True while a tick runs; a tick that falls due meanwhile (from inside the cycle pause)
// is skipped.
bool tickRunning = false;

// What the status line says of the queue: the last script written, or why the queue is
// held. A hold is told once, and its end brings back the last script written.
std::string lastWritten;
bool held = false;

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

// The entries of one script as they are written out: counted, and those that a held
// try already wrote passed over.
struct Writing {
  std::string_view inputQueuePath;
  int skip = 0;     // entries written by the try that was held
  int entries = 0;  // entries of the script so far, written now or before
};

// False when the entry could not be written; the row is held then.
bool WriteOut(const std::string& entry, Writing& writing) {
  // AddSource gives the empty text for a blank entry, and WriteEntry writes nothing then.
  const std::string text = File::AddSource(kScriptSource, entry);
  if (text.empty()) return true;
  if (writing.entries >= writing.skip && !File::TryWriteEntry(writing.inputQueuePath, text)) {
    return ReportHeld("cannot write the PO input file");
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
bool WriteScript(const std::string& scriptPath, std::string_view inputQueuePath) {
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
  heldScript = HeldScript{};
  ReportWritten(scriptPath, writing.entries);
  return true;
}

// Milliseconds to block before the next check: up to the moment the pause can end,
// at most kPauseCheckMs, at least 1.
int NextCheckMs(double distance, double wait) {
  double remaining = (wait - distance) * 1000.0;
  if (!(remaining < kPauseCheckMs)) return kPauseCheckMs;  // also for a NaN
  return std::max(1, static_cast<int>(std::ceil(remaining)) + 1);
}

// The pause after the last row in continuous mode: from the clock rounded to a whole
// second until the clock lies more than the `xWait` seconds away from it. Events are
// handled throughout, and the `xWait` text is read anew at each check, so that an edit
// made during the pause counts at once. The clock returns to 0 at midnight, which ends
// a pause that reaches midnight.
void CyclePause(const ScriptPanel& panel) {
  const double t0 = static_cast<double>(platform::RoundHalfEven(platform::Timer()));
  for (;;) {
    platform::ProcessPendingEvents();
    double distance = std::fabs(static_cast<double>(platform::Timer()) - t0);
    double wait = platform::LeadingNumber(panel.WaitText());
    if (distance > wait) return;
    platform::WaitForEvents(NextCheckMs(distance, wait));
  }
}

// After the selected row has been handled: on to the next row, or remove the row.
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
  CyclePause(panel);
  // The queue may have been emptied during the pause; the next tick then applies the
  // Standby rule.
  if (panel.RowCount() > 0) panel.SelectRow(0);
}

}  // namespace

void ExecuteClick(ScriptPanel& panel) {
  if (panel.ExecuteOn() && panel.RowCount() == 0) panel.SwitchToStandby();
}

void ScriptTick(ScriptPanel& panel, std::string_view inputQueuePath) {
  const TickGuard guard(tickRunning);
  if (!guard.Entered()) return;
  if (!panel.ExecuteOn()) {
    heldScript = HeldScript{};
    return ReportHoldOver();
  }
  ExecuteClick(panel);
  if (panel.RowCount() == 0) return ReportHoldOver();
  if (panel.SelectedRow() < 0) panel.SelectRow(0);
  int row = panel.SelectedRow();
  if (row < 0) return;
  // A script that cannot be read, or whose entries cannot be written, ends the tick with
  // the queue as it stands, so that the next tick tries the same row again.
  const std::string scriptPath = panel.RowText(row);
  if (scriptPath != heldScript.path) heldScript = HeldScript{};
  if (!WriteScript(scriptPath, inputQueuePath)) return;
  Advance(panel);
}

}  // namespace runner
