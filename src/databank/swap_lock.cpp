// swap_lock.cpp - the swap-file lock of a databank, the recovery of a swap file left by
// a stopped writer, and reading a databank whole while a peer rewrites it.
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
#include <climits>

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
// A held swap file that has reached the grace is looked at again at most this often.
constexpr double kStaleLookSeconds = 1.0;
// The first bytes of every marker of ours: what tells it from a peer's moved databank.
constexpr std::string_view kMarkerHead = "Korvan lock marker\r\n";
constexpr std::size_t kMarkerSize = 256;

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

// The file begins as our markers do.
bool IsMarker(int fd) {
  char head[kMarkerHead.size()];
  return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::string_view(head, sizeof head) == kMarkerHead;
}

// The first bytes of the file a path names, read afresh through a new open: on a network
// file system this asks the server, where a status could come from a cache.
std::string FreshHead(const std::string& host) {
  // O_DIRECT: not even the kernel's page cache of a FUSE file answers.
  platform::HostFile file(::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_DIRECT));
  if (!file.IsOpen() && errno == EINVAL) file = platform::HostFile(::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // The status asked first: a FUSE file system limits reads to the size it last knew.
  struct stat info;
  std::string head(4096, '\0');
  const ssize_t got = file.IsOpen() && ::fstat(file.Descriptor(), &info) == 0
                          ? ::pread(file.Descriptor(), head.data(), head.size(), 0)
                          : -1;
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

std::string HeadOf(int fd) {
  std::string head(4096, '\0');
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

// What a marker holds: who holds the lock on which databank, and a token that no other
// lock shares. No line holds "=", so nothing in it reads as an entry.
std::string MarkerText(const internal::Databank& databank) {
  static unsigned counter = 0;
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::string text = internal::Join({kMarkerHead, "holder: ", platform::ExecutableName(), " ",
                                     internal::Number(::getpid()), " on ", host, "\r\n", "databank: ", databank.path,
                                     "\r\n", "token: ", internal::Number(now.tv_sec), ".", internal::Number(now.tv_nsec),
                                     ".", internal::Number(++counter)});
  // Every marker of one length, so that a size known from an earlier marker never cuts
  // the look at a later one short.
  if (text.size() < kMarkerSize - 2) text.resize(kMarkerSize - 2, ' ');
  return text + "\r\n";
}

// The host path that a new databank replaces: the file a symbolic link names, so that
// the link stays a link.
std::string ResolvedTarget(const std::string& host) {
  char resolved[PATH_MAX];
  return ::realpath(host.c_str(), resolved) != nullptr ? std::string(resolved) : host;
}

void ReportWait(const internal::Databank& databank, std::chrono::steady_clock::time_point since, int& reported) {
  const double waited = Seconds(since);
  if (waited < kReportAfterSeconds || static_cast<int>(waited) == reported) return;
  reported = static_cast<int>(waited);
  platform::ReportActivity(platform::Activity::LockWait,
                           internal::Join({"waiting for ", databank.path, ", locked by another program for ",
                                           internal::Number(reported), " s"}));
}

// Errors of a link or create on a network file system after which the writer waits and
// tries again rather than fail: there EPERM may mean "exists", and a file another client
// deleted may still be seen.
bool WorthAnotherTry(int error, bool network) {
  if (error == EEXIST) return true;
  return network && error != ENOSPC && error != EDQUOT && error != EROFS && error != EACCES;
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
  const bool network = platform::IsNetworkFileSystem(host);
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const bool family = (name.rfind("DSP.", 0) == 0 || name.rfind("DOD.", 0) == 0) && name.size() > 8;
    const bool kept = family && platform::IsKeptName(name);
    if (!(kept || (family && name.compare(name.size() - 4, 4, ".TMP") == 0))) continue;
    platform::HostFile file;
    struct stat info;
    int error = 0;
    if (platform::OpenRegular(host + "/" + name, true, file, info, error) != platform::OpenResult::Opened) continue;
    swaps.push_back({internal::Join({programFolder, programFolder.back() == '\\' ? "" : "\\", name}),
                     platform::AgeSeconds(info, network), !kept && platform::HeldByAnyProcess(file.Descriptor()), kept});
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
  if (::lstat(databank.host.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::stat(databank.host.c_str(), &info) != 0) {
    return Join({databank.path, " is a link to a missing file"});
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

bool OpenWhole(const Databank& databank, platform::HostFile& file, long long& length, bool* fromSwap) {
  if (fromSwap != nullptr) *fromSwap = false;
  if (databank.host.empty() || databank.climbs) return false;
  struct stat info;
  int error = 0;
  platform::OpenResult opened = platform::OpenTrusted(databank.host, file, info, error);
  // On a FUSE file system a name looked up just as a writer renamed its new databank
  // over it can name the replaced file, which then cannot be opened: looked up again a
  // moment later, it names the new one. Elsewhere a rename never leaves the name missing.
  if (opened == platform::OpenResult::Missing && platform::IsFuseFileSystem(platform::HostFolderOf(databank.host))) {
    for (int again = 0; opened == platform::OpenResult::Missing && again < 50; ++again) {
      ::usleep(1000);
      opened = platform::OpenTrusted(databank.host, file, info, error);
    }
  }
  if (opened == platform::OpenResult::Missing && OpenPeerSwap(databank, file)) {
    if (fromSwap != nullptr) *fromSwap = true;
    opened = ::fstat(file.Descriptor(), &info) == 0 ? platform::OpenResult::Opened : platform::OpenResult::Failed;
  }
  if (opened != platform::OpenResult::Opened) return false;
  length = static_cast<long long>(info.st_size);
  return true;
}

bool OpenPeerSwap(const Databank& databank, platform::HostFile& file) {
  if (databank.host.empty()) return false;
  struct stat info;
  const bool present = ::stat(databank.host.c_str(), &info) == 0;
  // A swap name without a file word (a bare name not found from the current folder) is
  // shared by many databanks and says nothing about this one.
  const std::string fileWord = present ? FileWord(databank) : std::string();
  if (present && fileWord.empty()) return false;
  const std::string swap = present ? SwapPathOf(databank.canonical, fileWord) : SwapPathWhileMoved(databank.canonical);
  platform::HostFile swapFile;
  struct stat swapInfo;
  int error = 0;
  if (platform::OpenTrusted(SwapHost(swap), swapFile, swapInfo, error) != platform::OpenResult::Opened ||
      IsMarker(swapFile.Descriptor()) || (present && SameInode(info, swapInfo))) {
    return false;
  }
  file = std::move(swapFile);
  return true;
}

// The rule of the stale swap. Recovery never writes one file's content over another:
//   a marker of ours: deleted (its writer never replaced the databank);
//   a peer's swap (the databank it moved there) while the databank is missing: moved back;
//   a peer's swap while the databank exists again: kept aside under a name of its own,
//   for a person to look at (xeb locks lists it).
SwapCheck RecoverIfStale(const Databank& databank, const std::string& swap, bool force) {
  const std::string swapHost = SwapHost(swap);
  platform::HostFile file;
  struct stat info;
  int error = 0;
  switch (platform::OpenTrusted(swapHost, file, info, error)) {
    case platform::OpenResult::Foreign:
      return SwapCheck::Foreign;
    case platform::OpenResult::NotRegular:
      return platform::IsSharedFolder(platform::HostFolderOf(swapHost)) ? SwapCheck::Foreign : SwapCheck::Live;
    case platform::OpenResult::Missing:
      return SwapCheck::Gone;
    case platform::OpenResult::Failed:
      return SwapCheck::Live;
    case platform::OpenResult::Opened:
      break;
  }
  const int fd = file.Descriptor();
  const bool network = platform::IsNetworkFileSystem(swapHost);
  if (!platform::SwapIsStale(fd, network, force)) return SwapCheck::Live;
  // The path may name a new swap by now: the old one was freed and taken again. Where
  // inode numbers say little (a network file system), the content tells.
  struct stat named;
  if (::stat(swapHost.c_str(), &named) != 0 || !SameInode(named, info) ||
      (network && FreshHead(swapHost) != HeadOf(fd))) {
    return SwapCheck::Gone;
  }
  struct stat current;
  const bool present = ::stat(databank.host.c_str(), &current) == 0;
  if (IsMarker(fd) || (present && SameInode(current, info))) {
    if (::unlink(swapHost.c_str()) != 0) return SwapCheck::Live;
    LogMessage({"Database ", databank.name, " ==>> recovered swap ", swap, " left by a stopped writer"});
  } else if (!present) {
    if (!platform::MoveBack(swapHost, fd, databank.host)) return SwapCheck::Live;
    LogMessage({"Database ", databank.name, " ==>> recovered swap ", swap, " left by a stopped writer"});
  } else {
    const std::string kept = platform::SetAside(swapHost);
    if (kept.empty()) return SwapCheck::Live;
    LogMessage({"Database ", databank.name, " ==>> kept swap ", swap, " as ", swap, kept.substr(swapHost.size())});
  }
  return SwapCheck::Recovered;
}

LockWait::LockWait(const Databank& databank) : databank_(databank), since_(std::chrono::steady_clock::now()) {}

LockWait::~LockWait() {
  if (Seconds(since_) >= kReportAfterSeconds) platform::ReportActivity(platform::Activity::LockWait, "");
}

bool LockWait::HandleEvents(std::string& reason) {
  platform::ProcessPendingEvents();
  if (!platform::StopRequested()) return true;
  reason = Join({"stopped while waiting for ", databank_.path});
  return false;
}

// Only looks: a stat of the swap path between blocking waits for events, and a look at
// its file for staleness once it has reached the grace (at most every second).
LockWait::Seen LockWait::UntilChanged(const std::string& swap, std::string& reason) {
  const std::string host = SwapHost(swap);
  const bool network = platform::IsNetworkFileSystem(host);
  struct stat first;
  if (::stat(host.c_str(), &first) != 0) return Seen::Changed;
  for (;;) {
    if (lockWaitLimit >= 0 && Seconds(since_) >= lockWaitLimit) {
      reason = Join({databank_.path, " is still locked by another program (", swap, ")"});
      return Seen::Ended;
    }
    ReportWait(databank_, since_, reported_);
    platform::WaitForEvents(kPollMilliseconds);
    if (!HandleEvents(reason)) return Seen::Ended;
    struct stat now;
    // A network file system may keep one inode number for a name whose file was
    // replaced: there a new time of change tells it too.
    if (::stat(host.c_str(), &now) != 0 || !SameInode(now, first) ||
        (network && (now.st_mtim.tv_sec != first.st_mtim.tv_sec || now.st_mtim.tv_nsec != first.st_mtim.tv_nsec))) {
      return Seen::Changed;
    }
    if (platform::AgeSeconds(now, network) >= platform::StaleSeconds(network) &&
        Seconds(lastStaleLook_) >= kStaleLookSeconds) {
      lastStaleLook_ = std::chrono::steady_clock::now();
      return Seen::OldEnough;
    }
  }
}

bool LockWait::UntilFree(const std::string& swap, std::string& reason) {
  for (;;) {
    switch (RecoverIfStale(databank_, swap, false)) {
      case SwapCheck::Foreign:
        reason = Join({"locked by another user's file ", swap});
        return false;
      case SwapCheck::Recovered:
      case SwapCheck::Gone:
        return true;
      case SwapCheck::Live:
        break;
    }
    const Seen seen = UntilChanged(swap, reason);
    if (seen == Seen::Ended) return false;
    if (seen == Seen::Changed) return true;
  }
}

SwapLock::~SwapLock() { Release(); }

// Taking the lock, as every program of the family sees it: a file at the swap path
// holds off every writer. Ours is a marker that holds no databank content. It is made
// unnamed (or under a temporary name of its own), flocked, and only then linked in at
// the swap path, which fails when anything is there: so the swap path never names a
// marker of ours without its flock, and a live lock is never taken for a stopped
// writer's. A peer built for Windows, which moves the databank onto the swap path,
// finds it taken and waits. Where links are refused the marker is created at the swap
// path with O_EXCL, then flocked, and its holder checks that the path still names it.
SwapLock::Attempt SwapLock::PlaceMarker(const std::string& swapHost) {
  network_ = platform::IsNetworkFileSystem(swapHost);
  grace_ = platform::StaleSeconds(network_);
  token_ = MarkerText(databank_);
  const std::string folder = platform::HostFolderOf(swapHost);
  platform::HostFile marker(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  std::string named;
  if (!marker.IsOpen()) {
    platform::RemoveTempFilesOfStoppedWriters(swapHost);
    named = platform::TempNameBeside(swapHost);
    marker = platform::HostFile(::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  }
  int error = marker.IsOpen() ? 0 : errno;
  bool linked = false;
  // On a network file system the token must be on the server before the marker is
  // linked in, so that the holder's own fresh look finds it there.
  if (error == 0 && platform::WriteWhole(marker.Descriptor(), token_, error) &&
      (!network_ || ::fsync(marker.Descriptor()) == 0 || (error = errno, false))) {
    if (::flock(marker.Descriptor(), LOCK_EX) != 0) {
      error = errno;
    } else if (named.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(marker.Descriptor());
      linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, swapHost.c_str(), AT_SYMLINK_FOLLOW) == 0;
    } else {
      linked = ::link(named.c_str(), swapHost.c_str()) == 0;
    }
    if (!linked && error == 0) error = errno;
  }
  // A network file system may report a link as failed that the server made all the
  // same: the swap path holding our token says so.
  if (!linked && network_ && marker.IsOpen() && FreshHead(swapHost) == token_) linked = true;
  if (!named.empty()) ::unlink(named.c_str());
  const bool noLinks = !linked && !named.empty() &&
                       (error == ENOSYS || error == EOPNOTSUPP || error == EMLINK || (error == EPERM && !network_));
  if (noLinks) {
    marker = platform::HostFile(::open(swapHost.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    error = marker.IsOpen() ? 0 : errno;
    linked = marker.IsOpen() && ::flock(marker.Descriptor(), LOCK_EX) == 0 &&
             platform::WriteWhole(marker.Descriptor(), token_, error);
    if (marker.IsOpen() && !linked) {
      ::unlink(swapHost.c_str());
      if (error == 0) error = EIO;
    }
  }
  if (linked && ::fstat(marker.Descriptor(), &markerInfo_) != 0) {
    error = errno;
    linked = false;
  }
  if (linked) {
    swapHost_ = swapHost;
    marker_ = std::move(marker);
    held_ = true;
    refreshed_ = std::chrono::steady_clock::now();
    // Created with O_EXCL, the path may have been taken by a peer's move since.
    if (NamesOurMarker()) return Attempt::Held;
    Release();
    return Attempt::Busy;
  }
  if (WorthAnotherTry(error, network_)) return Attempt::Busy;
  reason_ = Join({"cannot lock ", databank_.path, ": ", swap_, ": ", platform::ErrorText(error)});
  return Attempt::Failed;
}

// The swap path still names our marker. Asked of the file system afresh: a stat, and on
// a network file system, where a status may come from a cache and inode numbers belong
// to names rather than files, the marker's own token read from the server.
bool SwapLock::NamesOurMarker() const {
  if (network_) {
    // A network file system may fail a look now and then (a name another client just
    // replaced): looked at again before the marker counts as gone.
    for (int look = 0; look < 5; ++look) {
      const std::string head = FreshHead(swapHost_);
      if (!head.empty()) return head == token_;
      struct stat named;
      if (::stat(swapHost_.c_str(), &named) != 0 && errno == ENOENT) return false;
      ::usleep(10000);
    }
    return false;
  }
  struct stat named;
  return ::stat(swapHost_.c_str(), &named) == 0 && SameInode(named, markerInfo_);
}

// The lease: a holder commits only while its marker has been kept fresh within half the
// grace and still stands at the swap path. A writer stopped (or starved) for longer may
// have had its marker taken for a stopped writer's by a machine that cannot see its
// flock; it starts again rather than write over what others did meanwhile.
bool SwapLock::LeaseHolds() const { return Seconds(refreshed_) < grace_ / 2 && NamesOurMarker(); }

// A lease that has run out (the writer was stopped or starved past half the grace) is
// not renewed: the commit is to find out, and start again.
void SwapLock::KeepFresh() {
  const double since = Seconds(refreshed_);
  if (!held_ || since < grace_ / 4 || since >= grace_ / 2) return;
  ::futimens(marker_.Descriptor(), nullptr);
  refreshed_ = std::chrono::steady_clock::now();
}

SwapLock::State SwapLock::Take() {
  const std::string unusable = Unusable(databank_);
  if (!unusable.empty()) {
    reason_ = unusable;
    return State::Failed;
  }
  LockWait wait(databank_);
  for (;;) {
    if (!wait.HandleEvents(reason_)) return State::Failed;
    platform::HostFile databankFile;
    struct stat info;
    int error = 0;
    switch (platform::OpenTrusted(databank_.host, databankFile, info, error)) {
      case platform::OpenResult::NotRegular:
        reason_ = Join({databank_.path, ::lstat(databank_.host.c_str(), &info) == 0 && S_ISLNK(info.st_mode)
                                            ? " is another user's file or a link in a shared folder"
                                            : " is not a regular file"});
        return State::Failed;
      case platform::OpenResult::Foreign:
        reason_ = Join({databank_.path, " is another user's file or a link in a shared folder"});
        return State::Failed;
      case platform::OpenResult::Failed:
        reason_ = FileReason(databank_, error);
        return State::Failed;
      case platform::OpenResult::Missing: {
        // Missing, unless a peer has moved it to its swap path and is writing it anew.
        swap_ = SwapPathOf(databank_.canonical, "");
        const std::string moved = SwapPathWhileMoved(databank_.canonical);
        struct stat there;
        if (::stat(SwapHost(moved).c_str(), &there) != 0) return State::Missing;
        if (!wait.UntilFree(moved, reason_)) return State::Failed;
        continue;
      }
      case platform::OpenResult::Opened:
        break;
    }
    databankFile = platform::HostFile();
    swap_ = SwapPathOf(databank_.canonical, FileWord(databank_));
    const Attempt attempt = PlaceMarker(SwapHost(swap_));
    if (attempt == Attempt::Failed) return State::Failed;
    if (attempt == Attempt::Held) {
      // What is rewritten is the databank as it stands now that the lock is ours.
      if (platform::OpenTrusted(databank_.host, previous_, before_, error) == platform::OpenResult::Opened) {
        target_ = ResolvedTarget(databank_.host);
        return State::Held;
      }
      Release();  // moved or deleted meanwhile: looked at afresh
      continue;
    }
    if (!wait.UntilFree(swap_, reason_)) return State::Failed;
  }
}

int SwapLock::TakePrevious() { return previous_.Release(); }

bool SwapLock::Commit(platform::ReplacementFile& fresh) {
  lost_ = false;
  if (!held_) return false;
  // The databank must still be the file read under the lock, and the lock surely ours.
  struct stat now;
  const bool same = ::stat(target_.c_str(), &now) == 0 && SameInode(now, before_) &&
                    now.st_mtim.tv_sec == before_.st_mtim.tv_sec && now.st_mtim.tv_nsec == before_.st_mtim.tv_nsec;
  if (!same || !LeaseHolds()) {
    lost_ = true;
    Release();
    return false;
  }
  const bool committed = fresh.Commit(&before_);
  // On a network file system a rename that fails sends the writer back to waiting.
  if (!committed && WorthAnotherTry(fresh.Error(), network_)) lost_ = true;
  Release();
  return committed;
}

void SwapLock::Release() {
  if (!held_) return;
  held_ = false;
  // Deleted while our flock still holds it, so no waiter takes it for a stopped writer's;
  // left alone when the path names another file (a peer's move took it).
  if (NamesOurMarker()) ::unlink(swapHost_.c_str());
  marker_ = platform::HostFile();
  previous_ = platform::HostFile();
}

}  // namespace internal

}  // namespace Data
