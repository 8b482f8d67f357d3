/*
 * Spawns programs under test with posix_spawn. Run drives a program to its end with piped standard
 * streams. Start and Writer put a program in the background with its streams on /dev/null or a
 * file. Waiting goes through waitpid, either blocking or polled by WaitUntil and WaitWhileRunning.
 * A child is reaped only once, so after HasEnded or a Writer's end, a Wait on the same pid yields
 * -1. Writer keeps the raw wait status and a temp file of standard error, so Failure can describe
 * the end later.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>
#include <utility>

// Spawned programs get this process's environment, so variables set with setenv before a spawn
// reach the child.
extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// words must be a non-const copy because argv needs char*. The pointers stay valid only while
// program and words live unchanged.
std::vector<char*> Arguments(const std::string& program, std::vector<std::string>& words) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// A child ended by a signal yields -1, the same as a failed wait.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Feeds the input and reads both outputs at once, so that a program that writes much
// to one stream while the other is not read never blocks.
void Exchange(int in, int out, int err, const std::string& input, Result& result) {
  std::size_t fed = 0;
  // With no input, closing the write end at once gives the child end-of-file on standard input.
  if (input.empty()) ::close(in), in = -1;
  while (out >= 0 || err >= 0 || in >= 0) {
    // poll ignores a negative fd, so closed streams simply drop out of the set.
    pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    // There is no timeout: the loop ends only when every stream has reached end-of-file or failed,
    // or when poll fails for a reason other than EINTR.
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in >= 0 && fds[0].revents != 0) {
      const ssize_t n = ::write(in, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      // A partial write resumes at fed in the next round. A failed write, such as EPIPE with
      // SIGPIPE ignored, closes the pipe, and so does the last byte.
      if (n <= 0 || fed == input.size()) ::close(in), in = -1;
    }
    for (auto [index, fd, text] : {std::tuple<int, int*, std::string*>{1, &out, &result.output},
                                   std::tuple<int, int*, std::string*>{2, &err, &result.error}}) {
      // revents also reports POLLHUP; read then returns 0 and the stream is closed.
      if (*fd < 0 || fds[index].revents == 0) continue;
      char buffer[65536];
      // On EINTR the stream stays open for the next round. End-of-file or any other error closes
      // it.
      const ssize_t n = ::read(*fd, buffer, sizeof buffer);
      if (n > 0) {
        text->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(*fd);
        *fd = -1;
      }
    }
  }
}

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& input) {
  std::vector<std::string> words = arguments;
  auto argv = Arguments(program, words);
  Result result;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child, while the dup2 copies onto 0, 1 and 2
  // lose the flag. If a pipe cannot be made, the Result keeps status -1.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  // Even when the spawn fails, the exchange below still runs. The child ends are already closed,
  // so the reads see end-of-file instead of blocking.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A program that ends before it has read its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  Exchange(in[1], out[0], err[0], input, result);
  // Status stays -1 when the spawn failed.
  if (spawned == 0) result.status = Wait(pid);
  return result;
}

pid_t Start(const std::string& program, const std::vector<std::string>& arguments) {
  // Standard error goes to /dev/null as well, through the three-argument overload.
  return Start(program, arguments, "/dev/null");
}

pid_t Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& errorPath) {
  std::vector<std::string> words = arguments;
  auto argv = Arguments(program, words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output go to /dev/null. Standard error is opened for appending, so several
  // runs can share one file.
  for (int fd = 0; fd < 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// The whole script is the one argument after -c, so the shell parses it.
pid_t StartShell(const std::string& script) { return Start("/bin/sh", {"-c", script}); }

int Wait(pid_t pid) {
  int status = 0;
  // Retries after a signal interrupts the wait. Any other failure, such as a pid already reaped,
  // gives -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitStatus(status);
}

bool HasEnded(pid_t pid, int& status) {
  int raw = 0;
  // waitpid returns 0 while the child runs and -1 on error. Both count as not ended, and status is
  // left as it was.
  if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
  status = ExitStatus(raw);
  return true;
}

bool SleepsInAWait(pid_t pid) {
  // The first field is the number of the syscall the process is blocked in. A running process
  // shows "running", which fails to parse and gives false, and so does a missing process.
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(syscall >> number)) return false;
  // Any other number gives false, a blocking read included.
  switch (number) {
    case 7:    // poll
    case 23:   // select
    case 35:   // nanosleep
    case 230:  // clock_nanosleep
    case 232:  // epoll_wait
    case 270:  // pselect6
    case 271:  // ppoll
    case 281:  // epoll_pwait
      return true;
    default:
      return false;
  }
}

int Finish(pid_t pid, double seconds) {
  int status = -1;
  // HasEnded is polled every 10 ms. On timeout the child is killed and then reaped, so no zombie
  // remains.
  if (WaitUntil([&] { return HasEnded(pid, status); }, seconds)) return status;
  ::kill(pid, SIGKILL);
  Wait(pid);
  return -1;
}

bool WaitUntil(const std::function<bool()>& state, double seconds) {
  // The state is checked before the deadline, so a state that is already true is reported even
  // with 0 seconds.
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (state()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string WaitWhileRunning(pid_t pid, const std::function<bool()>& state, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (state()) return "";
    int raw = 0;
    // Reaps the child if it has ended, so after an "ended first" answer the pid is gone.
    const pid_t ended = ::waitpid(pid, &raw, WNOHANG);
    // Looked at once more: the state may have come right before the end.
    if (ended == pid && state()) return "";
    if (ended == pid && WIFEXITED(raw)) return "process " + std::to_string(pid) + " ended first, exit status " +
                                               std::to_string(WEXITSTATUS(raw));
    if (ended == pid && WIFSIGNALED(raw)) return "process " + std::to_string(pid) + " was ended first by signal " +
                                                 std::to_string(WTERMSIG(raw));
    // A return of 0 means the child still runs. An error other than EINTR, such as ECHILD, ends
    // the wait.
    if (ended < 0 && errno != EINTR) return "process " + std::to_string(pid) + " is no child of this test";
    if (Clock::now() >= deadline) {
      // The seconds are truncated in the message: 2.5 prints as 2 s.
      return "not reached in " + std::to_string(static_cast<int>(seconds)) + " s; process " + std::to_string(pid) +
             " still runs";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Writer::Writer(std::string name, const std::string& program, const std::vector<std::string>& arguments)
    : name_(std::move(name)) {
  // mkstemp fills in XXXXXX in place. The empty file is kept for Start to append to; if it cannot
  // be made, /dev/null is used.
  char path[] = "/tmp/korvan-writer-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd >= 0) ::close(fd);
  errorPath_ = fd >= 0 ? path : "/dev/null";
  command_ = program;
  // command_ serves only the failure message: the program followed by each argument in single
  // quotes.
  for (const std::string& word : arguments) command_ += " '" + word + "'";
  pid_ = Start(program, arguments, errorPath_);
}

Writer::~Writer() {
  // Only a writer that has not been reaped is killed and waited for, so an already reaped pid is
  // never signalled.
  if (pid_ > 0 && !ended_ && ::kill(pid_, SIGKILL) == 0) Wait(pid_);
  if (errorPath_ != "/dev/null") ::unlink(errorPath_.c_str());
}

bool Writer::HasEnded() {
  // A writer that never started counts as ended, so Finish returns at once and Failure says "did
  // not start".
  if (ended_ || pid_ <= 0) return true;
  if (::waitpid(pid_, &raw_, WNOHANG) != pid_) return false;
  ended_ = true;
  return true;
}

std::string Writer::Finish(double seconds) {
  // On timeout the writer is killed and reaped with a blocking wait that is retried on EINTR.
  // killed_ makes Failure report the timeout rather than the signal.
  if (!WaitUntil([this] { return HasEnded(); }, seconds) && ::kill(pid_, SIGKILL) == 0) {
    killed_ = true;
    while (::waitpid(pid_, &raw_, 0) != pid_ && errno == EINTR) {
    }
    ended_ = true;
  }
  return Failure();
}

std::string Writer::Failure() const {
  std::string how;
  // The cases go in order: not started, not yet reaped, killed on timeout, then the wait status.
  if (pid_ <= 0) {
    how = "did not start";
  } else if (!ended_) {
    how = "still runs";
  } else if (killed_) {
    how = "had not ended in its time and was killed";
  } else if (WIFEXITED(raw_) && WEXITSTATUS(raw_) == 0) {
    // Only a normal exit with status 0 is success, and standard error is not read then.
    return "";
  } else if (WIFEXITED(raw_)) {
    how = "exit status " + std::to_string(WEXITSTATUS(raw_));
  } else {
    how = "ended by signal " + std::to_string(WTERMSIG(raw_));
  }
  std::ifstream file(errorPath_);
  std::string errors((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  constexpr std::size_t kShown = 2000;
  // Keeps only the last 2000 bytes, marked with "...": a 5000-byte log shows bytes 3000 to 4999.
  if (errors.size() > kShown) errors = "..." + errors.substr(errors.size() - kShown);
  return "writer " + name_ + " (" + command_ + "): " + how + ", standard error: [" + errors + "]";
}

std::unique_ptr<Writer> ShellWriter(std::string name, const std::string& script) {
  return std::make_unique<Writer>(std::move(name), "/bin/sh", std::vector<std::string>{"-c", script});
}

}  // namespace testing_support
