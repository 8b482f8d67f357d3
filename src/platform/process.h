// process.h - starting other programs.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Starts the program file a program path names, as a new detached process: its own
// session, standard input, output and error on /dev/null, no shell and no splitting of
// the text, so nothing in it can become a second command. A path ending in ".EXE" (any
// case) whose file is missing starts the same path without that extension. The process
// is never left as a zombie. The window-state code is handed on in KORVAN_WINDOW_STATE.
// Not done when nothing could be started. A program file is started only when it is owned
// by this user or by root and no one else may write to it (see RefusedProgram).
// A Windows executable (a file that begins with "MZ") is started by Wine instead:
// $KORVAN_WINE, else wine found on PATH, with the file's host path as its one argument,
// WINEPREFIX set to the prefix, XEB to the temp folder as a program path (so that both
// sides derive the same swap paths) and WINEDEBUG to -all unless it is set.
struct Started {
  bool done = false;
  std::string failure;       // why nothing was started, in a few words for a person
  bool wineMissing = false;  // the file is a Windows program and no Wine was found
  explicit operator bool() const { return done; }
};
Started StartProgram(std::string_view programPath, int windowState);
// Why the program file that a program path names may not be started, as one line such
// as "owned by another user (uid 65534)" or "writable by others"; empty when it may be
// started or when there is no such file. A file that others can change could run
// anything under this user's rights. A file writable by its group is trusted when that
// group has no member but the file's owner (a user's private group).
std::string RefusedProgram(std::string_view programPath);

}  // namespace platform
