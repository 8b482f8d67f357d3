// program_folders.h - browsing folders by program path, for the window's folder and file
// choosers: the folder a path names, the levels from a drive's root down to it, and the
// subfolders and files of a folder in the order a person reads them. Every path rule
// ("..", "/" or "\", letter case) is the resolver's in paths.h; nothing here adds one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a drive is shown as beside its letter: the name of its root folder on the host
// ("drive_c"), or "/" for the host's root. Empty when there is no such drive.
std::string DriveRootName(char letter);

// The existing folder that a program path with a drive names, spelled as
// ListedProgramPath spells it (a root ends with "\", no other folder does). Empty when the
// path has no drive, the drive does not exist, or no folder is there.
std::string ExistingProgramFolder(std::string_view programPath);

// One level of a folder's path: the folder and its own name (the root's name is "C:\").
struct FolderLevel {
  std::string path;
  std::string name;
};
// The levels from the drive's root down to the folder itself, of a folder as
// ExistingProgramFolder gives it.
std::vector<FolderLevel> FolderLevels(std::string_view folder);

// A name in a folder: the two joined by one "\" (none added after a root's "\").
std::string PathInFolder(std::string_view folder, std::string_view name);

// A name matches a pattern of "*" and "?" wildcards, without regard to case.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// The names of a folder's subfolders, and of its files that match a pattern, sorted
// without regard to case; hidden entries (names that begin with ".") are left out, as the
// host's own file dialogs do. None when the folder cannot be read.
std::vector<std::string> Subfolders(std::string_view folder);
std::vector<std::string> MatchingFiles(std::string_view folder, std::string_view pattern);

}  // namespace platform
