// file.cpp - module File: appending entries to interface files, and taking entries from
// their top. The format and the locking rules are in file.h.
#include "interface/file.h"
#include "interface/file_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "log/logs.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/text.h"
#include "platform/whole_files.h"

namespace File {
namespace {

constexpr std::string_view kHeader = "--- Entry by DOD Default on ";
constexpr std::string_view kNoSource = "0.0.0.0";
constexpr std::string_view kLogName = "DOD_use.log";
// The rest of the file goes out in blocks of this size.
constexpr std::size_t kCopyBlock = 256 * 1024;
// A file replaced under a writer again and again: after this many reopenings the
// operation gives up with a reason rather than wait for ever.
constexpr int kReopenLimit = 1000;
// Swap names taken by other files, one after the other.
constexpr int kSwapTries = 1000;


bool IsSeparator(std::string_view line) { return line.substr(0, 3) == "---"; }

std::string SlotText(int slot) {
  std::string text = " ";
  text += platform::NumberText(slot);
  return text;
}

std::string Hex(long long value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (value <= 0) return "0";
  std::string text;
  while (value > 0) {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  }
  return text;
}

std::string Reason(const std::string& path, int error) { return path + ": " + platform::ErrorText(error); }

// The descriptor still is the file that the host path names.
bool IsAtPath(int fd, const std::string& host) {
  struct stat open, named;
  return ::fstat(fd, &open) == 0 && ::stat(host.c_str(), &named) == 0 && platform::SameFile(open, named);
}

// flock() that gives up when the program is asked to stop. A free lock is taken even
// after a stop request (a stop ends waits, not work already taken); a lock that must be
// waited for is not waited for once a stop was asked. With LOCK_NB in the operation it
// never waits: a lock held by another process fails at once with errno EWOULDBLOCK.
bool LockOrStop(int fd, int operation) {
  if (::flock(fd, operation | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK && errno != EINTR) return false;
  if (platform::StopRequested()) {
    errno = EINTR;
    return false;
  }
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR || platform::StopRequested()) return false;
  }
  return true;
}

// open() that never blocks. A file under a lease that another program holds (Samba's
// oplock, an NFS server's delegation to a client) answers EWOULDBLOCK: the kernel has
// asked the holder to let go, which takes it up to /proc/sys/fs/lease-break-time. A
// caller that may wait opens again until it has, or a stop is asked; one that must not
// wait gets -1 with EWOULDBLOCK and comes back later, as for a held flock().
int OpenWithoutBlocking(const std::string& host, int flags, bool mayWait) {
  for (;;) {
    const int fd = ::open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno == EINTR) {
      if (fd >= 0) return fd;
      continue;
    }
    if (errno != EWOULDBLOCK || !mayWait || platform::StopRequested()) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// An interface file opened and locked: the file that the path names while the lock is
// held. Only regular files are taken; a FIFO or a device is refused without blocking.
struct LockedInterface {
  platform::HostFile file;
  struct stat info {};
  bool missing = false;
  bool busy = false;   // LOCK_NB asked, and another process holds the lock or a lease
  std::string reason;  // empty when locked or missing
};

LockedInterface OpenLocked(const std::string& resolved, const std::string& host, int flags, int lockOperation) {
  LockedInterface opened;
  if (host.empty()) {
    opened.reason = platform::ClimbsAboveRoot(resolved) ? resolved + " climbs above its drive's root"
                                                         : resolved + ": no such drive";
    return opened;
  }
  for (int attempt = 0; attempt < kReopenLimit; ++attempt) {
    const int fd = OpenWithoutBlocking(host, flags, (lockOperation & LOCK_NB) == 0);
    if (fd < 0) {
      if (errno == EWOULDBLOCK) {
        opened.busy = (lockOperation & LOCK_NB) != 0;
        opened.reason =
            opened.busy ? resolved + " is held by another program" : "stopped while waiting for " + resolved;
      } else if ((errno == ENOENT) && (flags & O_CREAT) == 0) {
        opened.missing = true;
      } else {
        opened.reason = errno == ENXIO || errno == EISDIR ? resolved + " is not a regular file" : Reason(resolved, errno);
      }
      return opened;
    }
    platform::HostFile file(fd);
    // O_NONBLOCK changes nothing for a regular file; it stays. Anything else is refused
    // right after the lock, which a FIFO or a device grants at once.
    if (!LockOrStop(fd, lockOperation)) {
      opened.busy = errno == EWOULDBLOCK;
      opened.reason = platform::StopRequested() ? "stopped while waiting for " + resolved : Reason(resolved, errno);
      return opened;
    }
    if (::fstat(fd, &opened.info) != 0) {
      opened.reason = Reason(resolved, errno);
      return opened;
    }
    if (!S_ISREG(opened.info.st_mode)) {
      opened.reason = resolved + " is not a regular file";
      return opened;
    }
    // A consumer may have replaced the file while we waited for the lock: what is
    // written or read must be the file that the others find at the path.
    struct stat named;
    if (::stat(host.c_str(), &named) == 0 && platform::SameFile(named, opened.info)) {
      opened.info = named;
      opened.file = std::move(file);
      return opened;
    }
  }
  opened.reason = resolved + " is replaced again and again";
  return opened;
}

// The resolved path and its host file.
struct Target {
  std::string resolved;
  std::string host;
};

// A writer appends to one file again and again: its host path, which costs a look at the
// file system to find, is kept for a second, as long as the drive table is trusted.

Target TargetOf(platform::Environment& env, std::string_view path) {
  const auto now = std::chrono::steady_clock::now();
  platform::Environment::LastInterface& last = env.lastInterface;
  if (path == last.path && !last.host.empty() && now - last.found < std::chrono::seconds(1)) return {last.resolved, last.host};
  Target target;
  target.resolved = InterfacePath(env, path);
  // A ".." above the drive's root names no file its writer can have meant: refused.
  if (!platform::ClimbsAboveRoot(target.resolved)) target.host = platform::HostPath(target.resolved);
  last = {std::string(path), target.resolved, target.host, now};
  return target;
}

// Swap names. The family's rule counts from 1 in the counter word, so a consumer of ours
// names its swap with the counter word "0": a name no peer ever makes, by which a swap
// that a stopped consumer of ours left is told from a peer's after a crash.
constexpr std::string_view kOwnCounter = "0";

bool IsHexWord(std::string_view word) {
  return !word.empty() && word.size() <= 16 && word.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// A DOD swap name of the interface file whose listed name is given (the name found
// without regard to case, as Wine and Samba find it); ours tells whose.
bool IsSwapName(std::string_view fileName, std::string_view listed, bool& ours) {
  const std::string prefix = "DOD." + std::string(listed) + ".";
  if (fileName.size() <= prefix.size() + 4 || !platform::EqualsNoCase(fileName.substr(0, prefix.size()), prefix) ||
      !platform::EqualsNoCase(fileName.substr(fileName.size() - 4), ".TMP")) {
    return false;
  }
  const std::string_view words = fileName.substr(prefix.size(), fileName.size() - prefix.size() - 4);
  const std::size_t dot = words.find('.');
  if (dot == std::string_view::npos || !IsHexWord(words.substr(0, dot)) || !IsHexWord(words.substr(dot + 1))) {
    return false;
  }
  ours = words.substr(0, dot) == kOwnCounter;
  return true;
}

// The swaps of this interface file that no live consumer holds, and what is done alone
// about each: platform::WhatToDoAlone, the table the databanks use too. Ours (see
// kOwnCounter) was left by a consumer that stopped before its rename, so the interface
// file still holds every entry the swap holds: deleted while the file is there, moved
// back when it is missing; locally, no flock held is proof enough, on a share its age
// decides. A peer's swap is never moved, deleted or set aside on our own: whose file it
// holds, and whether it is still wanted, only a person can tell (RecoverSwap). It is told
// (the returned text, and the log) once it has not changed for the grace. In a folder
// others may write to, a link or another user's file is not looked at.
std::string RecoverStaleSwaps(platform::Environment& env, const std::string& resolved, const std::string& host) {
  const std::string folder = platform::HostPath(env.interfaceTempDir);
  if (folder.empty() || host.empty()) return {};
  const std::string listed = platform::ListedName(resolved);
  const std::string name = listed.empty() ? host.substr(host.rfind('/') + 1) : listed;
  const bool network = platform::IsNetworkFileSystem(folder);
  std::string told;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  while (const dirent* entry = ::readdir(dir)) {
    bool ours = false;
    if (!IsSwapName(entry->d_name, name, ours)) continue;
    const std::string swapHost = folder + "/" + entry->d_name;
    // Named where it is: the temp folder as the file system spells it.
    const std::string swapPath = platform::ProgramPath(swapHost);
    platform::HostFile file;
    struct stat info;
    int error = 0;
    if (platform::OpenTrusted(swapHost, file, info, error) != platform::OpenResult::Opened) continue;
    if (!platform::SwapIsStale(file.Descriptor(), network, ours && !network) || !IsAtPath(file.Descriptor(), swapHost)) {
      continue;
    }
    // A consumer's swap always holds content: the rest of the queue.
    struct stat there;
    const bool fileThere = ::stat(host.c_str(), &there) == 0;
    std::string done;
    switch (platform::WhatToDoAlone(ours, true, fileThere)) {
      case platform::LeftBehind::AskAPerson: {
        const long long age = static_cast<long long>(platform::AgeSeconds(info, network));
        done = "swap " + swapPath + " of another program, unchanged for " + platform::NumberText(age) +
               " s, may hold entries of " + resolved + ": left alone for a person to look at (xeb recover-entries '" +
               resolved + "')";
        told += (told.empty() ? "" : "; ") + done;
        break;
      }
      case platform::LeftBehind::Delete:
        if (::unlink(swapHost.c_str()) == 0) done = "Deleted swap " + swapPath + " left by a stopped consumer";
        break;
      case platform::LeftBehind::MoveBack:
        if (platform::MoveBack(swapHost, file.Descriptor(), host)) {
          done = "Moved back swap " + swapPath + ", left by a stopped consumer, to " + resolved;
        }
        break;
    }
    if (!done.empty() && Log::InterfaceLogOn(env)) Log::WriteLog(env, kLogName, done);
  }
  ::closedir(dir);
  return told;
}

// Where the rest of the file goes. In the temp folder when it lies on the interface
// file's file system: the swap, unnamed until it is complete, then linked in under a free
// swap name of ours and renamed over the file. Otherwise a rename from the temp folder
// could never put it in place: the rest is written to a new file beside the interface
// file instead (beside the file a symbolic link names), renamed over it; nothing is made
// in the temp folder, and a failure there (a full disk) names the folder that failed.
struct Rest {
  std::string path;  // the swap's program path once it has a name
  std::string host;
  std::string folder;  // where the rest is written, for a reason that names it
  platform::HostFile file;
  std::unique_ptr<platform::ReplacementFile> beside;
  bool named = false;

  ~Rest() {
    if (named) ::unlink(host.c_str());
  }
};

// A free swap name of ours: fresh random words until one is free.
bool NameSwap(platform::Environment& env, const std::string& listed, Rest& rest, std::string& reason) {
  for (int attempt = 0; attempt < kSwapTries; ++attempt) {
    const long long random = platform::RoundHalfEven(platform::Random(env.generator) * 4095.0);
    rest.path = env.interfaceTempDir + "\\DOD." + listed + "." + std::string(kOwnCounter) + "." + Hex(random) + ".TMP";
    // The swap's own name is exact; the temp folder is found without regard to case.
    rest.host = platform::HostPathOfNamedFile(rest.path);
    if (rest.host.empty()) break;
    int error = 0;
    if (platform::LinkUnnamed(rest.file.Descriptor(), rest.host, error)) {
      rest.named = true;
      return true;
    }
    if (error != EEXIST) {
      reason = platform::ProgramPath(rest.host) + ": " + platform::ErrorText(error);
      return false;
    }
  }
  reason = "no free swap name in " + env.interfaceTempDir;
  return false;
}

// The file ends with a line break: its last line is complete. A peer that takes no lock
// may be in the middle of its entry.
bool EndsWithLineBreak(int fd) {
  struct stat info;
  char last = 0;
  return ::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 &&
         (last == '\n' || last == '\r');
}

bool MakeRest(platform::Environment& env, const std::string& resolved, const std::string& target, Rest& rest, std::string& reason) {
  const std::string folder = platform::HostPath(env.interfaceTempDir);
  if (!folder.empty() && platform::SameFileSystem(folder, platform::HostFolderOf(target))) {
    rest.folder = platform::ProgramPath(folder);
    // Held until the swap is in place or gone: a consumer that finds it meanwhile
    // leaves it alone.
    rest.file = platform::HostFile(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (rest.file.IsOpen()) {
      ::flock(rest.file.Descriptor(), LOCK_EX);
      return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      reason = "writing its rest in " + rest.folder + ": " + platform::ErrorText(errno);
      return false;
    }
    // A file system without unnamed files: beside the interface file instead.
  }
  const std::size_t slash = resolved.rfind('\\');
  rest.folder = slash == std::string::npos ? resolved : resolved.substr(0, slash);
  rest.beside = std::make_unique<platform::ReplacementFile>(target);
  if (rest.beside->IsOpen()) return true;
  reason = "writing its rest in " + rest.folder + ": " + platform::ErrorText(rest.beside->Error());
  return false;
}

// Writes every line from the (count + 1)th separator line on. A last line without its
// line break goes without one: the peer writing it adds the rest.
bool WriteRest(platform::LineReader& reader, int from, Rest& rest, int count, std::string& reason) {
  int error = 0;
  if (!reader.IsOpen()) error = errno;
  std::string block;
  std::string_view line;
  int separators = 0;
  bool copying = false;
  auto flush = [&] {
    if (rest.beside ? rest.beside->Write(block) : platform::WriteWhole(rest.file.Descriptor(), block, error)) {
      block.clear();
      return true;
    }
    if (rest.beside) error = rest.beside->Error();
    return false;
  };
  while (error == 0 && reader.ReadLine(line)) {
    if (!copying && IsSeparator(line) && ++separators == count + 1) copying = true;
    if (!copying) continue;
    // Written out before the next line, so that the last line is still in the block.
    if (block.size() >= kCopyBlock && !flush()) break;
    block.append(line).append(platform::kLineBreak);
  }
  if (error == 0 && reader.Failed()) error = EIO;
  if (error == 0 && !block.empty() && !EndsWithLineBreak(from)) {
    block.resize(block.size() - platform::kLineBreak.size());
  }
  if (error == 0 && !block.empty()) flush();
  if (error != 0) reason = "writing its rest in " + rest.folder + ": " + platform::ErrorText(error);
  return error == 0;
}

// Puts the rest in place of the interface file (the file a symbolic link names, so a link
// stays a link), with the file's mode and, where this process may, its owner. The
// interface file is never half written.
bool PutInPlace(platform::Environment& env, const std::string& listed, Rest& rest, const std::string& target, const struct stat& like,
                std::string& reason) {
  if (rest.beside) {
    if (rest.beside->Commit(&like)) return true;
    reason = "writing its rest in " + rest.folder + ": " + platform::ErrorText(rest.beside->Error());
    return false;
  }
  platform::TakeModeAndOwner(rest.file.Descriptor(), like);
  if (!NameSwap(env, listed, rest, reason)) return false;
  // One file system by its device, two mounts of it (a bind mount) to rename(): copied
  // then, beside the file and renamed over it, still under the lock; the copy is given
  // the file's mode and owner too.
  if (!platform::MoveWhole(rest.host, rest.file.Descriptor(), target, false)) {
    reason = platform::ProgramPath(rest.host) + ": " + platform::ErrorText(errno);
    return false;
  }
  rest.named = false;
  if (const platform::HostFile placed(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); placed.IsOpen()) {
    platform::TakeModeAndOwner(placed.Descriptor(), like);
  }
  return true;
}

}  // namespace

namespace internal {

bool IsInterfaceSwap(std::string_view fileName, std::string_view listed, bool& ours) {
  return IsSwapName(fileName, listed, ours);
}

std::string RecoverOwnStaleSwaps(platform::Environment& env, const std::string& resolved, const std::string& host) {
  return RecoverStaleSwaps(env, resolved, host);
}

platform::HostFile LockInterface(const std::string& resolved, const std::string& host, bool create, bool exclusive,
                                 struct stat& info, std::string& reason) {
  LockedInterface opened =
      OpenLocked(resolved, host, create ? O_RDONLY | O_CREAT : O_RDONLY, exclusive ? LOCK_EX : LOCK_SH);
  info = opened.info;
  reason = opened.reason;
  return std::move(opened.file);
}

}  // namespace internal

void InitInterfaceFiles(platform::Environment& env) {
  env.interfaceTempDir = env.TempFolder();
  if (Log::InterfaceLogOn(env)) {
    Log::WriteLog(env, kLogName, "Innitialized interface file access with tempdir [" + env.interfaceTempDir + "]");
    Log::WriteLog(env, kLogName, "   ");
  }
  const std::string graceProblem = platform::StaleSecondsProblem();
  if (!graceProblem.empty() && Log::InterfaceLogOn(env)) Log::WriteLog(env, kLogName, graceProblem);
}

const std::string& InterfaceTempDir(const platform::Environment& env) { return env.interfaceTempDir; }

std::string InterfacePath(platform::Environment& env, std::string_view path) {
  if (env.interfaceTempDir.empty()) InitInterfaceFiles(env);
  // The databank module finds its temp folder by the same rule: both name one folder.
  return platform::PlacedProgramName(path, env.ProgramFolder(), env.interfaceTempDir);
}

namespace {

platform::Outcome WriteEntryLocked(platform::Environment& env, std::string_view path, std::string_view text, bool waitForLock, bool& busy,
                                   bool logFailure = true) {
  busy = false;
  if (platform::IsBlank(text) || platform::IsBlank(path)) return platform::Outcome::Done();
  const Target target = TargetOf(env, path);
  const Log::Stamp stamp = Log::MakeStamp(env);

  std::string entry;
  entry.reserve(kHeader.size() + 32 + text.size() + 4);
  entry.append(kHeader).append(stamp.Text()).append(platform::kLineBreak);
  entry.append(text).append(platform::kLineBreak);

  const platform::FileSlot slot;
  std::string reason;
  {
    LockedInterface opened =
        OpenLocked(target.resolved, target.host, O_WRONLY | O_APPEND | O_CREAT, waitForLock ? LOCK_EX : LOCK_EX | LOCK_NB);
    // Nothing was tried: no log line, the caller comes back later.
    if (opened.busy) {
      busy = true;
      return platform::Outcome::Failed(target.resolved + " is locked by another program");
    }
    reason = opened.reason;
    if (reason.empty()) {
      // Header and text in one write(); what a short write left is cut back, so the
      // file holds the entry whole or not at all.
      const int fd = opened.file.Descriptor();
      std::size_t written = 0;
      int error = 0;
      if (!platform::WriteWhole(fd, entry, error, &written)) {
        struct stat now;
        if (::fstat(fd, &now) == 0) {
          while (::ftruncate(fd, now.st_size - static_cast<off_t>(written)) != 0 && errno == EINTR) {
          }
        }
        reason = Reason(target.resolved, error);
      } else if (::close(opened.file.Release()) != 0) {
        reason = Reason(target.resolved, errno);  // the close reported a lost write
      }
    }
  }

  if (Log::InterfaceLogOn(env)) {
    if (!reason.empty()) {
      if (logFailure) Log::WriteLog(env, kLogName, "Could not write down (" + target.resolved + "): " + reason);
    } else {
      const Log::Stamp now = Log::MakeStamp(env);
      std::string message = "Wrote down (" + target.resolved + "," + SlotText(slot.Number()) + "):\r\n ";
      message.append(kHeader).append(now.date).append(" ").append(now.time).append(stamp.fraction);
      message.append("| ").append(text);
      Log::WriteLog(env, kLogName, message);
    }
  }
  return reason.empty() ? platform::Outcome::Done() : platform::Outcome::Failed(reason);
}

}  // namespace

platform::Outcome TryWriteEntry(platform::Environment& env, std::string_view path, std::string_view text) {
  bool busy = false;
  return WriteEntryLocked(env, path, text, true, busy);
}

platform::Outcome TryWriteEntryUnlessLocked(platform::Environment& env, std::string_view path, std::string_view text, bool& busy,
                                           bool logFailure) {
  return WriteEntryLocked(env, path, text, false, busy, logFailure);
}

void WriteEntry(platform::Environment& env, std::string_view path, std::string_view text) { TryWriteEntry(env, path, text); }

namespace {

// The entries at the top of a locked file, as ReadTopEntry returns them; at most
// limit of them, no more once byteLimit bytes of text are gathered, and only complete
// ones when complete is asked for.
std::vector<std::string> ReadEntries(int fd, std::size_t limit, bool complete, int& slot,
                                     std::size_t byteLimit = static_cast<std::size_t>(-1)) {
  std::vector<std::string> entries;
  std::size_t gathered = 0;
  platform::LineReader reader(platform::AdoptedDescriptor{::dup(fd)});
  slot = reader.Slot();
  if (!reader.IsOpen()) return entries;
  std::string current;
  int separators = 0;
  std::string_view line;
  while (reader.ReadLine(line)) {
    if (IsSeparator(line)) {
      // The first separator belongs to the top entry; each further one starts the next.
      if (++separators >= 2) {
        gathered += current.size();
        entries.push_back(std::move(current));
        current.clear();
        if (entries.size() >= limit || gathered >= byteLimit) return entries;
      }
      continue;
    }
    current.append(line).append(platform::kLineBreak);
  }
  if (reader.Failed()) return entries;
  // The last entry is complete when the file ends with a line break.
  if (complete && !EndsWithLineBreak(fd)) return entries;
  if (!current.empty() || separators > 0) entries.push_back(std::move(current));
  return entries;
}

}  // namespace

std::string ReadTopEntry(platform::Environment& env, std::string_view path) {
  if (platform::IsBlank(path)) return "";
  const Target target = TargetOf(env, path);
  // The shared lock waits for a writer in the middle of its entry and for a consumer in
  // the middle of its rewrite, so the top entry is read whole.
  LockedInterface opened = OpenLocked(target.resolved, target.host, O_RDONLY, LOCK_SH);
  if (!opened.reason.empty() || opened.missing || opened.info.st_size == 0) return "";
  int slot = 0;
  std::vector<std::string> entries = ReadEntries(opened.file.Descriptor(), 1, false, slot);
  const std::string result = entries.empty() ? std::string() : std::move(entries.front());

  if (!result.empty() && Log::InterfaceLogOn(env)) {
    Log::WriteLog(env, kLogName, "Read (" + target.resolved + "," + SlotText(slot) + "): [" + result + "]");
  }
  return result;
}

std::vector<std::string> ReadTopEntries(platform::Environment& env, std::string_view path, std::size_t byteLimit) {
  if (platform::IsBlank(path)) return {};
  const Target target = TargetOf(env, path);
  LockedInterface opened = OpenLocked(target.resolved, target.host, O_RDONLY, LOCK_SH);
  if (!opened.reason.empty() || opened.missing || opened.info.st_size == 0) return {};
  int slot = 0;
  return ReadEntries(opened.file.Descriptor(), static_cast<std::size_t>(-1), true, slot, byteLimit);
}

platform::Outcome TryDeleteTopEntries(platform::Environment& env, std::string_view path, int count) {
  platform::Randomize(env.generator, env.Timer());
  if (platform::IsBlank(path) || count <= 0) return platform::Outcome::Done();
  const Target target = TargetOf(env, path);

  // A file that was missing when asked has no top entry to take, also when the recovery
  // below moves a swap of ours back in its place.
  struct stat before;
  const bool missing = target.host.empty() || ::stat(target.host.c_str(), &before) != 0;
  const std::string told = RecoverStaleSwaps(env, target.resolved, target.host);
  // Held until the rest is in place: writers of this project wait meanwhile, then find
  // the new file at the path and append to it, after everything that was queued.
  LockedInterface opened = OpenLocked(target.resolved, target.host, O_RDONLY, LOCK_EX);
  if (!opened.reason.empty()) return platform::Outcome::Failed(opened.reason);
  platform::Outcome outcome;
  outcome.notice = told;
  if (missing || opened.missing || opened.info.st_size == 0) return outcome;

  const std::string replaced = platform::ResolvedHostPath(target.host);
  // New files of consumers that stopped before their rename, beside the file.
  platform::RemoveTempFilesOfStoppedWriters(replaced);
  const std::string listedName = platform::ListedName(target.resolved);
  const std::string listed = listedName.empty() ? replaced.substr(replaced.rfind('/') + 1) : listedName;
  Rest rest;
  std::string reason;
  platform::LineReader old(platform::AdoptedDescriptor{::dup(opened.file.Descriptor())});  // slot A
  const platform::FileSlot slotB;  // the file that takes the interface file's place
  // Until the rename the interface file is untouched, and whatever was written goes.
  if (!MakeRest(env, target.resolved, replaced, rest, reason) || !WriteRest(old, opened.file.Descriptor(), rest, count, reason) ||
      !PutInPlace(env, listed, rest, replaced, opened.info, reason)) {
    return platform::Outcome::Failed("cannot delete the top entry of " + target.resolved + ": " + reason);
  }

  if (Log::InterfaceLogOn(env)) {
    Log::WriteLog(env, kLogName, "Deleted top entry from " + target.resolved + "," + SlotText(old.Slot()) + ", swap " +
                                (rest.path.empty() ? target.resolved : rest.path) + "," + SlotText(slotB.Number()));
  }
  return outcome;
}

void DeleteTopEntries(platform::Environment& env, std::string_view path, int count) { TryDeleteTopEntries(env, path, count); }

void DeleteTopEntry(platform::Environment& env, std::string_view path) { TryDeleteTopEntries(env, path, 1); }

std::string AllocateInterfaceSwap(platform::Environment& env, std::string_view path) {
  const std::string resolved = InterfacePath(env, path);
  const std::string listed = platform::ListedName(resolved);
  for (long long counter = 1;; ++counter) {
    const long long random = platform::RoundHalfEven(platform::Random(env.generator) * 4095.0);
    std::string candidate = env.interfaceTempDir + "\\DOD." + listed + "." + Hex(counter) + "." + Hex(random) + ".TMP";
    if (!platform::IsFile(candidate) && !platform::IsFolder(candidate)) return candidate;
  }
}

std::string AddSource(std::string_view source, std::string_view body) {
  if (platform::IsBlank(body)) return "";
  std::string result = "SET SOURCE = ";
  result.append(platform::IsBlank(source) ? kNoSource : source);
  result.append(platform::kLineBreak).append(body);
  return result;
}

SourceAndBody SplitSource(std::string_view text) {
  if (platform::Upper(text.substr(0, 10)) != "SET SOURCE") return {std::string(kNoSource), std::string(text)};

  const std::size_t lineEnd = text.find(platform::kLineBreak);
  const std::string_view firstLine = text.substr(0, lineEnd);
  const std::size_t equals = firstLine.find('=');
  // A first line without "=" gives the whole line as the source; a text of one line
  // has an empty body.
  const std::string_view source = equals == std::string_view::npos ? firstLine : firstLine.substr(equals + 1);
  SourceAndBody result{platform::Trim(source), ""};
  if (lineEnd == std::string_view::npos) return result;

  std::string_view body = platform::TrimView(text.substr(lineEnd + platform::kLineBreak.size()));
  if (body.substr(0, 2) == platform::kLineBreak) body.remove_prefix(2);
  if (body.size() >= 2 && body.substr(body.size() - 2) == platform::kLineBreak) body.remove_suffix(2);
  result.body = std::string(body);
  return result;
}

std::string StripLineBreaks(std::string_view text) {
  if (text.substr(0, 2) == platform::kLineBreak) text.remove_prefix(2);
  if (text.size() >= 2 && text.substr(text.size() - 2) == platform::kLineBreak) text.remove_suffix(2);
  return platform::Trim(text);
}


}  // namespace File
