// data_commands.cpp - xeb commands of module Data.
#include "commands.h"

namespace xeb {

std::vector<Command> DataCommands() { return {}; }

}  // namespace xeb
