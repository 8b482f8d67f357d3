// commands.h - the command table of xeb.
//
// Each module's commands live in a file of their own and are gathered by xeb.cpp.
// Arguments are texts passed on exactly as given; results go to standard output
// followed by a newline.
#pragma once

#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/outcome.h"

namespace xeb {

struct Command {
  std::string name;
  std::string arguments;  // for the usage line, e.g. "NAME KEY VALUE"
  int minArguments;
  int maxArguments;
  // Runs the command; returns the exit status (see Report).
  int (*run)(platform::Environment& env, const std::vector<std::string>& arguments);
};

// Writes a result exactly as it is, followed by a newline; returns 0.
int Print(const std::string& text);

// The exit status of an operation's outcome: 0 when done; otherwise the reason goes to
// standard error as one line, and 1, or 128 + the signal's number when a signal asked
// xeb to stop before the operation was done (a shell tells the two apart).
int Report(const platform::Outcome& outcome);

// The argument, or for "-" the whole of standard input (a body or a value too large for
// the command line); the line end that closes the input, as a shell or an editor leaves
// it, is not part of it.
std::string ArgumentOrInput(const std::string& argument);

// The readers tell no failure of their own: a databank that cannot be read, or that is
// not trusted (another user's file or a link in a shared folder), would read as empty.
// Its status, 0 or Report's, is found before it is read; a missing one reads as empty.
int Unreadable(platform::Environment& env, const std::string& name);

// A recovery's words: a name and at most one of the choices, in any order. The index of
// the choice given (0 for none, 1 for the first), or -1 after a usage line (exit 2).
int NameAndChoice(const std::vector<std::string>& words, const std::string& usage,
                  const std::vector<std::string>& choices, std::string& name);

std::vector<Command> DataCommands();
std::vector<Command> FileCommands();
std::vector<Command> StatusCommands();
// run-list: an objectives list run without a window (run_list_command.cpp).
std::vector<Command> RunListCommands();

// Runs the commands read from standard input, one a line (see batch_command.cpp).
int RunBatch(platform::Environment& env, const std::vector<Command>& commands);

}  // namespace xeb
