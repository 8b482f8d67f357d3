// store_internal.h - the pieces of module Data shared by its source files: the log
// helper, the key rule, the swap-file lock, and reading and rewriting a databank.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/block_reader.h"
#include "platform/files.h"
#include "platform/outcome.h"
#include "platform/whole_files.h"

namespace Data {

// The swap path of a databank whose canonical name and listed file name are given:
// TempDir, "\DSP.", the folder word, ".", the file word and ".TMP".
std::string SwapPathOf(std::string_view canonical, std::string_view fileWord);
// The swap path while a peer has the databank moved away: the file word as the name
// spells it.
std::string SwapPathWhileMoved(std::string_view canonical);

}  // namespace Data

namespace Data::internal {

// The pieces joined with nothing between them, as every log message is built.
std::string Join(std::initializer_list<std::string_view> pieces);
std::string Number(long long value);

// One Database_IO.log line, only while the log is switched on.
void LogMessage(std::initializer_list<std::string_view> pieces);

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
std::string JoinedPath(std::string_view name);

// A databank named by a caller: the name as passed (for the log), its canonical form
// spelled as the file system lists it (for the swap name: one for every spelling and
// letter case of the file) and the program and host paths of its file.
struct Databank {
  explicit Databank(std::string_view name);
  std::string name;
  std::string canonical;
  std::string path;
  std::string host;     // empty when the path names no drive
  bool climbs = false;  // a ".." of the name climbs above its drive's root
};

// The swap path as the file system stands now: named after the file while it exists.
std::string SwapPathNow(const Databank& databank);

// Why a databank cannot be used at all, or empty: a missing drive, a folder, FIFO or
// device in its place.
std::string Unusable(const Databank& databank);

// For a databank that exists but could not be opened for reading: the file slot that
// the open took (the lowest free one), which its log line shows. 0 when nothing exists
// at the path: a missing databank is read as empty without a slot.
int SlotOfFailedRead(const Databank& databank);

// The databank opened for reading: the file itself, or, while it is missing because a
// peer moved it to its swap path and is writing it anew, that peer's swap, which holds
// the previous whole databank. False when there is neither, or the file is refused (not
// a regular file; a link or another user's file in a shared folder). length is the size
// of what was opened.
// fromSwap tells which was opened.
bool OpenWhole(const Databank& databank, platform::HostFile& file, long long& length, bool* fromSwap = nullptr);
// A peer's swap of the databank, for a key that the databank itself does not hold: the
// file at the swap path when it is no marker of ours and not the databank itself.
bool OpenPeerSwap(const Databank& databank, platform::HostFile& file);

// The swap-file lock on one databank (see data.h for the protocol). Take() waits until
// the lock is ours (Held), or finds no databank and no rewrite of it (Missing), or gives
// up with a reason (Failed): a refused file, a signal, a swap file planted by another
// user, the wait limit. The destructor frees a lock still held, leaving the databank as
// it was.
class SwapLock {
 public:
  enum class State { Held, Missing, Failed };
  explicit SwapLock(const Databank& databank) : databank_(databank) {}
  ~SwapLock();
  SwapLock(const SwapLock&) = delete;
  SwapLock& operator=(const SwapLock&) = delete;

  State Take();
  const std::string& Reason() const { return reason_; }
  const std::string& SwapPath() const { return swap_; }
  // The databank as it stood once the lock was ours, for reading it once; owned by the
  // caller afterwards.
  int TakePrevious();
  // The host path that the new databank replaces: the file a symbolic link names.
  const std::string& Target() const { return target_; }
  // Keeps the marker fresh during a long rewrite; cheap enough to call for every block.
  void KeepFresh();
  // Puts a rewritten databank in place and frees the lock. False (databank as it was,
  // lock freed) when the new file cannot be put in place, or the lock is no longer
  // surely ours (see LostLock).
  bool Commit(platform::ReplacementFile& fresh);
  // The last Commit wrote nothing because the lock may no longer be ours: this writer
  // was stopped past the lease, or a peer took the swap path. The change is to be made
  // again.
  bool LostLock() const { return lost_; }
  void Release();

 private:
  enum class Attempt { Held, Busy, Failed };
  Attempt PlaceMarker(const std::string& swapHost);
  bool NamesOurMarker() const;
  bool LeaseHolds() const;

  const Databank& databank_;
  std::string swap_;
  std::string swapHost_;
  std::string target_;
  std::string token_;  // the marker's content, unique to this lock
  platform::HostFile marker_;
  platform::HostFile previous_;
  struct stat before_ {};
  struct stat markerInfo_ {};
  std::chrono::steady_clock::time_point refreshed_;
  double grace_ = 10;
  bool network_ = false;
  std::string reason_;
  bool held_ = false;
  bool lost_ = false;
};

// What a swap file at a swap path comes to: recovered by the rule of the stale swap
// (deleted, moved back or kept aside), still live or too young, gone meanwhile, or
// planted by another user in a shared folder.
enum class SwapCheck { Recovered, Live, Gone, Foreign };
SwapCheck RecoverIfStale(const Databank& databank, const std::string& swap, bool force);

// The one wait for a swap path to become free, used by the lock and by AllocateSwap.
// Each pass handles events and blocks a little; between passes it only looks at the
// swap path, making and copying nothing.
class LockWait {
 public:
  explicit LockWait(const Databank& databank);
  ~LockWait();
  // Waits until the swap path is free: its file gone, replaced, or recovered by the
  // rule of the stale swap. False, with reason, when the wait must end: a stop request,
  // the wait limit, or a swap planted by another user.
  bool UntilFree(const std::string& swap, std::string& reason);
  // One pass of the events; false, with reason, on a stop request.
  bool HandleEvents(std::string& reason);

 private:
  enum class Seen { Changed, OldEnough, Ended };
  Seen UntilChanged(const std::string& swap, std::string& reason);

  const Databank& databank_;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::time_point lastStaleLook_{};
  int reported_ = 0;
};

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
// each block (the lock keeps its marker fresh there).
bool CopyKeptLines(platform::BlockReader& previous, platform::ReplacementFile& fresh, const KeepRule& rule,
                   const std::function<void()>& progress, int& error);

// One rewrite under the lock: the lines to keep, the line to append (whole, ended), and
// the log lines to write with the slots used (A: new databank, B: previous content,
// C: the append; 0 where unused).
struct SetLine {
  KeepRule kept;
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

// Whether a line survives the rewrite of SetEntry: every entry of the key goes, and so
// do blank lines, lines beginning with "=" and entries with an empty value.
bool KeepOnSet(std::string_view line, std::string_view wantedUpper);

// A failure's reason as xeb prints it and the log keeps it: the databank's path, then why.
std::string FileReason(const Databank& databank, int error);

}  // namespace Data::internal
