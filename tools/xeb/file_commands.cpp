// file_commands.cpp - xeb commands of module File.
#include "commands.h"

namespace xeb {

std::vector<Command> FileCommands() { return {}; }

}  // namespace xeb
