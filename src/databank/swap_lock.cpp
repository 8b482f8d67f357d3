// swap_lock.cpp - the swap-file lock of a databank, the recovery of a swap file left by
// a stopped writer, and reading a databank whole while another program rewrites it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>

#include "databank/data.h"
#include "databank/store_internal.h"
#include "platform/activity.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/text.h"

namespace Data {

namespace {

// How long a waiting writer sleeps between two looks at the swap file. It handles
// events meanwhile, and uses no processor time.
constexpr int kPollMilliseconds = 20;
// A lock wait this long is shown to the user.
constexpr double kReportAfterSeconds = 2.0;

double lockWaitLimit = -1;  // seconds; below 0: no limit

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file word of the swap name of an existing databank: the file's name as its folder
// lists it. The canonical name is the whole path (a bare name taken from the program
// folder), so the swap name is the same from every current folder.
std::string FileWord(const internal::Databank& databank) {
  return databank.canonical.substr(databank.canonical.rfind('\\') + 1);
}

// The folder word of a swap name: "Root" for "C:\FileLoc" (however it is spelled),
// otherwise the last folder of the databank's name; empty for a name without "\".
std::string FolderWord(std::string_view name) {
  if (platform::EqualsNoCase(name, "C:\\FileLoc")) return "Root";
  const std::size_t last = name.rfind('\\');
  if (last == std::string_view::npos) return {};
  const std::string_view folder = name.substr(0, last);
  const std::size_t before = folder.rfind('\\');
  return std::string(before == std::string_view::npos ? folder : folder.substr(before + 1));
}

// The host path of a swap file under its name exactly as derived: every program of the
// family derives the same name, so no other spelling is looked for. The temp folder is
// found as any folder is, without regard to case.
std::string SwapHost(const std::string& swap) { return platform::HostPathOfNamedFile(swap); }

// Both open files hold the same bytes.
bool SameContent(int a, int b) {
  struct stat infoA, infoB;
  if (::fstat(a, &infoA) != 0 || ::fstat(b, &infoB) != 0 || infoA.st_size != infoB.st_size) return false;
  std::string bufferA(1 << 16, '\0'), bufferB(1 << 16, '\0');
  for (off_t offset = 0;;) {
    const ssize_t gotA = ::pread(a, bufferA.data(), bufferA.size(), offset);
    if (gotA < 0) return false;
    if (gotA == 0) return true;
    ssize_t gotB = 0;
    while (gotB < gotA) {
      const ssize_t got = ::pread(b, bufferB.data() + gotB, static_cast<std::size_t>(gotA - gotB), offset + gotB);
      if (got <= 0) return false;
      gotB += got;
    }
    if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(gotA)) != 0) return false;
    offset += gotA;
  }
}

// A swap file that may be read in place of a databank, or recovered: a regular file
// that, in a folder others may write to, is this user's own and no symbolic link.
platform::OpenResult OpenSwap(const std::string& swapHost, platform::HostFile& file, struct stat& info, bool& foreign) {
  const bool shared = platform::IsSharedFolder(platform::HostFolderOf(swapHost));
  int error = 0;
  const platform::OpenResult opened = platform::OpenRegular(swapHost, shared, file, info, error);
  foreign = shared && (opened == platform::OpenResult::NotRegular ||
                       (opened == platform::OpenResult::Opened && info.st_uid != ::geteuid()));
  return opened;
}

void ReportWait(const internal::Databank& databank, std::chrono::steady_clock::time_point since, int& reported) {
  const double waited = Seconds(since);
  if (waited < kReportAfterSeconds || static_cast<int>(waited) == reported) return;
  reported = static_cast<int>(waited);
  platform::ReportActivity(platform::Activity::LockWait,
                           internal::Join({"waiting for ", databank.path, ", locked by another program for ",
                                           internal::Number(reported), " s"}));
}

