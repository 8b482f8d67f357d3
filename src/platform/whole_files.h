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

#include <functional>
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

// Foreign: only from OpenTrusted.
enum class OpenResult { Opened, Missing, NotRegular, Failed, Foreign };

// Opens an existing file for reading without blocking and without creating it; a
// folder, FIFO or device is refused at once (NotRegular) rather than read or waited on.
// With noFollow, a symbolic link is refused too. info receives the file's status; error
// the errno of a failure.
OpenResult OpenRegular(const std::string& hostPath, bool noFollow, HostFile& file, struct stat& info, int& error);

// The one way to open a shared file (a databank, a swap file, an interface file's swap)
// found where others may have planted it: in a folder that users other than its owner
// may write to, a symbolic link is not followed (NotRegular) and a file of another user
// is not used (Foreign). Elsewhere as OpenRegular, links followed.
OpenResult OpenTrusted(const std::string& hostPath, HostFile& file, struct stat& info, int& error);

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
// for a write that wrote nothing) in error. written, when given, counts the bytes that
// reached the file, also on a failure.
bool WriteWhole(int fd, std::string_view bytes, int& error, std::size_t* written = nullptr);

// Copies the whole content of one open file, from its start, to the end of another: in
// the kernel where it can, else through a buffer. copied counts the bytes.
bool CopyContent(int from, int to, off_t& copied, int& error);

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

// The one rule for a swap file left by a program that stopped: no live program holds its
// flock and it has not changed for the grace. On a network file system, where flock()
// says nothing about other machines, the age alone decides. True leaves this process
// holding an exclusive flock on fd, so that no other waiter recovers the file at once.
// ignoreAge: only the flock decides (a person who asks to recover now).
bool SwapIsStale(int fd, bool network, bool ignoreAge = false);

// What a program may do on its own about a swap file left behind (no live holder, past
// the grace): the one table for databanks and interface files. A swap of ours that holds
// no content (a databank's lock marker) never replaced anything: Delete. One of ours
// that holds content (an interface consumer's rest of the queue) is deleted while the
// file is there (the crash came before the rename, so the file holds every entry) and
// moved back while it is missing. A peer's swap holds a moved file whose owner cannot be
// told (swap names collide): nothing is done alone, a person decides.
enum class LeftBehind { Delete, MoveBack, AskAPerson };
LeftBehind WhatToDoAlone(bool ours, bool holdsContent, bool fileThere);

// Temporary files beside a target: ".<target's name>.new.<pid>.<n>". Made only here and
// recognised only here, so that the files of writers that stopped can be found again.
std::string TempNameBeside(const std::string& targetHostPath);
// Removes the temporary files beside a target whose writers no longer run (on a network
// file system, where process numbers say nothing, those older than the grace).
void RemoveTempFilesOfStoppedWriters(const std::string& targetHostPath);

// A stale swap that holds a peer's content while its file exists again is never written
// over that file: it is renamed in its folder to "<swap>.kept-<date>-<time>" (a counter
// added when that name is taken). The kept host path, or empty when it could not move.
std::string SetAside(const std::string& swapHostPath);
// A kept name made by SetAside.
bool IsKeptName(std::string_view fileName);
// Moves a file to a target: rename(), else, across file systems, a whole copy put in
// place at once beside the target and then the source deleted; never a part at the
// target. With onlyWhereNone nothing that stands at the target is replaced (false then).
// fd, when not -1, is the source already open. The one place that moves files.
bool MoveWhole(const std::string& sourceHostPath, int fd, const std::string& targetHostPath, bool onlyWhereNone);
// Puts a stale swap (open as fd) back at a target that is missing: MoveWhole where no
// file is.
bool MoveBack(const std::string& swapHostPath, int fd, const std::string& targetHostPath);
// Deletes the file at a path only while it is ours, with no gap between a look and the
// delete in which another program could rename its own file onto the path (a peer that
// takes a lock by renaming onto it, as Samba's check-then-rename does): the file is set
// aside first (one rename, under a name of this process), judged there by ours(), and then deleted, or, when
// it is not ours, moved back where nothing stands yet. While the path is taken again
// meanwhile the move back waits, at most patienceSeconds; past that the file stays at
// its kept name (keptHostPath) for a person, whole. Gone: nothing was there. Where the
// file cannot be renamed at all (an I/O error), a look and a delete is all there is.
enum class Withdrawal { Deleted, Gone, PutBack, Kept, Failed };
Withdrawal DeleteIfOurs(const std::string& hostPath, const std::function<bool(const std::string&)>& ours,
                        double patienceSeconds, std::string& keptHostPath);
// The file a host path names, symbolic links followed; the path itself when it names
// nothing that can be resolved.
std::string ResolvedHostPath(const std::string& hostPath);
// A new file takes the mode of the file it replaces and, where this process may (root),
// its owner and group.
void TakeModeAndOwner(int fd, const struct stat& like);
// Two statuses of one file.
bool SameFile(const struct stat& a, const struct stat& b);

// Gives a file made unnamed (O_TMPFILE) the name hostPath, where nothing is there yet
// (EEXIST in error otherwise). The one way a file made unnamed is linked in: until then
// a program that stops leaves nothing behind.
bool LinkUnnamed(int fd, const std::string& hostPath, int& error);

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
  // Gives the new file the mode and, where this process may, the owner of like (the
  // file it replaces), then renames it over the target. False, target untouched, when
  // anything fails.
  bool Commit(const struct stat* like);
  // Links the new file in at the target only when no file is there (EEXIST otherwise).
  bool CommitNew();
  int Error() const { return error_; }

 private:
  bool Fail(int error);

  std::string target_;
  std::string named_;  // the new file's name, once it has one
  HostFile file_;
  int error_ = 0;
  bool committed_ = false;
  off_t written_ = 0;      // by Write
  off_t writtenBack_ = 0;  // of which writing to the disk has been started
};

// Creates a file whole: the content is written to a new file beside hostPath, which is
// then linked in under hostPath only when nothing is there yet. False with EEXIST in
// error when a file was there first; nothing is left behind on any failure.
bool CreateWhole(const std::string& hostPath, std::string_view content, int& error);

}  // namespace platform
