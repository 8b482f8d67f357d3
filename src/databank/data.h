// data.h - module Data: databanks, the key=value files that the programs of the family
// share, and the swap-file lock under which each of them rewrites one.
//
// The lock, as every program of the family keeps it for one databank:
//   1. The swap path is derived from a databank name: the temp folder, "\DSP.", the
//      folder word, ".", the file word and ".TMP". Different files may share one swap
//      name; nothing relies on a swap naming one databank. A file in the temp folder
//      whose name equals a swap name in any letter case is that swap (Wine and Samba
//      look names up so).
//   2. While a swap exists, every writer waits. Waiting only looks at the swap path (a
//      stat between blocking waits for events); it makes and copies nothing.
//   3. Ours is a marker that holds no databank content: made unnamed, flocked, and only
//      then linked in at the swap path, which fails when anything is there. It is named
//      after the file's real place (links followed, the first drive in letter order
//      whose root holds it), so one file under any of its names takes one lock; when
//      the name as given yields another swap name, as a peer derives it, a second marker
//      is taken there too, after the first. Peers built for Windows take the lock by
//      moving the databank to the swap path; they find it taken and wait, and we wait
//      for theirs.
//   4. The holder reads the databank, writes the new one to a new file in the folder of
//      the file's real place, and renames it over the old, then deletes its markers.
//      Locally the marker's flock proves the holder alive however long it writes; on a
//      share a thread keeps a lease, and right before the rename a fresh look checks
//      the markers and the lease. After the rename it looks again: a peer that replaced
//      a marker (check-then-rename) may write back what it read before, so the change
//      is made again where it is missing. Any failure before the rename leaves the
//      databank as it was; the caller is told why (the Try forms).
// A reader never answers from a swap: while a peer's swap of the databank is younger
// than the grace, it waits for it (at most the grace), then reads the databank.
//
// Left behind (KORVAN_STALE_SECONDS, 10 s; 60 s on a share): a marker of ours that no
// flock holds (on a share: past its lease) is deleted, since its writer never replaced
// the databank. A peer's swap is never moved, deleted or set aside alone: its content
// may be any databank's of that swap name. Writers wait and tell why (the log once a
// minute, the activity report, BlockedBy), and a person decides (RecoverSwap). In a
// folder others may write to, a swap or databank that is a link or another user's file
// is never trusted.
//
// Network file systems (sshfs, NFS, SMB, told by statfs and the mount table): flock() is
// not seen by other clients; link() and O_EXCL may answer EPERM for a file another
// client made, rename flags give EINVAL and a deleted file may stay visible for a while:
// such failures send a writer back to waiting instead of ending its set. A writer whose
// lease runs out before five commits in a row gives up with a reason. Attributes must not
// be cached (see the README).
//
// No databank content stays in memory: every operation opens, reads or writes and
// closes its files before it returns. The operations report no failure to their callers;
// the Try forms beneath them tell whether the change was made, and why not.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/outcome.h"

namespace Data {

void InitDatabank(platform::Environment& env);
const std::string& TempDir(platform::Environment& env);
const std::string& RunPath(platform::Environment& env);

std::string DatabankPath(platform::Environment& env, std::string_view name);
std::string AllocateSwap(platform::Environment& env, std::string_view name);

void SetEntry(platform::Environment& env, std::string_view name, std::string_view key, std::string_view value);
std::string Query(platform::Environment& env, std::string_view name, std::string_view key);
void RemoveEntry(platform::Environment& env, std::string_view name, std::string_view key);

int NextSerial(platform::Environment& env, std::string_view name, std::string_view base);
void AppendSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value);
void SimpleAddSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value, int number);
std::string FindSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value);
int FindSerialNumber(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value);
void RemoveSerialValue(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value);
void RemoveAllSerials(platform::Environment& env, std::string_view name, std::string_view base);
std::string FindEntry(platform::Environment& env, std::string_view name, std::string_view text);

struct KeyValue {
  std::string key;
  std::string value;
};
KeyValue QueryByLineNumber(platform::Environment& env, std::string_view name, int line);
int CountLines(platform::Environment& env, std::string_view name);
void StampDatabank(platform::Environment& env, std::string_view name);
void DeleteDatabank(platform::Environment& env, std::string_view name);
std::string FreeNumberedPath(std::string_view folder);

