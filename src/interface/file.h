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
// Taking the top entry. DeleteTopEntry moves the file to a swap file in the temp folder,
// InterfaceTempDir "\DOD." name "." counter "." random ".TMP" (counter from 1 and a
// random number from 0 to 4095, both upper-case hexadecimal), creates the file anew and
// copies back everything from the second separator line on, then deletes the swap file.
// The move refuses an existing target. When the new file cannot be created or filled,
// the swap file goes back to the path instead of being deleted, so no entry is lost.
//
// Writers and readers in several programs at once. Every entry is appended with one
// write(), so entries of different writers never interleave. On this host a program
// that opened the file just before it was moved would append to the swap file and lose
// its entry, so the programs of this project also hold an advisory lock
// (platform/advisory_lock.h): WriteEntry locks its open file and checks that it still is
// the file at the path, else opens the path again; DeleteTopEntry locks the file before
// it moves it and keeps the lock until the copy is back, and locks the new file while it
// fills it; ReadTopEntry holds a shared lock while it reads, so it sees whole entries.
// Programs that take no lock still work as before, with the old window.
#pragma once

#include <string>
#include <string_view>

namespace File {

void InitInterfaceFiles();
const std::string& InterfaceTempDir();

std::string InterfacePath(std::string_view path);
void WriteEntry(std::string_view path, std::string_view text);
std::string ReadTopEntry(std::string_view path);
void DeleteTopEntry(std::string_view path);
std::string AllocateInterfaceSwap(std::string_view path);

std::string AddSource(std::string_view source, std::string_view body);
struct SourceAndBody {
  std::string source;
  std::string body;
};
SourceAndBody SplitSource(std::string_view text);
std::string StripLineBreaks(std::string_view text);

// InterfaceTempDir empty again and the swap counter's generator unseeded, as at start.
void ResetStateForTests();

}  // namespace File
