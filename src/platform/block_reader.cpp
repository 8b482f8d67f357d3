// block_reader.cpp - raw block reads under a file slot.
#include "platform/block_reader.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

BlockReader::BlockReader(AdoptedDescriptor file) : fd_(file.fd) {}

BlockReader::~BlockReader() {
  if (fd_ >= 0) ::close(fd_);
}

long BlockReader::Read(char* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

}  // namespace platform
