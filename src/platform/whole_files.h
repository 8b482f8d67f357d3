// whole_files.h - the host-side pieces of files that other programs always find whole:
// opening only regular files, writing a replacement beside a file and putting it in
// place with one rename(), and telling shared and network folders apart.
//
// A replacement is written to a new file in the target's own folder (unnamed where the
// file system allows it, so a writer killed half-way leaves nothing behind) and renamed
// over the target: a reader opens either the old file or the new one, never a part.
// Until Commit() the target is untouched; a replacement dropped uncommitted is removed.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace platform {

// An open host file descriptor, closed by the destructor.
class HostFile {
 public:
  HostFile() = default;
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile();
  HostFile(HostFile&& other) noexcept : fd_(other.Release()) {}
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  int Release();

 private:
  int fd_ = -1;
};

// The host's text for an errno value, starting in lower case: "no space left on device".
std::string ErrorText(int error);

enum class OpenResult { Opened, Missing, NotRegular, Failed };

// Opens an existing file for reading without blocking and without creating it; a
// folder, FIFO or device is refused at once (NotRegular) rather than read or waited on.
// With noFollow, a symbolic link is refused too. info receives the file's status; error
// the errno of a failure.
OpenResult OpenRegular(const std::string& hostPath, bool noFollow, HostFile& file, struct stat& info, int& error);

// A folder that users other than its owner may write to (such as /tmp): files found
// there may have been planted, so links are not followed and other users' files are
// not trusted.
bool IsSharedFolder(const std::string& hostFolder);
std::string HostFolderOf(const std::string& hostPath);

// A folder on a file system shared between machines (NFS, SMB, sshfs): there flock()
// is not seen by other clients and deleted files can stay visible for a while.
bool IsNetworkFileSystem(const std::string& hostPath);

// A folder on a FUSE file system (sshfs, bindfs and the like), whose names can lag a
// rename by a moment.
bool IsFuseFileSystem(const std::string& hostFolder);

// Both host paths lie on one file system, so a rename or a hard link between them works.
bool SameFileSystem(const std::string& hostPathA, const std::string& hostPathB);

// Writes all bytes to the descriptor, retrying short writes; false with the errno (ENOSPC
// for a write that wrote nothing) in error.
bool WriteWhole(int fd, std::string_view bytes, int& error);

// Left behind by a stopped program: how long ago the file's status last changed (on a
// network file system, its content: some keep no status change time of their own), and
// the grace after which a swap file that no process holds counts as left behind
// (KORVAN_STALE_SECONDS; 10 s, or 60 s on a network file system).
double AgeSeconds(const struct stat& info, bool network);
double StaleSeconds(bool network);
// Why KORVAN_STALE_SECONDS is refused (the default grace is used then), or empty when it
// is unset or a number of seconds from 1 to 86,400. The first call in a process that
// finds it refused also says so on standard error.
std::string StaleSecondsProblem();
// Some process holds a flock() on the open file.
bool HeldByAnyProcess(int fd);

class ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& targetHostPath);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool IsOpen() const { return file_.IsOpen(); }
  int Descriptor() const { return file_.Descriptor(); }
  // All bytes or false; the first error stays in Error().
  bool Write(std::string_view bytes);
  // The whole content of an open file, from its start, in the kernel where it can;
  // copied is the number of bytes.
  bool CopyFrom(int fd, off_t& copied);
  // The new file has a name of its own before Commit (no unnamed files here), which a
  // writer that stops leaves behind.
  bool Named() const { return !named_.empty(); }
  // Gives the new file the mode and, where this process may, the owner of like (the
  // file it replaces), then renames it over the target. False, target untouched, when
  // anything fails.
  bool Commit(const struct stat* like);
  // Links the new file in at the target only when no file is there (EEXIST otherwise).
  bool CommitNew();
  int Error() const { return error_; }

 private:
  bool Fail(int error);
  bool CopyToNew();

  std::string target_;
  std::string named_;  // the new file's name, once it has one
  HostFile file_;
  int error_ = 0;
  bool committed_ = false;
};

// Creates a file whole: the content is written to a new file beside hostPath, which is
// then linked in under hostPath only when nothing is there yet. False with EEXIST in
// error when a file was there first; nothing is left behind on any failure.
bool CreateWhole(const std::string& hostPath, std::string_view content, int& error);

}  // namespace platform
