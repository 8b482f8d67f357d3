/*
 * Starts programs as child processes with fork and execv: Run pipes input in and output out and
 * reaps the child through Wait, while Start leaves it running on /dev/null for a later Wait, which
 * blocks, or HasEnded, which polls. Once reaped, a process id cannot be waited for again.
 */
#include "processes.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace standin_test {
namespace {

// Builds execv's null-terminated argv with the program as argv[0]: ("/bin/sh", {"-c", "x"}) gives
// "/bin/sh", "-c", "x", nullptr. Its pointers point into words, which must outlive it.
std::vector<char*> Arguments(const std::string& program, std::vector<std::string>& words) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// Gives the exit code of a child that exited, and -1 for one ended by a signal such as SIGKILL.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& input) {
  std::vector<std::string> words = arguments;
  auto argv = Arguments(program, words);
  int in[2];
  int out[2];
  Result result;
  // O_CLOEXEC keeps every pipe end out of the executed program except the two dup2 copies onto 0
  // and 1, which lose that flag.
  if (::pipe2(in, O_CLOEXEC) != 0) return result;
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Inputs are small: written whole before the output is read.
  std::signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  result.status = Wait(pid);
  return result;
}

pid_t Start(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = arguments;
  auto argv = Arguments(program, words);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);  // nothing of the test runner's output pipes stays with the program
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitStatus(status);
}

bool HasEnded(pid_t pid, int& status) {
  int raw = 0;
  const pid_t got = ::waitpid(pid, &raw, WNOHANG);
  if (got != pid) return false;
  status = ExitStatus(raw);
  return true;
}

}  // namespace standin_test
