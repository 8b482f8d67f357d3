// process.cpp - starting another program as a detached process.
#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {

Started Failed(std::string reason) { return Started{false, std::move(reason), false}; }

// A Windows executable begins with "MZ".
bool IsWindowsProgram(const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[2] = {};
  const bool windows = ::read(fd, head, 2) == 2 && head[0] == 'M' && head[1] == 'Z';
  ::close(fd);
  return windows;
}

// A Windows program runs under Wine, so it needs no execute permission of its own.
bool IsExecutableFile(const std::string& host) {
  struct stat info;
  return !host.empty() && ::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (::access(host.c_str(), X_OK) == 0 || IsWindowsProgram(host));
}

// $KORVAN_WINE when set, else wine found on PATH; empty when there is none.
std::string WineProgram() {
  const std::string chosen = EnvironmentValue("KORVAN_WINE");
  if (!chosen.empty()) return ::access(chosen.c_str(), X_OK) == 0 ? chosen : "";
  const std::string path = EnvironmentValue("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    const std::string folder = path.substr(start, colon - start);
    const std::string candidate = (folder.empty() ? "." : folder) + "/wine";
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = colon + 1;
  }
  return "";
}

bool NamesVariable(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

// A program registered as "X.EXE" is the file X on this host.
std::string ProgramFile(std::string_view programPath) {
  std::string host = HostPath(programPath);
  if (IsExecutableFile(host)) return host;
  if (programPath.size() > 4 && EqualsNoCase(programPath.substr(programPath.size() - 4), ".EXE")) {
    host = HostPath(programPath.substr(0, programPath.size() - 4));
    if (IsExecutableFile(host)) return host;
  }
  return "";
}

// The uid of a user name; false when there is no such user.
bool UserId(const char* name, uid_t& uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  uid = found->pw_uid;
  return true;
}

// A group that no one but the owner belongs to, as the private group that each user
// gets where files are made group-writable by default (umask 002): every listed member
// is the owner, and no other user has it as their own group. An unknown group is
// nobody's and counts as others.
bool GroupOfOwnerOnly(gid_t gid, uid_t owner) {
  std::vector<char> buffer(65536);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  for (char** member = found->gr_mem; *member != nullptr; ++member) {
    uid_t uid = 0;
    if (!UserId(*member, uid) || uid != owner) return false;
  }
  bool others = false;
  ::setpwent();
  while (const struct passwd* user = ::getpwent()) {
    if (user->pw_gid == gid && user->pw_uid != owner) others = true;
  }
  ::endpwent();
  return !others;
}

std::string Distrust(const std::string& file) {
  struct stat info;
  if (file.empty() || ::stat(file.c_str(), &info) != 0) return {};
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    return "owned by another user (uid " + std::to_string(info.st_uid) + ")";
  }
  if ((info.st_mode & S_IWOTH) != 0) return "writable by others";
  if ((info.st_mode & S_IWGRP) != 0 && !GroupOfOwnerOnly(info.st_gid, info.st_uid)) {
    return "writable by others (group " + std::to_string(info.st_gid) + ")";
  }
  return {};
}

}  // namespace

std::string RefusedProgram(std::string_view programPath) { return Distrust(ProgramFile(programPath)); }

Started StartProgram(std::string_view programPath, int windowState) {
  const std::string file = ProgramFile(programPath);
  if (file.empty()) return Failed("no program file at " + std::string(programPath));
  const std::string distrust = Distrust(file);
  if (!distrust.empty()) return Failed(distrust);
  // A Windows program is started by Wine, in the prefix our drives come from, with our
  // temp folder as its XEB so that both sides derive the same swap paths.
  const bool windows = IsWindowsProgram(file);
  const std::string wine = windows ? WineProgram() : std::string();
  if (windows && wine.empty()) return Started{false, "it is a Windows program and Wine is not installed", true};

  // Everything the children need is prepared here: after fork only calls that are safe
  // in a child of a threaded process are made.
  std::vector<std::string> environment;
  const std::string stateVariable = "KORVAN_WINDOW_STATE=";
  bool debugChosen = false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.substr(0, stateVariable.size()) == stateVariable) continue;
    if (windows && (NamesVariable(text, "WINEPREFIX") || NamesVariable(text, "XEB"))) continue;
    if (windows && NamesVariable(text, "WINEDEBUG")) debugChosen = true;
    environment.push_back(*entry);
  }
  environment.push_back(stateVariable + std::to_string(windowState));
  if (windows) {
    environment.push_back("WINEPREFIX=" + PrefixFolder());
    environment.push_back("XEB=" + TempFolder());
    if (!debugChosen) environment.push_back("WINEDEBUG=-all");
  }
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string argument0 = windows ? wine : file;
  std::string argument1 = file;
  char* argv[] = {argument0.data(), windows ? argument1.data() : nullptr, nullptr};

  // The grandchild reports a failed exec through this pipe; a pipe closed by a
  // successful exec reads as end of file.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Failed(std::strerror(errno));

  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Failed(std::strerror(error));
  }
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(argument0.c_str(), argv, envp.data());
    const int error = errno;
    [[maybe_unused]] ssize_t ignored = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  // The intermediate child exits at once: the program is adopted by init, never a zombie.
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got > 0) return Failed(std::strerror(error));
  if (got < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return Failed("the program could not be started");
  return Started{true, {}, false};
}

}  // namespace platform