// The inner forms of the operations that change a databank: done, or why not (a refused
// key or value, a file that is not a regular file, a missing drive or folder, a full
// disk, a signal while waiting, a swap file planted by another user). After a failure
// the databank holds what it held before.
platform::Outcome TrySetEntry(platform::Environment& env, std::string_view name, std::string_view key, std::string_view value);
platform::Outcome TryRemoveEntry(platform::Environment& env, std::string_view name, std::string_view key);
platform::Outcome TryAppendSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value);
platform::Outcome TrySimpleAddSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value, int number);
platform::Outcome TryRemoveSerialValue(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value);
platform::Outcome TryRemoveAllSerials(platform::Environment& env, std::string_view name, std::string_view base);
platform::Outcome TryStampDatabank(platform::Environment& env, std::string_view name);
// Done when nothing is left at the databank's path (also when nothing was there).
platform::Outcome TryDeleteDatabank(platform::Environment& env, std::string_view name);

// The forms a program with a window uses, which never wait (the operations above wait
// until the lock is free or a peer's rewrite is over, sleeping between looks). Where
// the others would wait, these do nothing more and say "not yet"; the caller keeps
// the object and finishes the operation at a later step, with the same log lines and
// file operations in the same order.
//
// A set: each Step() goes as far as it can without waiting; true once the set is
// finished (Outcome() tells whether it was made), false while another program holds
// the lock (the wait's since-when and what it told are kept for the next step).
class PendingSet {
 public:
  PendingSet(platform::Environment& env, std::string_view name, std::string_view key, std::string_view value);
  ~PendingSet();
  PendingSet(PendingSet&&) noexcept;
  PendingSet& operator=(PendingSet&&) noexcept;

  bool Step();
  const platform::Outcome& Outcome() const;
  const std::string& Name() const;
  const std::string& Key() const;
  const std::string& Value() const;

 private:
  struct Steps;
  std::unique_ptr<Steps> steps_;
};

// Since when reads through one wait have found a peer rewriting the databank; a read
// goes on waiting for at most the grace, as the blocking read does.
struct ReadWait {
  std::optional<std::chrono::steady_clock::time_point> since;
};
// Query as a step: false ("not yet") while a peer rewrites the databank, and nothing is
// logged; otherwise true, with the value in value. An entry found with an empty value
// is removed when the lock is free at once; otherwise a later query removes it.
bool QueryStep(platform::Environment& env, std::string_view name, std::string_view key, ReadWait& wait,
               std::string& value);

// Why a key and value would be refused by SetEntry whatever the databank holds (a blank
// key, a key with "=", a line break); empty when they may be written.
std::string RefusedInput(std::string_view key, std::string_view value);

// Whether the databank can be read: done when it is missing (it reads as empty) or a
// regular file that opens; otherwise why not (no such drive, a folder in its place, no
// permission). The readers themselves tell no failure.
platform::Outcome Readable(platform::Environment& env, std::string_view name);

// Every later wait for a lock gives up after this many seconds (0: takes a free lock but
// never waits; below 0: waits without end), as a program that is closing must.
void LimitLockWaits(platform::Environment& env, double seconds);

// The grace after which a swap file that no live program holds counts as left by a
// stopped writer, on a local file system: KORVAN_STALE_SECONDS, else 10.
double StaleGraceSeconds();

// The swap files in a folder (a program path; the temp folder when empty), and the swaps
// kept aside there, for a person who wants to know who holds what.
struct SwapFile {
  std::string path;    // program path
  double ageSeconds;   // since its status last changed
  bool held;           // a live program holds it (its flock; on a share, its lease)
  bool kept;           // set aside by xeb recover, for a person to look at
  bool left;           // a peer's swap that no one holds: writers wait for a person
};
std::vector<SwapFile> ListSwapFiles(platform::Environment& env, std::string_view folder);

// What a person does about a swap that another program left (it never happens alone):
// Show only describes the swap and the databank (lines, size, age); RestoreSwap sets the
// databank aside under a kept name and moves the swap back; KeepDatabank sets the swap
// aside under a kept name. shown receives the description and what was kept. Stale
// markers of ours go with either choice. Fails while a live program holds the swap.
enum class SwapChoice { Show, RestoreSwap, KeepDatabank };
platform::Outcome RecoverSwap(platform::Environment& env, std::string_view name, SwapChoice choice, std::string& shown);

// Why writers wait now, for the status line: the swap another program left, since
// when, and the command that settles it; empty while nothing blocks them.
std::string BlockedBy(const platform::Environment& env);

}  // namespace Data
