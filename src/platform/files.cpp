// files.cpp - file slots, line reading and writing, and the file operations.
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/paths.h"
#include "platform/whole_files.h"

namespace platform {
namespace {

// Process-wide: the slots mirror the process's open files, which every program in it shares.
std::mutex slotMutex;
std::vector<bool> slotsInUse{false};  // index 0 is never handed out

constexpr std::size_t kBlock = 256 * 1024;

int AcquireSlot() {
  std::lock_guard<std::mutex> lock(slotMutex);
  for (std::size_t i = 1; i < slotsInUse.size(); ++i) {
    if (!slotsInUse[i]) {
      slotsInUse[i] = true;
      return static_cast<int>(i);
    }
  }
  slotsInUse.push_back(true);
  return static_cast<int>(slotsInUse.size() - 1);
}

void ReleaseSlot(int number) {
  std::lock_guard<std::mutex> lock(slotMutex);
  if (number > 0 && static_cast<std::size_t>(number) < slotsInUse.size()) slotsInUse[number] = false;
}

int OpenRetrying(const std::string& host, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(host.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int OpenHostFile(std::string_view programPath, int flags, int mode) {
  // The name as written is tried first, without creating anything: the common case
  // costs one open. Only a name missing as written is looked up without regard to case.
  const std::string direct = DirectHostPath(programPath);
  if (direct.empty()) return -1;
  const int fd = OpenRetrying(direct, flags & ~O_CREAT, static_cast<mode_t>(mode));
  if (fd >= 0 || errno != ENOENT) return fd;
  const std::string host = HostPath(programPath);
  if (host.empty()) return -1;
  return OpenRetrying(host, flags, static_cast<mode_t>(mode));
}

namespace {

// Only regular files are read or written by name: a FIFO would block the open or the
// first read for ever, and a device such as /dev/zero never ends. The open does not
// block (O_NONBLOCK) and anything but a regular file is closed again at once.
int OpenHost(std::string_view programPath, int flags, mode_t mode = 0) {
  const int fd = OpenHostFile(programPath, flags | O_NONBLOCK | O_NOCTTY, static_cast<int>(mode));
  if (fd < 0) return fd;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

FileSlot::FileSlot() : number_(AcquireSlot()) {}
FileSlot::~FileSlot() { ReleaseSlot(number_); }

LineReader::LineReader(std::string_view programPath) {
  fd_ = OpenHost(programPath, O_RDONLY);
  if (fd_ >= 0) buffer_.resize(kBlock);
}

LineReader::LineReader(AdoptedDescriptor file) : fd_(file.fd) {
  if (fd_ >= 0) buffer_.resize(kBlock);
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::Fill() {
  // Keep the unread rest at the front; a rest that fills the whole block is a line
  // longer than a block and moves to long_.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ == buffer_.size()) {
    long_.append(buffer_.data(), end_);
    end_ = 0;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed_ = true;
      return false;
    }
    if (got == 0) eof_ = true;
    end_ += static_cast<std::size_t>(got);
    nextCr_ = nextLf_ = 0;
    scannedCr_ = scannedLf_ = false;
    return true;
  }
}

bool LineReader::ReadLine(std::string_view& line) {
  if (fd_ < 0 || failed_) return false;
  current_.clear();
  for (;;) {
    if (skipLf_ && start_ < end_) {
      if (buffer_[start_] == '\n') ++start_;
      skipLf_ = false;
    }
    // The next CR and the next LF at or after start_, each found once per block.
    if (!scannedCr_ || (nextCr_ != kNone && nextCr_ < start_)) {
      const void* at = std::memchr(buffer_.data() + start_, '\r', end_ - start_);
      nextCr_ = at ? static_cast<std::size_t>(static_cast<const char*>(at) - buffer_.data()) : kNone;
      scannedCr_ = true;
    }
    if (!scannedLf_ || (nextLf_ != kNone && nextLf_ < start_)) {
      const void* at = std::memchr(buffer_.data() + start_, '\n', end_ - start_);
      nextLf_ = at ? static_cast<std::size_t>(static_cast<const char*>(at) - buffer_.data()) : kNone;
      scannedLf_ = true;
    }
    const std::size_t stop = nextCr_ < nextLf_ ? nextCr_ : nextLf_;
    if (stop != kNone) {
      const std::string_view text(buffer_.data() + start_, stop - start_);
      if (buffer_[stop] == '\r') {
        if (stop + 1 < end_) {
          start_ = buffer_[stop + 1] == '\n' ? stop + 2 : stop + 1;
        } else {
          start_ = stop + 1;
          skipLf_ = true;  // the LF, if any, comes with the next block
        }
      } else {
        start_ = stop + 1;
      }
      if (long_.empty()) {
        line = text;
      } else {
        current_.swap(long_);
        long_.clear();
        current_.append(text);
        line = current_;
      }
      return true;
    }
    if (eof_) {
      if (start_ == end_ && long_.empty()) return false;
      current_.swap(long_);
      long_.clear();
      current_.append(buffer_.data() + start_, end_ - start_);
      start_ = end_;
      line = current_;
      return true;
    }
    if (!Fill()) return false;
  }
}

FileWriter::FileWriter(std::string_view programPath, Mode mode) {
  const int flags = O_WRONLY | O_CREAT | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  fd_ = OpenHost(programPath, flags, 0666);
  failed_ = fd_ < 0;
}

FileWriter::~FileWriter() { Close(); }

bool FileWriter::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  int error = 0;
  if (!WriteWhole(fd_, bytes, error)) failed_ = true;
  return !failed_;
}

bool FileWriter::Close() {
  if (fd_ < 0) return !failed_;
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}

bool IsFile(std::string_view programPath) {
  const std::string host = HostPath(programPath);
  struct stat info;
  return !host.empty() && ::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(std::string_view programPath) {
  const std::string host = HostPath(programPath);
  struct stat info;
  return !host.empty() && ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ListedName(std::string_view programPath) {
  const std::string host = HostPath(programPath);
  struct stat info;
  if (host.empty() || ::stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

bool ModificationTime(std::string_view programPath, std::tm& when) {
  const std::string host = HostPath(programPath);
  struct stat info;
  if (host.empty() || ::stat(host.c_str(), &info) != 0) return false;
  const time_t seconds = info.st_mtim.tv_sec;
  return ::localtime_r(&seconds, &when) != nullptr;
}

bool RenameOver(std::string_view from, std::string_view to) {
  const std::string source = HostPath(from);
  const std::string target = HostPath(to);
  return !source.empty() && !target.empty() && MoveWhole(source, -1, target, false);
}

bool DeleteFile(std::string_view programPath) {
  const std::string host = HostPath(programPath);
  return !host.empty() && ::unlink(host.c_str()) == 0;
}

}  // namespace platform
