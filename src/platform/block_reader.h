// block_reader.h - reads a file in raw blocks under a file slot, for scans that look for
// a few bytes in a large file faster than splitting it into lines would allow.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/files.h"

namespace platform {

class BlockReader {
 public:
  // Reads an open file from where it stands; the reader closes it.
  explicit BlockReader(AdoptedDescriptor file);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Slot() const { return slot_.Number(); }

  // Up to size bytes into buffer; 0 at the end of the file, -1 on a read error.
  long Read(char* buffer, std::size_t size);

 private:
  FileSlot slot_;
  int fd_ = -1;
};

}  // namespace platform