// Where the temp folder's file system cannot make unnamed files, our swap copy is
// written under ".<swap name>.new.<pid>.<n>" first; a writer killed meanwhile leaves that
// file behind. Such a file whose writer no longer runs is removed by the next writer.
void RemoveCopiesOfStoppedWriters(const std::string& swapHost, bool network) {
  const std::string folder = platform::HostFolderOf(swapHost);
  const std::string start = "." + swapHost.substr(swapHost.rfind('/') + 1) + ".new.";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, start.size(), start) != 0) continue;
    // A process number says nothing of another machine's writers: on a shared folder
    // only the age tells a copy that nobody writes any more.
    const std::string path = folder + "/" + name;
    const long pid = std::strtol(name.c_str() + start.size(), nullptr, 10);
    struct stat info;
    const bool stopped = network ? ::stat(path.c_str(), &info) == 0 &&
                                       platform::AgeSeconds(info, true) > platform::StaleSeconds(true)
                                 : pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (stopped) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

}  // namespace

std::string SwapPathOf(std::string_view canonical, std::string_view fileWord) {
  if (TempDir().empty()) InitDatabank();
  return internal::Join({TempDir(), "\\DSP.", FolderWord(canonical), ".", fileWord, ".TMP"});
}

// The swap path a peer holds while the databank is moved away: named after the file as
// the name spells it, since the file existed when that peer took the lock.
std::string SwapPathWhileMoved(std::string_view canonical) {
  const std::size_t last = canonical.rfind('\\');
  return SwapPathOf(canonical, last == std::string_view::npos ? canonical : canonical.substr(last + 1));
}

void LimitLockWaits(double seconds) { lockWaitLimit = seconds; }

double StaleGraceSeconds() { return platform::StaleSeconds(false); }

std::vector<SwapFile> ListSwapFiles(std::string_view folder) {
  const std::string programFolder = folder.empty() ? (TempDir().empty() ? (InitDatabank(), TempDir()) : TempDir())
                                                   : platform::CanonicalProgramPath(folder);
  const std::string host = platform::HostPath(programFolder);
  std::vector<SwapFile> swaps;
  DIR* dir = host.empty() ? nullptr : ::opendir(host.c_str());
  if (dir == nullptr) return swaps;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const bool swapName = (name.rfind("DSP.", 0) == 0 || name.rfind("DOD.", 0) == 0) && name.size() > 8 &&
                          name.compare(name.size() - 4, 4, ".TMP") == 0;
    if (!swapName) continue;
    platform::HostFile file;
    struct stat info;
    int error = 0;
    if (platform::OpenRegular(host + "/" + name, true, file, info, error) != platform::OpenResult::Opened) continue;
    const bool network = platform::IsNetworkFileSystem(host);
    swaps.push_back({internal::Join({programFolder, programFolder.back() == '\\' ? "" : "\\", name}),
                     platform::AgeSeconds(info, network), platform::HeldByAnyProcess(file.Descriptor())});
  }
  ::closedir(dir);
  std::sort(swaps.begin(), swaps.end(), [](const SwapFile& a, const SwapFile& b) { return a.path < b.path; });
  return swaps;
}

platform::Outcome RecoverSwap(std::string_view name) {
  const internal::Databank databank(name);
  const std::string unusable = internal::Unusable(databank);
  if (!unusable.empty()) return platform::Outcome::Failed(unusable);
  for (const std::string& swap : {SwapPathOf(databank.canonical, FileWord(databank)), SwapPathWhileMoved(databank.canonical)}) {
    switch (internal::RecoverIfStale(databank, swap, true)) {
      case internal::SwapCheck::Live:
        return platform::Outcome::Failed(internal::Join({swap, " is held by a running program"}));
      case internal::SwapCheck::Foreign:
        return platform::Outcome::Failed(internal::Join({"locked by another user's file ", swap}));
      case internal::SwapCheck::Recovered:
      case internal::SwapCheck::Gone:
        break;
    }
  }
  return platform::Outcome::Done();
}

