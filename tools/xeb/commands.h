// commands.h - the command table of xeb.
//
// Each module's commands live in a file of their own and are gathered by xeb.cpp.
// Arguments are texts passed on exactly as given; results go to standard output
// followed by a newline.
#pragma once

#include <string>
#include <vector>

#include "platform/outcome.h"

namespace xeb {

struct Command {
  std::string name;
  std::string arguments;  // for the usage line, e.g. "NAME KEY VALUE"
  int minArguments;
  int maxArguments;
  // Runs the command; returns the exit status (see Report).
  int (*run)(const std::vector<std::string>& arguments);
};

// Writes a result exactly as it is, followed by a newline; returns 0.
int Print(const std::string& text);

// The exit status of an operation's outcome: 0 when done; otherwise the reason goes to
// standard error as one line, and 1, or 128 + the signal's number when a signal asked
// xeb to stop before the operation was done (a shell tells the two apart).
int Report(const platform::Outcome& outcome);

std::vector<Command> DataCommands();
std::vector<Command> FileCommands();
std::vector<Command> StatusCommands();
// run-list: an objectives list run without a window (run_list_command.cpp).
std::vector<Command> RunListCommands();

// Runs the commands read from standard input, one a line (see batch_command.cpp).
int RunBatch(const std::vector<Command>& commands);

}  // namespace xeb
