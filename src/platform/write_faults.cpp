/*
 * Routes each shared-layer write through one process-wide pointer: a plain write() when none is
 * installed, else a WriteFaults that counts writes and bytes and fails or shortens the chosen one.
 * Each object installs itself when made and restores the previous one when destroyed, so lifetimes
 * must nest.
 */
#include "platform/write_faults.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace platform {

namespace {

// The one process-wide pointer of this seam (every write of the process passes it); null
// outside tests.
std::atomic<WriteFaults*> installed{nullptr};

}  // namespace

WriteFaults::WriteFaults(Rule rule, long long at, int error)
    : byCount_(rule == Rule::NthWrite), at_(at), error_(error), previous_(installed.exchange(this)) {}

WriteFaults::~WriteFaults() { installed.store(previous_); }

ssize_t WriteFaults::Write(int fd, const void* data, std::size_t size) {
  ++writes_;
  std::size_t allowed = size;
  if (byCount_ && writes_ == at_) allowed = 0;
  // With at_ 10 and 7 bytes already taken, a 5-byte write is cut to 3; the next write gets 0 and
  // fails.
  if (!byCount_) allowed = static_cast<std::size_t>(std::clamp<long long>(at_ - bytes_, 0, static_cast<long long>(size)));
  if (allowed == 0 && size > 0) {
    ++failed_;
    errno = error_;
    return -1;
  }
  const ssize_t got = ::write(fd, data, allowed);
  if (got > 0) bytes_ += got;
  return got;
}

ssize_t WriteThroughFaults(int fd, const void* data, std::size_t size) {
  WriteFaults* faults = installed.load();
  return faults == nullptr ? ::write(fd, data, size) : faults->Write(fd, data, size);
}

}  // namespace platform
