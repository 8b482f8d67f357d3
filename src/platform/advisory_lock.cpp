// advisory_lock.cpp - flock() on open files, and the check that an open file is still
// the one at its path.
#include "platform/advisory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

bool SameFile(int descriptor, std::string_view programPath) {
  struct stat open {};
  struct stat named {};
  const std::string host = DirectHostPath(programPath);
  if (::fstat(descriptor, &open) != 0) return false;
  if (::stat(host.c_str(), &named) != 0) {
    const std::string resolved = HostPath(programPath);  // named in another case
    if (resolved.empty() || ::stat(resolved.c_str(), &named) != 0) return false;
  }
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

bool LockDescriptor(int descriptor, bool exclusive) {
  if (descriptor < 0) return false;
  while (::flock(descriptor, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void UnlockDescriptor(int descriptor) {
  if (descriptor >= 0) ::flock(descriptor, LOCK_UN);
}

bool IsFileAtPath(int descriptor, std::string_view programPath) {
  return descriptor >= 0 && SameFile(descriptor, programPath);
}

LockedFile::LockedFile(std::string_view programPath, bool exclusive) {
  // Each pass locks the file found at the path; when it was moved or replaced while
  // this program waited for the lock, the file now at the path is taken instead.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string host = HostPath(programPath);
    if (host.empty()) return;
    fd_ = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    if (!LockDescriptor(fd_, exclusive)) break;
    if (IsFileAtPath(fd_, programPath)) {
      locked_ = true;
      return;
    }
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
