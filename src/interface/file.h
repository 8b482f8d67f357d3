// file.h - module File: interface files, the entry queues that the programs of the
// family hand work through. (Its log writers live in log/logs.h.)
//
// Format. An interface file is lines ended by CR LF. A line whose first three characters
// are "---" is a separator. WriteEntry appends an entry: the header line
// "--- Entry by DOD Default on " and the time stamp, then the entry's text (which may
// hold CR LF itself), then CR LF. The top entry is every line in front of the file's
// second separator line; readers return it without its separator lines. An entry text
// built by AddSource begins with the line "SET SOURCE = " and the source.
//
// Writing. WriteEntry opens the file for appending (created when missing), takes an
// exclusive flock() on what it opened, and checks that the path still names that file;
// when a consumer has replaced it meanwhile, it opens the path again. Header and text go
// out in one write(); a write that stops short (full disk, I/O error) is cut back with
// ftruncate() to the length found under the lock, so an entry is in the file whole or
// not at all. Only regular files are written; a FIFO or device is refused at once.
//
// Taking the top entry. DeleteTopEntry takes the same exclusive flock() on the file and
// writes everything from the second separator line on into its swap file: a file made
// unnamed in the temp folder, linked in under a free swap name only once it is complete,
// InterfaceTempDir "\DOD." name "." counter "." random ".TMP" (upper-case hexadecimal;
// a random number from 0 to 4095). The family counts from 1 in the counter word; ours is
// always 0, a name no peer makes, so that a swap of ours is known as ours after a crash.
// The swap is renamed over the interface file before the lock is let go. Writers
// waiting for the lock then find a new file at the path and append to it, after
// everything that was queued before them: each writer's entries keep their order. When
// the temp folder lies on another file system, where no rename could put the swap in
// place, the rest is written to a new file beside the interface file instead and
// renamed over it under the same lock; nothing is made in the temp folder then.
//
// What a crash leaves. The interface file is only ever replaced whole by rename(), so a
// consumer killed at any instant leaves it as it was (its top entry is read again) or
// with the top entry gone; no entry is lost or doubled. A swap of ours can stay behind
// only between its naming and its rename, when the file still holds every entry: the
// next consumer deletes it (locally as soon as no process holds its flock, on a share
// once it is older than the grace, KORVAN_STALE_SECONDS), or moves it back where the
// file has gone missing. A new file that a consumer left beside the interface file is
// removed once its process no longer runs. A peer's stale swap is never moved, deleted or
// set aside by a consumer: it leaves it and tells of it (TryDeleteTopEntries' notice, and
// the log), and a person decides (RecoverSwap). In a folder that others may write to,
// links and other users' files are left alone.
//
// ReadTopEntry holds a shared flock() while it reads the file it locked, so it sees whole
// entries. Peers that take no lock still work as before, with the old window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/outcome.h"

namespace File {

void InitInterfaceFiles(platform::Environment& env);
const std::string& InterfaceTempDir(const platform::Environment& env);

std::string InterfacePath(platform::Environment& env, std::string_view path);
void WriteEntry(platform::Environment& env, std::string_view path, std::string_view text);
std::string ReadTopEntry(platform::Environment& env, std::string_view path);
void DeleteTopEntry(platform::Environment& env, std::string_view path);
std::string AllocateInterfaceSwap(platform::Environment& env, std::string_view path);

// The inner forms, which say whether the file was changed and why not. A blank text or
// path is done without writing anything.
platform::Outcome TryWriteEntry(platform::Environment& env, std::string_view path, std::string_view text);
// TryWriteEntry for a caller that must never block (the window's): when another process
// holds the file's lock, or a lease on it that an open for writing would wait for (a file
// server's), nothing is written or logged, busy is set, and the caller tries again later.
// TryWriteEntry takes the same steps and waits at each instead.
// A caller that tries again and again after a failure logs the failure itself
// (logFailure false), so that the log does not gain a line at every try.
platform::Outcome TryWriteEntryUnlessLocked(platform::Environment& env, std::string_view path, std::string_view text, bool& busy,
                                           bool logFailure = true);
// Done with a notice when a peer's stale swap of the file was found and left alone.
platform::Outcome TryDeleteTopEntries(platform::Environment& env, std::string_view path, int count);
// Removes the count entries at the top in one rewrite (all there are when fewer).
void DeleteTopEntries(platform::Environment& env, std::string_view path, int count);
// Every complete entry at the top, in order, each as ReadTopEntry would return it; a
// last entry without its closing line break is not complete yet. Reading stops after
// the entry that brings the texts gathered to byteLimit bytes.
std::vector<std::string> ReadTopEntries(platform::Environment& env, std::string_view path,
                                        std::size_t byteLimit = static_cast<std::size_t>(-1));

// What a person does about a swap that another program's consumer left (never done
// alone). The family's consumer moves the file to its swap, takes the top entry, and
// copies the rest back to a new file at the path, where writers may have added entries
// meanwhile; stopped at any point, its swap holds the whole queue as it was, the top
// entry it had taken included. Show describes each swap of the file and the file
// (entries, size, age), and how many of the swap's entries after its top one the file
// holds in their order (copied back), one cut short there, and how many it lacks.
// RequeueMissing puts the lacking ones back in the file, in their order, right after the
// last of them found there (at the top when none is), in place of a copy cut short, and
// then sets the swap aside under a kept name: the taken top entry and a last entry cut
// short at its end are never queued again, they stay in the kept swap. KeepFile only sets
// the swap aside. Both change nothing while a running program holds the swap or while
// more than one swap of another program is there; RequeueMissing nothing either until
// the swap has not changed for the grace (its consumer may still be copying). shown
// receives the description and what was done.
enum class SwapChoice { Show, RequeueMissing, KeepFile };
platform::Outcome RecoverSwap(platform::Environment& env, std::string_view path, SwapChoice choice, std::string& shown);

std::string AddSource(std::string_view source, std::string_view body);
struct SourceAndBody {
  std::string source;
  std::string body;
};
SourceAndBody SplitSource(std::string_view text);
std::string StripLineBreaks(std::string_view text);

}  // namespace File
