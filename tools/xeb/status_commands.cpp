// status_commands.cpp - xeb commands of module Status.
#include "commands.h"

namespace xeb {

std::vector<Command> StatusCommands() { return {}; }

}  // namespace xeb