namespace internal {

Databank::Databank(std::string_view passed) : name(passed), path(DatabankPath(passed)) {
  canonical = platform::ListedProgramPath(path);
  host = platform::HostPath(canonical);
  climbs = platform::ClimbsAboveRoot(JoinedPath(passed));
}

std::string FileReason(const Databank& databank, int error) {
  return Join({databank.path, ": ", platform::ErrorText(error)});
}

std::string SwapPathNow(const Databank& databank) {
  struct stat info;
  const bool present = !databank.host.empty() && ::stat(databank.host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  return SwapPathOf(databank.canonical, present ? FileWord(databank) : std::string());
}

std::string Unusable(const Databank& databank) {
  if (databank.climbs) return Join({databank.name, " climbs above its drive's root"});
  if (databank.host.empty()) return Join({databank.path, ": no such drive"});
  struct stat info;
  if (::stat(databank.host.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return Join({databank.path, " is not a regular file"});
  }
  return {};
}

int SlotOfFailedRead(const Databank& databank) {
  struct stat info;
  if (databank.host.empty() || ::lstat(databank.host.c_str(), &info) != 0) return 0;
  const platform::FileSlot slot;
  return slot.Number();
}

std::string RefusedEntry(std::string_view key, std::string_view value) {
  if (key.find('=') != std::string_view::npos) return "a key may not hold \"=\"";
  if (key.find_first_of("\r\n") != std::string_view::npos) return "a key may not hold a line break";
  if (value.find_first_of("\r\n") != std::string_view::npos) return "a value may not hold a line break";
  // Every rewrite drops a line that ends with "=" (an entry with an empty value), ours
  // as the peers': such a value would vanish at the next change of any key.
  const std::string_view trimmed = platform::TrimView(value);
  if (!trimmed.empty() && trimmed.back() == '=') return "a value may not end with \"=\"";
  return {};
}

bool OpenWhole(const Databank& databank, platform::HostFile& file, long long& length) {
  if (databank.host.empty() || databank.climbs) return false;
  struct stat info;
  int error = 0;
  const bool shared = platform::IsSharedFolder(platform::HostFolderOf(databank.host));
  platform::OpenResult opened = platform::OpenRegular(databank.host, shared, file, info, error);
  // On a FUSE file system a name looked up just as a writer renamed its new databank
  // over it can name the replaced file, which then cannot be opened: looked up again a
  // moment later, it names the new one. Elsewhere a rename never leaves the name missing.
  if (opened == platform::OpenResult::Missing && platform::IsFuseFileSystem(platform::HostFolderOf(databank.host))) {
    for (int again = 0; opened == platform::OpenResult::Missing && again < 50; ++again) {
      ::usleep(1000);
      opened = platform::OpenRegular(databank.host, shared, file, info, error);
    }
  }
  if (opened == platform::OpenResult::NotRegular || opened == platform::OpenResult::Failed) return false;

  // A swap file of the databank that no live program of ours holds, and that is not the
  // databank itself, belongs to a peer that moved the databank away and is writing it
  // anew: its content is the last whole databank. A swap name without a file word
  // (a bare name not found from the current folder) is shared by many databanks and
  // says nothing about this one.
  const bool present = opened == platform::OpenResult::Opened;
  const std::string fileWord = present ? FileWord(databank) : std::string();
  if (present && fileWord.empty()) {
    length = static_cast<long long>(info.st_size);
    return true;
  }
  const std::string swap = present ? SwapPathOf(databank.canonical, fileWord) : SwapPathWhileMoved(databank.canonical);
  platform::HostFile swapFile;
  struct stat swapInfo;
  bool foreign = false;
  if (OpenSwap(SwapHost(swap), swapFile, swapInfo, foreign) == platform::OpenResult::Opened && !foreign &&
      !(present && SameInode(info, swapInfo)) && !platform::HeldByAnyProcess(swapFile.Descriptor())) {
    file = std::move(swapFile);
    info = swapInfo;
  } else if (!present) {
    return false;
  }
  length = static_cast<long long>(info.st_size);
  return true;
}

SwapCheck RecoverIfStale(const Databank& databank, const std::string& swap, bool force) {
  const std::string swapHost = SwapHost(swap);
  platform::HostFile file;
  struct stat info;
  bool foreign = false;
  const platform::OpenResult opened = OpenSwap(swapHost, file, info, foreign);
  if (foreign) return SwapCheck::Foreign;
  if (opened == platform::OpenResult::Missing) return SwapCheck::Gone;
  if (opened != platform::OpenResult::Opened) return SwapCheck::Live;
  // Holding its flock from here on keeps every other waiter from recovering it too.
  if (::flock(file.Descriptor(), LOCK_EX | LOCK_NB) != 0) return SwapCheck::Live;
  const bool network = platform::IsNetworkFileSystem(swapHost);
  struct stat now;
  if (::fstat(file.Descriptor(), &now) != 0) return SwapCheck::Live;
  if (!force && platform::AgeSeconds(now, network) < platform::StaleSeconds(network)) return SwapCheck::Live;
  // The path may name a new swap by now: the old one was freed and taken again.
  struct stat named;
  if (::stat(swapHost.c_str(), &named) != 0 || !SameInode(named, now)) return SwapCheck::Gone;

  struct stat current;
  const bool present = ::stat(databank.host.c_str(), &current) == 0;
  bool recovered = false;
  if (present && SameInode(current, now)) {
    // A writer of ours stopped before it replaced the databank: it is whole as it is.
    recovered = ::unlink(swapHost.c_str()) == 0;
  } else if (platform::SameFileSystem(swapHost, platform::HostFolderOf(databank.host))) {
    recovered = ::rename(swapHost.c_str(), databank.host.c_str()) == 0;
  } else {
    // Another file system: the swap's bytes are copied back whole, then the swap goes.
    platform::ReplacementFile back(databank.host);
    off_t copied = 0;
    const bool written = back.CopyFrom(file.Descriptor(), copied) && back.Commit(&now);
    recovered = written && ::unlink(swapHost.c_str()) == 0;
  }
  if (recovered) LogMessage({"Database ", databank.name, " ==>> recovered swap ", swap, " left by a stopped writer"});
  return recovered ? SwapCheck::Recovered : SwapCheck::Live;
}

SwapLock::~SwapLock() { Release(); }

bool SwapLock::Fail(std::string reason) {
  reason_ = std::move(reason);
  return false;
}

// Taking the lock, as every program of the family sees it: a file at the swap path
// holds off every writer. Ours is a whole copy of the databank, written under a name of
// its own and linked in at the swap path only when nothing is there, so the databank
// itself never goes missing; a peer that moves the databank to the swap path instead is
// waited for all the same. The copy is a file of its own, never a hard link of the
// databank: Wine's MoveFile(databank, swap) finds a swap that is the databank's own
// inode, reports success and moves nothing, and its writer would then rewrite the
// databank beside us; a swap that is another file makes it fail and wait. While the
// lock is ours we hold an exclusive flock() on the swap file: that tells our waiters a
// live lock from one left by a program that stopped.
SwapLock::Attempt SwapLock::Acquire(const std::string& swapHost, platform::HostFile& databankFile) {
  const bool network = platform::IsNetworkFileSystem(swapHost) || platform::IsNetworkFileSystem(databank_.host);
  struct stat copied;
  if (::fstat(databankFile.Descriptor(), &copied) != 0) {
    // Some network file systems answer for the name: a databank replaced just now reads
    // as gone. It is looked at again.
    if (errno == ENOENT || errno == ESTALE) return Attempt::Busy;
    reason_ = FileReason(databank_, errno);
    return Attempt::Failed;
  }
  int error = 0;
  // A half-written copy never stands at the swap path.
  platform::ReplacementFile copy(swapHost);
  if (copy.Named()) RemoveCopiesOfStoppedWriters(swapHost, network);
  off_t offset = 0;
  const bool written = copy.CopyFrom(databankFile.Descriptor(), offset);
  if (!written) error = copy.Error();
  if (!(written && copy.CommitNew())) {
    if (copy.Error() == EEXIST || (network && copy.Error() == EPERM)) return Attempt::Busy;
    if (error == 0) error = copy.Error() != 0 ? copy.Error() : EIO;
    reason_ = Join({"cannot lock ", databank_.path, ": ", swap_, ": ", platform::ErrorText(error)});
    return Attempt::Failed;
  }

  // A waiter that looks whether this new swap file was left behind holds its flock for a
  // moment only: the flock is tried again for a while before the swap is given up.
  platform::HostFile swapFile(::open(swapHost.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  bool locked = false;
  for (int attempt = 0; swapFile.IsOpen() && attempt < 200 && !platform::StopRequested(); ++attempt) {
    if (::flock(swapFile.Descriptor(), LOCK_EX | LOCK_NB) == 0) {
      locked = true;
      break;
    }
    ::usleep(5000);
  }
  struct stat swapInfo;
  const bool ours = locked && ::fstat(swapFile.Descriptor(), &swapInfo) == 0;
  if (ours) swapInfo_ = swapInfo;
  // The databank must still be the whole file the swap holds a copy of: a writer that
  // replaced it, a peer that moved it away (a late MoveFile that took our swap's name),
  // or a peer still writing it would otherwise be undone or copied half.
  struct stat databankInfo;
  const bool current = ours && ::fstat(databankFile.Descriptor(), &databankInfo) == 0 &&
                       databankInfo.st_size == offset && databankInfo.st_size == copied.st_size &&
                       databankInfo.st_mtim.tv_sec == copied.st_mtim.tv_sec &&
                       databankInfo.st_mtim.tv_nsec == copied.st_mtim.tv_nsec &&
                       ::stat(databank_.host.c_str(), &before_) == 0 && SameInode(before_, databankInfo) &&
                       NamesOurSwap(swapHost) && (!network || SameAsReopened(swapFile.Descriptor(), databankFile));
  if (!current) {
    // Taken back only while the name is still our copy: a peer's moved databank there
    // is that peer's lock.
    if (ours && NamesOurSwap(swapHost)) ::unlink(swapHost.c_str());
    return Attempt::Busy;
  }
  swapFile_ = std::move(swapFile);
  previous_ = std::move(databankFile);
  swapHost_ = swapHost;
  held_ = true;
  return Attempt::Held;
}

// A network file system may number a replaced file as the one it replaced and keep its
// old times: there the copy is compared with the databank opened anew, now that the
// lock is ours, and what is read afterwards comes from that fresh open.
bool SwapLock::SameAsReopened(int swap, platform::HostFile& databankFile) const {
  platform::HostFile reopened;
  struct stat info;
  int error = 0;
  if (platform::OpenRegular(databank_.host, false, reopened, info, error) != platform::OpenResult::Opened ||
      !SameContent(reopened.Descriptor(), swap)) {
    return false;
  }
  databankFile = std::move(reopened);
  return true;
}

// The swap path still names the copy we linked in there.
bool SwapLock::NamesOurSwap(const std::string& swapHost) const {
  struct stat named;
  return ::stat(swapHost.c_str(), &named) == 0 && SameInode(named, swapInfo_);
}

// The lock is still ours as peers see it: our copy stands at the swap path and the
// databank is the file we locked. A Wine peer's MoveFile checks for the swap and then
// renames in two steps; one that checked just before we linked our copy in can still
// rename the databank over it afterwards, and then holds the lock itself.
bool SwapLock::StillHeld() const {
  struct stat now;
  return held_ && NamesOurSwap(swapHost_) && ::stat(databank_.host.c_str(), &now) == 0 && SameInode(now, before_) &&
         now.st_mtim.tv_sec == before_.st_mtim.tv_sec && now.st_mtim.tv_nsec == before_.st_mtim.tv_nsec;
}

SwapLock::State SwapLock::Take() {
  const auto since = std::chrono::steady_clock::now();
  int reported = 0;
  const std::string unusable = Unusable(databank_);
  if (!unusable.empty()) {
    Fail(unusable);
    return State::Failed;
  }
  const bool shared = platform::IsSharedFolder(platform::HostFolderOf(databank_.host));
  State state = State::Failed;
  bool wait = false;
  for (;;) {
    if (wait) {
      if (lockWaitLimit >= 0 && Seconds(since) >= lockWaitLimit) {
        Fail(Join({databank_.path, " is still locked by another program (", swap_, ")"}));
        break;
      }
      ReportWait(databank_, since, reported);
      platform::WaitForEvents(kPollMilliseconds);
    }
    wait = true;
    platform::ProcessPendingEvents();
    if (platform::StopRequested()) {
      Fail(Join({"stopped while waiting for ", databank_.path}));
      break;
    }
    platform::HostFile databankFile;
    struct stat info;
    int error = 0;
    const platform::OpenResult opened = platform::OpenRegular(databank_.host, shared, databankFile, info, error);
    if (opened == platform::OpenResult::NotRegular) {
      Fail(Join({databank_.path, " is not a regular file"}));
      break;
    }
    if (opened == platform::OpenResult::Failed) {
      Fail(FileReason(databank_, error));
      break;
    }
    // While the databank is missing its swap name has an empty file word.
    swap_ = SwapPathOf(databank_.canonical, opened == platform::OpenResult::Opened ? FileWord(databank_) : "");
    if (opened == platform::OpenResult::Missing) {
      // Missing, unless a peer has moved it to its swap file and is writing it anew.
      const SwapCheck peer = RecoverIfStale(databank_, SwapPathWhileMoved(databank_.canonical), false);
      if (peer == SwapCheck::Gone) {
        state = State::Missing;
        break;
      }
      if (peer == SwapCheck::Foreign) {
        Fail(Join({"locked by another user's file ", SwapPathWhileMoved(databank_.canonical)}));
        break;
      }
      wait = peer == SwapCheck::Live;
      continue;
    }
    const Attempt attempt = Acquire(SwapHost(swap_), databankFile);
    if (attempt == Attempt::Held) {
      state = State::Held;
      break;
    }
    if (attempt == Attempt::Failed) break;
    const SwapCheck check = RecoverIfStale(databank_, swap_, false);
    if (check == SwapCheck::Foreign) {
      Fail(Join({"locked by another user's file ", swap_}));
      break;
    }
    wait = check == SwapCheck::Live;  // a recovered or vanished swap: look again at once
  }
  if (Seconds(since) >= kReportAfterSeconds) platform::ReportActivity(platform::Activity::LockWait, "");
  return state;
}

int SwapLock::TakePrevious() { return previous_.Release(); }

bool SwapLock::Commit(platform::ReplacementFile& fresh) {
  taken_ = held_ && !StillHeld();
  const bool committed = held_ && !taken_ && fresh.Commit(&before_);
  Release();
  return committed;
}

void SwapLock::Release() {
  if (!held_) return;
  held_ = false;
  // Deleted while our flock still holds it, so no waiter takes it for a stopped writer's;
  // left alone when a peer's moved databank has taken its name (that is the peer's lock).
  if (NamesOurSwap(swapHost_)) ::unlink(swapHost_.c_str());
  swapFile_ = platform::HostFile();
  previous_ = platform::HostFile();
}

}  // namespace internal

}  // namespace Data
