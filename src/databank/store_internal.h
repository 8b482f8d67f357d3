// store_internal.h - the pieces of module Data shared by its source files: the log
// helper, the key rule, and reading and rewriting a databank. The lock is in swap_lock.h.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/block_reader.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/outcome.h"
#include "databank/data.h"
#include "databank/swap_lock.h"
#include "platform/whole_files.h"

namespace Data {

// The swap path of a databank whose canonical name and listed file name are given:
// TempDir, "\DSP.", the folder word, ".", the file word and ".TMP".
std::string SwapPathOf(platform::Environment& env, std::string_view canonical, std::string_view fileWord);
// The swap path while a peer has the databank moved away: the file word as the name
// spells it.
std::string SwapPathWhileMoved(platform::Environment& env, std::string_view canonical);

}  // namespace Data

namespace Data::internal {

// The pieces joined with nothing between them, as every log message is built.
std::string Join(std::initializer_list<std::string_view> pieces);
std::string Number(long long value);

// One Database_IO.log line, only while the log is switched on.
void LogMessage(const platform::Environment& env, std::initializer_list<std::string_view> pieces);

// A line's key is the text before its first "=", trimmed; keys compare upper-cased.
// wantedUpper is the requested key trimmed and upper-cased.
bool KeyEquals(std::string_view keyText, std::string_view wantedUpper);

// "Contains" as the serial lookups use it: an empty needle is found in any text that is
// not empty, and in no empty text.
bool ContainsForLookup(std::string_view text, std::string_view needle);

// The value of the first entry whose key matches; false when none does or on a read error.
bool ScanForKey(platform::BlockReader& reader, std::string_view wantedUpper, std::string& value);

// The path that DatabankPath makes of a name before it is made canonical: RunPath in
// front of a name without a drive, TempDir in front of one that begins with "\\".
std::string JoinedPath(platform::Environment& env, std::string_view name);

// The swap names of a databank as the file system stands now (see swap_lock.cpp): real,
// after the file's real place, and given, after the name as given, empty when it is the
// same name in any letter case. Every other module asks here.
struct SwapNames {
  std::string real;
  std::string given;
};
SwapNames SwapNamesNow(const Databank& databank);
// The files in the temp folder that are one of the databank's swaps: its swap names and
// the name a peer holds while the databank is moved away, each in any letter case.
std::vector<std::string> SwapsNow(const Databank& databank);

// Why Korvan's writers wait now, for a person: the swap another program left, since
// when, and the command that settles it; empty while nothing blocks them.
const std::string& BlockedText(const platform::Environment& env);
void SetBlockedText(platform::Environment& env, std::string text);

// Why a databank cannot be used at all, or empty: a missing drive, a folder, FIFO or
// device in its place.
std::string Unusable(const Databank& databank);

// For a databank that exists but could not be opened for reading: the file slot that
// the open took (the lowest free one), which its log line shows. 0 when nothing exists
// at the path: a missing databank is read as empty without a slot.
int SlotOfFailedRead(const Databank& databank);

// The databank opened for reading, never a swap: while a peer's swap of one of its swap
// names is younger than the grace, the read waits for it (at most the grace). False when
// there is no databank, or the file is refused (not a regular file; a link or another
// user's file in a shared folder). length is the size of what was opened. Given a wait,
// the read does not wait: it returns false with *notYet set while the peer's rewrite
// goes on, and the caller reads again later with the same wait.
bool OpenWhole(const Databank& databank, platform::HostFile& file, long long& length, ReadWait* wait = nullptr,
               bool* notYet = nullptr);

// Refuses keys and values that would break the file: a key holding "=", CR or LF, a
// value holding CR or LF. Empty when the pair can be stored.
std::string RefusedEntry(std::string_view key, std::string_view value);

// Which lines of the previous content a rewrite keeps: the rule of SetEntry for
// entryKey (upper case, trimmed; see KeepOnSet) when one is given, otherwise test's. A
// copy that knows the rule passes most lines over by looking at their edges only.
struct KeepRule {
  std::string entryKey;
  std::function<bool(std::string_view)> test;

  bool Keeps(std::string_view line) const;
};

// Writes the lines that rule keeps from the previous content into fresh, each ended by
// CR LF. False when a read or a write fails; error holds the errno. progress runs after
// each block.
bool CopyKeptLines(platform::BlockReader& previous, platform::ReplacementFile& fresh, const KeepRule& rule,
                   const std::function<void()>& progress, int& error);

// One rewrite under the lock: the lines to keep, the line to append (whole, ended), and
// the log lines to write with the slots used (A: new databank, B: previous content,
// C: the append; 0 where unused).
struct SetLine {
  KeepRule kept;
  // Made again after a peer took the lock during the rewrite: present tells whether the
  // change is there already (then nothing is written); without it, it is made again.
  std::function<bool()> present;
  bool append = false;
  std::string text;
  std::function<void(int slotA, int slotB, int slotC)> log;
};

// Rewrites a databank whose lock state is given: Held, a rewrite of the previous content;
// Missing, a whole new databank of the appended line (again: another program created it
// first; take the lock and call again). The outcome's reason names the file.
platform::Outcome SetUnderLock(const Databank& databank, SwapLock& lock, SwapLock::State state, const SetLine& line,
                               bool& again);

// Takes the lock and rewrites the databank as line says, taking the lock again when
// another program created the databank or took the lock first. prepare runs once the
// lock is taken and may fill in line (AppendSerial picks its number there); then, with
// logAllocated, the allocated-swap line is logged.
platform::Outcome Rewrite(const Databank& databank, SetLine& line, bool logAllocated,
                          const std::function<void(SwapLock::State)>& prepare = {});

// Rewrite in steps that never wait: Go() goes as far as it can and returns true once
// the rewrite is finished (Outcome tells how), false while another program holds the
// lock; the wait is kept here for the next Go().
class RewriteSteps {
 public:
  RewriteSteps(const Databank& databank, SetLine& line, bool logAllocated,
               std::function<void(SwapLock::State)> prepare = {});
  bool Go();
  const platform::Outcome& Outcome() const { return outcome_; }

 private:
  const Databank& databank_;
  SetLine& line_;
  bool logAllocated_;
  std::function<void(SwapLock::State)> prepare_;
  LockWait wait_;
  platform::Outcome outcome_;
  int lost_ = 0;
  bool redo_ = false;
  bool again_ = true;
};

// Whether a line survives the rewrite of SetEntry: every entry of the key goes, and so
// do blank lines, lines beginning with "=" and entries with an empty value.
bool KeepOnSet(std::string_view line, std::string_view wantedUpper);

// A failure's reason as xeb prints it and the log keeps it: the databank's path, then why.
std::string FileReason(const Databank& databank, int error);

}  // namespace Data::internal
