// advisory_lock.h - an advisory lock on an open file, shared by the programs of this
// project that append to or rewrite the same interface file.
//
// On this host a file that a program holds open can still be moved away, and that
// program's next write then lands in the moved file. The writers of this project close
// that window with flock(): a writer locks its descriptor, checks that the descriptor
// still is the file at its path (same device and inode) and otherwise opens the path
// again; a reader that moves the file away takes the same lock first. The lock belongs
// to the open file and ends with its close; programs that do not take it are not held.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Waits, without using the processor, until this open file holds the exclusive lock
// (shared: false) or a shared one. False when the descriptor cannot be locked.
bool LockDescriptor(int descriptor, bool exclusive = true);
void UnlockDescriptor(int descriptor);

// The open file is the one that the program path names now.
bool IsFileAtPath(int descriptor, std::string_view programPath);

// The open file's length; false when it cannot be read.
bool DescriptorLength(int descriptor, std::int64_t& length);

// Cuts the open file back to a length (used to undo a partial copy).
bool TruncateDescriptor(int descriptor, std::int64_t length);

// Appends the bytes to the file at the program path (created when missing) with one
// write(), holding the exclusive lock meanwhile; when the file was moved away between
// the open and the lock, the path is opened again. The path is mapped to the host once
// per open, which makes this the fast way to append one entry. slot: the file slot
// taken for the attempt. False when the bytes could not be written whole.
bool AppendLocked(std::string_view programPath, std::string_view bytes, int& slot);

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
