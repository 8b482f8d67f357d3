// processes.h - running xeb and the stand-in as real processes from a test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace standin_test {

struct Result {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string output;
};

// Runs the program to its end with the arguments, feeding input on standard input.
Result Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& input = "");

// Starts the program and returns its process id; its output goes to /dev/null.
pid_t Start(const std::string& program, const std::vector<std::string>& arguments);

// Waits for a started process; its exit status, or -1.
int Wait(pid_t pid);

// True once the started process has ended (it is reaped then); status holds its exit status.
bool HasEnded(pid_t pid, int& status);

}  // namespace standin_test
