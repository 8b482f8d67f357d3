// paths.h - program paths and the host folders they live in.
//
// The system speaks in program paths: "C:\dir\file", the drive prefix being the first two
// characters and "\" the separator. On this host the drives are the entries of
// <prefix>/dosdevices/, each a symbolic link named by a lower-case letter and a colon
// ("c:", "z:") that points at the drive's root folder; <prefix> is $KORVAN_PREFIX, else
// $HOME/.korvan. When dosdevices does not exist, the first use creates <prefix>/drive_c
// with the links c: -> ../drive_c and z: -> /. Adding a drive is adding a link.
//
// Program path -> host path: the drive letter (either case) picks the link, "\" becomes
// "/", and each component that does not exist under its exact name is looked up without
// regard to case in its folder; a name found neither way stays as written, so that a file
// can be created under it. A path without a drive is taken from the current folder, and
// no ".." climbs above a drive's root folder.
// Host path -> program path: the drive whose root is the longest leading part of the
// path, letters shown upper-case; z: (the host root) catches everything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The prefix folder, as a host path without a trailing "/".
std::string PrefixFolder();

// Creates dosdevices with the default drives when it is missing.
void EnsureDrives();

// The drive letters available, upper-case, in order.
std::vector<char> DriveLetters();

// Host path of a drive's root folder (letter in either case); empty when there is no such drive.
std::string DriveRoot(char letter);

std::string HostPath(std::string_view programPath);

// The host path under the names exactly as written, without looking for other cases:
// the file to try first, before HostPath does the lookup.
std::string DirectHostPath(std::string_view programPath);
std::string ProgramPath(std::string_view hostPath);

// The folder of the running executable as a program path, without a trailing "\";
// the environment variable KORVAN_HOME (a host folder) replaces it. An installed
// program (one in the folder the build installs programs to, or in a folder the user
// cannot write to) uses C:\korvan of the prefix instead, and makes it when missing.
std::string ProgramFolder();

// Value of an environment variable; empty when unset.
std::string EnvironmentValue(const char* name);

// "XEB", else "TEMP", else "TMP", else the program folder. A value that begins with
// "/" is a host path and becomes a program path; any other value is taken unchanged.
std::string TempFolder();
// The same with the given program folder as the last choice.
std::string TempFolder(std::string_view programFolder);

// The FileLoc registry of the family, the databank that maps logical names to paths.
inline constexpr std::string_view kFileLocPath = "C:\\FileLoc";

// The family's rule for a name that is not a whole program path: a name without ":"
// lies in the program folder (when one is given), and a path that then begins with "\"
// lies in the temp folder. Nothing else is changed: the result may still be relative.
std::string PlacedProgramName(std::string_view name, std::string_view programFolder, std::string_view tempFolder);

// The process's current folder as a program path.
std::string CurrentFolder();

// The drive prefix of a program path: its first two characters, upper-cased.
std::string DrivePrefix(std::string_view programPath);

// One spelling for one file, from its text alone: "/" counts as "\\", "\\.\\" and doubled
// "\\" are dropped, and ".." takes away the word before it. At a drive's root (or the root
// of a path that begins with "\\") ".." stays at the root, as the host's "/.." does; at
// the start of a relative path it stays, naming the parent of wherever the path is taken
// from. The drive letter is upper-case, and there is no trailing "\\" except on a drive's
// root ("C:\\"). The words keep their case: ListedProgramPath spells them as listed.
std::string CanonicalProgramPath(std::string_view programPath);

// A ".." of the path would climb above its drive's root (or above the start of a
// relative path): such a path names no file that its writer may have meant.
bool ClimbsAboveRoot(std::string_view programPath);

// The canonical path with a drive (a relative path taken from the current folder) and
// every word that names an existing file or folder spelled as its folder lists it, found
// without regard to case. Every spelling and letter case of one file gives one text.
std::string ListedProgramPath(std::string_view programPath);

// What a person typed as a program path ("c:/Work2/wait.lst", " C:\\work2\\wait.lst"):
// spaces around it dropped, a drive letter in either case, ":", then "\\" or "/" as the
// separator. Spelled as ListedProgramPath spells it; empty when the text names no drive.
std::string TypedProgramPath(std::string_view typed);

// The program path of a file's real place: symbolic links followed, then put back under
// the first drive, in letter order, whose root holds it, every word spelled as the file
// system spells it. One file under any of its names (letter case, "/", ".", "..", a
// link, another drive) gives one text. Empty when the host path names nothing.
std::string RealProgramPath(const std::string& hostPath);

// The program paths of the files in a program path's folder whose names equal its last
// word without regard to case, the exact name among them: the files that Wine or Samba
// would open under that name.
std::vector<std::string> NamedAnyCase(std::string_view programPath);

// The host path of a file whose own name is exact (a swap name that every program of
// the family derives alike) in a folder that is found without regard to case.
std::string HostPathOfNamedFile(std::string_view programPath);

}  // namespace platform
