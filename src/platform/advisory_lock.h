// advisory_lock.h - the flock() that the programs of this project take on an interface
// file, held from outside: a lock on the file that a path names now, taken again when
// the file was replaced meanwhile (the protocol itself is described in interface/file.h).
// The lock belongs to the open file and ends with its close.
#pragma once

#include <string_view>

namespace platform {

// Waits, without using the processor, until this open file holds the exclusive lock
// (shared: false) or a shared one. False when the descriptor cannot be locked.
bool LockDescriptor(int descriptor, bool exclusive = true);
void UnlockDescriptor(int descriptor);

// The open file is the one that the program path names now.
bool IsFileAtPath(int descriptor, std::string_view programPath);

// An existing file opened only to hold its lock: it takes no file slot, since it reads
// and writes nothing. Locked() is false when the file is missing or cannot be locked.
class LockedFile {
 public:
  LockedFile(std::string_view programPath, bool exclusive);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool Locked() const { return locked_; }
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace platform
