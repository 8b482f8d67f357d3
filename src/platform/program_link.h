// program_link.h - the program file at the registered path, when the program folder is
// not the executable's own.
//
// A program registers "<program folder>\<name>.EXE" (the .EXE falls back to the file
// without it). With KORVAN_HOME, and for an installed program (whose program folder is
// C:\korvan of the user's prefix), the program folder is another folder than the
// executable's, so that path would name nothing and a peer could not start the program:
// a symbolic link named after the executable, in the program folder, points at the
// running executable instead.
#pragma once

#include <string>

#include "platform/environment.h"

namespace platform {

// Places (or renews) the link; a regular file of that name is left alone. False, with
// the reason, when the link cannot be placed; true when none is needed.
bool PlaceProgramLink(const Environment& env, std::string& reason);

}  // namespace platform
