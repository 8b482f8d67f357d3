// data.h - module Data: databanks, the key=value files that the programs of the family
// share, and the swap-file lock under which each of them rewrites one.
//
// The lock, as every program of the family keeps it for one databank:
//   1. The swap path is derived from the databank's canonical name: the temp folder,
//      "\DSP.", the folder word, ".", the file word and ".TMP". Different files may share
//      one swap name; nothing relies on a swap naming one databank.
//   2. While a file exists at the swap path, every writer waits. Waiting only looks at
//      the swap path (a stat between blocking waits for events); it makes and copies
//      nothing.
//   3. Ours is a marker that holds no databank content: made unnamed, flocked, and only
//      then linked in at the swap path, which fails when anything is there. Peers built
//      for Windows take the lock by moving the databank to the swap path; they find it
//      taken and wait, and we wait for theirs.
//   4. The holder reads the databank, writes the new one to a new file in the folder of
//      the file (the file a symbolic link names), keeps its marker fresh, and right
//      before renaming the new file over the old checks its lease (below). Then it
//      deletes the marker. Any failure before the rename leaves the databank as it was;
//      the caller is told why (the Try forms).
// So a reader always finds the databank whole, old or new. Only a key not found there is
// looked for in a peer's swap, which holds the previous databank while the peer writes.
//
// A stale swap (no flock held and unchanged for the grace, KORVAN_STALE_SECONDS, 10 s)
// was left by a writer that stopped. Recovery never writes one file over another: our
// marker is deleted, a peer's swap is moved back while the databank is missing and kept
// aside as "<swap>.kept-<date>-<time>" while it exists, each with its log line. In a
// folder others may write to, a swap or databank that is a link or another user's file
// is never trusted.
//
// Network file systems (sshfs, NFS, SMB, told by statfs and the mount table): flock() is
// not seen by other clients, so a swap is stale by its age alone, after 60 s; a live
// holder touches its marker every quarter of the grace, and commits only while its last
// touch is younger than half the grace and the swap path, read afresh through a new open
// (no cached status), still holds its marker's token: a writer stopped past the grace
// loses its lock and makes its change again instead of undoing the others'. There link()
// and O_EXCL may answer EPERM for a file another client made, rename flags give EINVAL
// and a deleted file may stay visible for a while: such failures send a writer back to
// waiting instead of ending its set. Attributes must not be cached (see the README).
//
// No databank content stays in memory: every operation opens, reads or writes and
// closes its files before it returns. The operations report no failure to their callers;
// the Try forms beneath them tell whether the change was made, and why not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.h"

namespace Data {

void InitDatabank();
const std::string& TempDir();
const std::string& RunPath();

std::string DatabankPath(std::string_view name);
std::string AllocateSwap(std::string_view name);

void SetEntry(std::string_view name, std::string_view key, std::string_view value);
std::string Query(std::string_view name, std::string_view key);
void RemoveEntry(std::string_view name, std::string_view key);

int NextSerial(std::string_view name, std::string_view base);
void AppendSerial(std::string_view name, std::string_view base, std::string_view value);
void SimpleAddSerial(std::string_view name, std::string_view base, std::string_view value, int number);
std::string FindSerial(std::string_view name, std::string_view base, std::string_view value);
int FindSerialNumber(std::string_view name, std::string_view base, std::string_view value);
void RemoveSerialValue(std::string_view name, std::string_view base, std::string_view value);
void RemoveAllSerials(std::string_view name, std::string_view base);
std::string FindEntry(std::string_view name, std::string_view text);

struct KeyValue {
  std::string key;
  std::string value;
};
KeyValue QueryByLineNumber(std::string_view name, int line);
int CountLines(std::string_view name);
void StampDatabank(std::string_view name);
void DeleteDatabank(std::string_view name);
std::string FreeNumberedPath(std::string_view folder);

// The inner forms of the operations that change a databank: done, or why not (a refused
// key or value, a file that is not a regular file, a missing drive or folder, a full
// disk, a signal while waiting, a swap file planted by another user). After a failure
// the databank holds what it held before.
platform::Outcome TrySetEntry(std::string_view name, std::string_view key, std::string_view value);
platform::Outcome TryRemoveEntry(std::string_view name, std::string_view key);
platform::Outcome TryAppendSerial(std::string_view name, std::string_view base, std::string_view value);
platform::Outcome TrySimpleAddSerial(std::string_view name, std::string_view base, std::string_view value, int number);
platform::Outcome TryRemoveSerialValue(std::string_view name, std::string_view base, std::string_view value);
platform::Outcome TryRemoveAllSerials(std::string_view name, std::string_view base);
platform::Outcome TryStampDatabank(std::string_view name);
// Done when nothing is left at the databank's path (also when nothing was there).
platform::Outcome TryDeleteDatabank(std::string_view name);

// Why a key and value would be refused by SetEntry whatever the databank holds (a blank
// key, a key with "=", a line break); empty when they may be written.
std::string RefusedInput(std::string_view key, std::string_view value);

// Whether the databank can be read: done when it is missing (it reads as empty) or a
// regular file that opens; otherwise why not (no such drive, a folder in its place, no
// permission). The readers themselves tell no failure.
platform::Outcome Readable(std::string_view name);

// Every later wait for a lock gives up after this many seconds (0: takes a free lock but
// never waits; below 0: waits without end), as a program that is closing must.
void LimitLockWaits(double seconds);

// The grace after which a swap file that no live program holds counts as left by a
// stopped writer, on a local file system: KORVAN_STALE_SECONDS, else 10.
double StaleGraceSeconds();

// The swap files in a folder (a program path; the temp folder when empty), and the swaps
// kept aside there, for a person who wants to know who holds what.
struct SwapFile {
  std::string path;    // program path
  double ageSeconds;   // since its status last changed
  bool held;           // a live program of ours holds it
  bool kept;           // a peer's stale swap set aside, for a person to look at
};
std::vector<SwapFile> ListSwapFiles(std::string_view folder);

// Recovers the databank's swap file at once if no live program of ours holds it, by the
// rule of the stale swap; done when there was nothing to recover.
platform::Outcome RecoverSwap(std::string_view name);

// TempDir and RunPath empty again, as at program start.
void ResetStateForTests();

}  // namespace Data
