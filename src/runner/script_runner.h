// script_runner.h - turns the queued script files into entries of the PO input file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/environment.h"
#include "runner/panels.h"

namespace runner {

// `Execute` Click and the objective EXECUTE: with the queue empty, back to Standby.
void ExecuteClick(ScriptPanel& panel);

// The script runner of one window (or of one windowless run): everything it keeps from
// one tick to the next lives here.
class ScriptRunner {
 public:
  // The runner of one program, whose files and reports are env's.
  explicit ScriptRunner(platform::Environment& env) : env_(env) {}

  // One tick of `JustDoIt`: the selected script, or one check of the cycle pause. A tick
  // never waits: the cycle pause is a state that later ticks end, and a PO input file
  // whose lock another program holds holds the row (told as a lock wait) until a later
  // tick finds it free and goes on after the entries already written.
  void Tick(ScriptPanel& panel, std::string_view inputQueuePath);

  // Whether the cycle pause is in progress.
  bool Pausing() const;

  // Whether a script is being written: held part-way, and later ticks go on with it. Its
  // row must stay in the queue until then, or the rest of the script would never follow
  // the entries already sent. Standby gives a held script up.
  bool WritingScript() const;

  // A write failure that comes back at every tick, as DOD_use.log counts it.
  struct RepeatedFailure {
    std::string reason;
    double loggedAt = 0;     // seconds since midnight
    long long unlogged = 0;  // failed tries since the last line
  };

 private:
  platform::Environment& env_;
  // A held script: the file whose entries were being written when writing failed, and
  // how many of its entries reached the PO input file. When the row is tried again,
  // those are passed over, so that every entry of the script is written once and in
  // order. It holds while the runner keeps trying that row; another script, Standby or
  // the whole script written ends it. A file replaced meanwhile (another inode) is a new
  // script.
  struct HeldScript {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    int written = 0;
  };
  // Since when another program has held the PO input file's lock against this script,
  // and the seconds the status line shows. The tick never waits for that lock: the row
  // is held as for any failed entry, and a later tick goes on from the entry that met
  // the lock.
  struct InputFileWait {
    std::chrono::steady_clock::time_point since;
    long long shownSeconds = -1;
  };
  // The entries of one script as they are written out: counted, and those that a held
  // try already wrote passed over.
  struct Writing {
    std::string_view inputQueuePath;
    int skip = 0;     // entries written by the try that was held
    int entries = 0;  // entries of the script so far, written now or before
  };

  void ReportWritten(const std::string& scriptPath, int entries);
  // False, for the caller to return: the row is held.
  bool ReportHeld(const std::string& why);
  bool HoldUnreadable(const std::string& scriptPath);
  void ReportHoldOver();
  void ShowInputFileWait(std::string_view inputQueuePath);
  void EndInputFileWait();
  void ForgetHeldScript();
  void NoteWriteFailure(std::string_view inputQueuePath, const std::string& reason);
  void EndWriteFailure(std::string_view inputQueuePath);
  bool WriteOut(const std::string& entry, Writing& writing);
  int EntriesWrittenBefore(const std::string& scriptPath, const struct stat& info) const;
  bool HoldPartWay(const std::string& scriptPath, const struct stat& info, const Writing& writing);
  bool WriteScript(const std::string& scriptPath, std::string_view inputQueuePath);
  bool PauseOver(const ScriptPanel& panel) const;
  void Advance(ScriptPanel& panel);

  // The cycle pause is a state of the runner: t0 while it lasts. Each tick checks it.
  std::optional<double> pauseStart_;
  // What the status line says of the queue: the last script written, or why the queue
  // is held. A hold is told once, and its end brings back the last script written.
  std::string lastWritten_;
  bool held_ = false;
  HeldScript heldScript_;
  std::optional<InputFileWait> inputFileWait_;
  std::optional<RepeatedFailure> writeFailure_;
};

}  // namespace runner
