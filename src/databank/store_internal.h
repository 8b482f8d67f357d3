// store_internal.h - the pieces of module Data shared by its source files: the log
// helper, the key rule, the swap-file lock, and reading and rewriting a databank.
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
const std::string& BlockedText();
void SetBlockedText(std::string text);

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
// user's file in a shared folder). length is the size of what was opened.
bool OpenWhole(const Databank& databank, platform::HostFile& file, long long& length);

// The swap-file lock on one databank (see data.h for the protocol). Take() waits until
// the lock is ours (Held), or finds no databank and no rewrite of it (Missing), or gives
// up with a reason (Failed): a refused file, a signal, a swap file planted by another
// user, the wait limit. The destructor frees a lock still held, leaving the databank as
// it was.
class SwapLock {
 public:
  enum class State { Held, Missing, Failed };
  explicit SwapLock(const Databank& databank);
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
  // Marks the rewrite as going on, for the lease of a FUSE file system (see LeaseHolds);
  // cheap enough to call for every block.
  void KeepFresh();
  // Puts a rewritten databank in place and frees the lock. False (databank as it was,
  // lock freed) when the new file cannot be put in place, or the lock is no longer
  // surely ours (see LostLock).
  bool Commit(platform::ReplacementFile& fresh);
  // The last Commit wrote nothing because the lock may no longer be ours: this writer
  // was stopped past the lease, or a peer took the swap path. The change is to be made
  // again.
  bool LostLock() const { return lost_; }
  // The last Commit put its file in place, but the swap no longer named our marker
  // afterwards: a peer took the lock meanwhile and may write back what it read before.
  // The change is to be made again wherever it is missing.
  bool Replaced() const { return replaced_; }
  void Release();

 private:
  enum class Attempt { Held, Busy, Failed };
  struct Marker {
    std::string swap;  // program path
    std::string host;
    std::string token;  // the marker's content, unique to this lock
    platform::HostFile file;
    struct stat info {};
    bool held = false;
  };
  class Lease;
  Attempt PlaceMarker(Marker& marker, const std::string& swap);
  bool NamesOurMarker(const Marker& marker) const;
  void WithdrawMarker(const Marker& marker);
  bool AllOurs() const;
  bool LeaseHolds() const;

  const Databank& databank_;
  std::string swap_;
  std::string blocker_;  // the swap that the last Busy found
  std::string target_;
  Marker markers_[2];  // after the real place, then after the name as given
  std::unique_ptr<Lease> lease_;
  platform::HostFile previous_;
  struct stat before_ {};
  std::chrono::steady_clock::time_point refreshed_;
  double grace_ = 10;
  bool network_ = false;
  bool fuse_ = false;
  std::string reason_;
  bool held_ = false;
  bool lost_ = false;
  bool replaced_ = false;
};

// What a swap file at a swap path comes to: a stale marker of ours deleted (Recovered),
// still live or too young, gone meanwhile, planted by another user in a shared folder,
// left by a peer (a person decides), or not to be judged now (a failed open or delete).
enum class SwapCheck { Recovered, Live, Gone, Foreign, PeerLeft, Failed };
SwapCheck RecoverIfStale(const Databank& databank, const std::string& swap);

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
  void Report();
  void TellBlocked(const std::string& swap);

  const Databank& databank_;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::time_point lastStaleLook_{};
  std::chrono::steady_clock::time_point lastTold_{};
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

// Whether a line survives the rewrite of SetEntry: every entry of the key goes, and so
// do blank lines, lines beginning with "=" and entries with an empty value.
bool KeepOnSet(std::string_view line, std::string_view wantedUpper);

// A failure's reason as xeb prints it and the log keeps it: the databank's path, then why.
std::string FileReason(const Databank& databank, int error);

}  // namespace Data::internal
