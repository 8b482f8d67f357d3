// program_link.cpp - the link to the executable in the program folder.
#include "platform/program_link.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/whole_files.h"

namespace platform {
namespace {

std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

bool PlaceProgramLink(const Environment& env, std::string& reason) {
  const std::string executable = LinkTarget("/proc/self/exe");
  // The program folder as it is worked out for everything else: KORVAN_HOME, or C:\korvan
  // of the prefix for an installed program, or the executable's own folder.
  const std::string folder = HostPath(env.ProgramFolder());
  if (folder.empty() || executable.empty()) return true;
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) {
    reason = folder + ": " + ErrorText(errno);
    return false;
  }
  if (HostFolderOf(executable) == resolved) return true;

  const std::string link = std::string(resolved) + "/" + env.executableName;
  struct stat info;
  if (::lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) return true;  // a program file of its own
    if (LinkTarget(link) == executable) return true;
  }
  // A new link under a name of its own, renamed over the old one: the name never
  // names nothing while another program may start it.
  const std::string fresh = link + ".new." + std::to_string(::getpid());
  ::unlink(fresh.c_str());
  if (::symlink(executable.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), link.c_str()) != 0) {
    reason = link + ": " + ErrorText(errno);
    ::unlink(fresh.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
