// process.h - running the programs under test as real processes: to their end with
// their output at hand, or started and waited for later; writers in the background that
// tell how they failed; and waiting for a state.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct Result {
  int status = -1;     // exit status; -1 when the program did not run or did not exit normally
  std::string output;  // standard output
  std::string error;   // standard error
};

// Runs the program to its end with the arguments, feeding input on standard input.
Result Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& input = "");

// Starts the program and returns its process id (-1 when it cannot run). Its standard
// streams are /dev/null, so that nothing of the test runner's pipes stays with it.
pid_t Start(const std::string& program, const std::vector<std::string>& arguments);
pid_t StartShell(const std::string& script);
// Start with standard error appended to the file at errorPath.
pid_t Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& errorPath);

// Waits for a started process; its exit status, or -1.
int Wait(pid_t pid);

// True once the started process has ended (it is reaped then); status holds its exit status.
bool HasEnded(pid_t pid, int& status);

// The process sleeps in a wait for time or events (nanosleep, poll, select, epoll), as
// a program does between the checks of a wait; read from /proc/PID/syscall (x86-64
// numbers). Not while it starts, reads or writes.
bool SleepsInAWait(pid_t pid);

// Waits for a started process for at most the seconds; a process that has not ended
// by then is killed, and the result is -1.
int Finish(pid_t pid, double seconds = 300);

// Checks the state until it holds (true) or the seconds have passed (false).
bool WaitUntil(const std::function<bool()>& state, double seconds = 10);

// Checks the state until it holds while the started process runs: "" then. Otherwise
// what came instead, for the test's message: the process ended first (how, and then it
// is reaped), or the seconds passed with the process still running.
std::string WaitWhileRunning(pid_t pid, const std::function<bool()>& state, double seconds = 60);

// One of several writers that a test runs in the background: a failure tells which
// writer, its command, how it ended and what it wrote to standard error. Killed when the
// test ends with it still running.
class Writer {
 public:
  Writer(std::string name, const std::string& program, const std::vector<std::string>& arguments);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // True once the writer has ended (it is reaped then).
  bool HasEnded();
  // Waits for the end, at most the seconds (then it is killed); Failure() then.
  std::string Finish(double seconds = 300);
  // "" when it ended with exit status 0; otherwise what became of it, for the message.
  std::string Failure() const;

 private:
  std::string name_;
  std::string command_;
  std::string errorPath_;
  pid_t pid_ = -1;
  bool ended_ = false;
  bool killed_ = false;  // by Finish, after its seconds
  int raw_ = 0;
};

// A writer that runs the shell script, as /bin/sh -c.
std::unique_ptr<Writer> ShellWriter(std::string name, const std::string& script);

// What a writer's shell loop puts after each step that may fail: the step (by $i) and
// its exit status go to standard error, and the writer ends with exit status 1.
inline constexpr const char* kStepFailed = " || { echo \"step $i: exit status $?\" >&2; exit 1; }";

}  // namespace testing_support
