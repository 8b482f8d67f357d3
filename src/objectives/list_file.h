// list_file.h - the objectives file on disk: reading it, where an edited list may be
// written, and where an edit goes that cannot be written where it belongs.
//
// The file is plain text, one row a line, every line (the last one too) ended by CR LF.
// Reading takes CR LF, a lone CR or LF, and a last line without a break.
//
// What this promises the window: a read never blocks and never grows without bound (only
// an ordinary file of at most kLargestList bytes is read); a save never replaces a file
// the list was not loaded from or saved to, and is whole: the list goes to a new file
// that is renamed over the old one, so a save that fails (a full disk, an I/O error)
// leaves the old list as it was and says why; an edit that cannot be saved is written
// under a free "<name>.unsaved" name in the program folder, else the temp folder, else
// the host's state folder, and never over anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace objectives {

inline constexpr std::int64_t kLargestList = 16 * 1024 * 1024;

enum class ReadOutcome {
  Read,        // the rows are the file's lines
  Missing,     // no file there: an empty list
  Unreadable,  // a file that cannot be opened or read
  NotAFile,    // a folder, a FIFO, a device ...: never opened for reading
  TooLarge,    // larger than kLargestList
};

struct ListRead {
  std::vector<std::string> rows;
  ReadOutcome outcome = ReadOutcome::Missing;
};

ListRead ReadObjectivesFile(const std::string& programPath);

// Why a read gave no list, in words for the status line ("" for Read and Missing).
std::string ReadFailure(ReadOutcome outcome);

// The rows as the file holds them.
std::string ListText(const std::vector<std::string>& rows);

// The list may be written at path: nothing is there yet, or it is the file the list was
// last loaded from or saved to (listFile, a host path; empty when there is none).
bool MaySaveAt(const std::string& path, const std::string& listFile);

// Writes the rows to path when they may go there; on success listFile becomes the
// file's host path. Empty on success, else why not ("no such folder", "another file is
// there", "cannot write it: no space left on device").
std::string WriteObjectivesTo(const std::string& path, const std::vector<std::string>& rows, std::string& listFile);

// Why WriteObjectivesTo would fail at path, found without writing; empty when it would
// not be refused.
std::string SaveProblem(const std::string& path, const std::string& listFile);

// As WriteObjectivesTo, for a place the user chose: an ordinary file there is replaced.
std::string WriteObjectivesAs(const std::string& path, const std::vector<std::string>& rows, std::string& listFile);

// Where an edit that cannot be saved where it belongs is kept, in this order: the
// program folder, the temp folder, and the host's state folder for Korvan
// ($XDG_STATE_HOME/korvan, else ~/.local/state/korvan), as program paths.
std::vector<std::string> KeepFolders();

// Writes the rows, as an edit of the list at path, into the first of KeepFolders() that
// takes them, under the first free name of "<name>.unsaved", "<name>.unsaved2" ...
// (name: the file name of path). Never over anything. The program path written, or
// empty when no place took it.
std::string KeepEdit(const std::string& path, const std::vector<std::string>& rows);

// A list kept by KeepEdit, found again: its program path and when it was written.
struct KeptList {
  std::string path;
  long long modified = 0;  // nanoseconds since the epoch
};
// The newest kept list in KeepFolders(); an empty path when there is none.
KeptList NewestKeptList();

}  // namespace objectives
