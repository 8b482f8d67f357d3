// data.h - module Data: databanks, the key=value files that the programs of the family
// share, and the swap-file lock under which each of them rewrites one.
//
// The lock, as every program of the family keeps it for one databank:
//   1. The swap path is derived from the databank's canonical name: the temp folder,
//      "\DSP.", the folder word, ".", the file word and ".TMP". Two spellings of one file
//      ("C:\a\.\b", "C:\a\\b\") derive the same path.
//   2. While a file exists at the swap path, every writer waits, handling events.
//   3. A writer takes the lock by writing a whole copy of the databank under a name of
//      its own in the temp folder and linking it in at the swap path, which fails when the
//      swap path exists: back to step 2. The copy is never a hard link of the databank, so
//      a peer built for another host, which moves the databank to the swap path, finds the
//      swap taken and waits. Such a peer's own rewrite leaves the databank missing or half
//      written until it ends, and we wait for its swap alike.
//   4. The writer holds an exclusive flock() on the swap file while the lock is ours,
//      checks that the swap path still names its copy and the databank the file it
//      copied (a peer's late move takes the lock from us: the change is made again), and
//      writes the new databank to a new file in the databank's folder.
//   5. It renames the new file over the databank, then deletes the swap file: the lock is
//      free. Any failure before the rename deletes the new file and the swap file and
//      leaves the databank as it was; the caller is told why (the Try forms).
// So a reader always finds the databank whole, old or new. Where a peer has moved it
// away, the reader reads the peer's swap file, which holds the last whole databank.
// A swap file that no live program of ours holds (no flock) and that has not changed for
// a grace (KORVAN_STALE_SECONDS, 10 s; on a network file system the age alone decides,
// after 60 s) was left by a writer that stopped: the next writer moves it back over the
// databank and logs that it did. At most the stopped writer's own change is undone.
// In a folder others may write to, a swap file of another user or a link is never
// trusted: the writer stops with a reason instead of waiting for it.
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

// The swap files in a folder (a program path; the temp folder when empty), for a person
// who wants to know who holds what.
struct SwapFile {
  std::string path;    // program path
  double ageSeconds;   // since its status last changed
  bool held;           // a live program of ours holds it
};
std::vector<SwapFile> ListSwapFiles(std::string_view folder);

// Recovers the databank's swap file at once if no live program of ours holds it, by the
// rule of the stale swap; done when there was nothing to recover.
platform::Outcome RecoverSwap(std::string_view name);

// TempDir and RunPath empty again, as at program start.
void ResetStateForTests();

}  // namespace Data
