// swap_lock.cpp - the swap-file lock of a databank among the family's programs, its swap
// names, what is done about a swap left behind, and readers waiting out a peer's rewrite.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "databank/data.h"
#include "databank/store_internal.h"
#include "databank/swap_lock.h"
#include "platform/activity.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/text.h"

namespace Data {

namespace {

// How long a blocking wait sleeps between two looks at the swap file, using no
// processor time.
constexpr int kPollMilliseconds = 20;
// A lock wait this long is shown to the user.
constexpr double kReportAfterSeconds = 2.0;
// A held swap file that has reached the grace is looked at again at most this often.
constexpr double kStaleLookSeconds = 1.0;
// What blocks a writer is told in the log no more often than this.
constexpr double kTellEverySeconds = 60.0;
// The first bytes of every marker of ours: what tells it from a peer's moved databank.
constexpr std::string_view kMarkerHead = "Korvan lock marker\r\n";
constexpr std::size_t kMarkerSize = 256;


double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The file word of the swap name of an existing databank: the file's name as its folder
// lists it. The canonical name is the whole path (a bare name taken from the program
// folder), so the swap name is the same from every current folder.
std::string FileWord(const internal::Databank& databank) {
  return databank.canonical.substr(databank.canonical.rfind('\\') + 1);
}

// The folder word of a swap name: "Root" for "C:\FileLoc" (however it is spelled),
// otherwise the last folder of the databank's name; empty for a name without "\".
std::string FolderWord(std::string_view name) {
  if (platform::EqualsNoCase(name, platform::kFileLocPath)) return "Root";
  const std::size_t last = name.rfind('\\');
  if (last == std::string_view::npos) return {};
  const std::string_view folder = name.substr(0, last);
  const std::size_t before = folder.rfind('\\');
  return std::string(before == std::string_view::npos ? folder : folder.substr(before + 1));
}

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

// The holder that a marker names runs on this machine: its pid is a live process here.
// Where flock() is seen (a local file system) it proves the same; this covers the
// moment on a FUSE file system between linking a marker in and taking its flock through
// the swap path, in which a stopped holder must not look stopped for good.
bool HolderRunsHere(int fd) {
  const std::string head = HeadOf(fd);
  const std::size_t at = head.find("\r\nholder: ");
  if (at == std::string::npos) return false;
  const std::size_t end = head.find("\r\n", at + 2);
  const std::string line = head.substr(at + 10, end == std::string::npos ? std::string::npos : end - at - 10);
  const std::size_t on = line.rfind(" on ");
  const std::size_t space = line.rfind(' ', on == std::string::npos ? 0 : on - 1);
  if (on == std::string::npos || space == std::string::npos) return false;
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  if (line.substr(on + 4) != host) return false;
  const long pid = std::strtol(line.c_str() + space + 1, nullptr, 10);
  if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
  // A process that has ended but is not yet reaped holds nothing.
  char state = 0;
  if (FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    if (std::fscanf(stat, "%*d %*s %c", &state) != 1) state = 0;
    std::fclose(stat);
  }
  return state != 'Z' && state != 'X';
}

// What a marker holds: who holds the lock on which databank, and a token that no other
// lock shares. No line holds "=", so nothing in it reads as an entry.
std::string MarkerText(const internal::Databank& databank) {
  // Process-wide, like the process id beside it: two programs in one process (each its
  // own Environment, in threads of their own) never share a token.
  static std::atomic<unsigned> counter{0};
  char host[256] = "";
  ::gethostname(host, sizeof host - 1);
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::string text = internal::Join({kMarkerHead, "holder: ", databank.env.executableName, " ",
                                     internal::Number(::getpid()), " on ", host, "\r\n", "databank: ", databank.path,
                                     "\r\n", "token: ", internal::Number(now.tv_sec), ".", internal::Number(now.tv_nsec),
                                     ".", internal::Number(++counter)});
  // Every marker of one length, so that a size known from an earlier marker never cuts
  // the look at a later one short.
  if (text.size() < kMarkerSize - 2) text.resize(kMarkerSize - 2, ' ');
  return text + "\r\n";
}

// Errors of a link or create on a network file system after which the writer waits and
// tries again rather than fail: there EPERM may mean "exists", and a file another client
// deleted may still be seen.
bool WorthAnotherTry(int error, bool network) {
  if (error == EEXIST) return true;
  return network && error != ENOSPC && error != EDQUOT && error != EROFS && error != EACCES;
}

}  // namespace

namespace {

// How a file found at a swap name is described to a person: its lines, size and age.
std::string Describe(const std::string& what, const std::string& path, const std::string& host, bool network) {
  platform::HostFile file;
  struct stat info;
  int error = 0;
  if (platform::OpenRegular(host, false, file, info, error) != platform::OpenResult::Opened) {
    return internal::Join({what, " ", path, ": missing"});
  }
  long long lines = 0;
  bool open = false;  // the last line has no line break
  std::string buffer(1 << 16, '\0');
  for (ssize_t got; (got = ::read(file.Descriptor(), buffer.data(), buffer.size())) > 0;) {
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n' || (buffer[i] == '\r' && !(i + 1 < got && buffer[i + 1] == '\n'))) ++lines;
    }
    open = buffer[got - 1] != '\n' && buffer[got - 1] != '\r';
  }
  if (open && info.st_size > 0) ++lines;
  const std::string kind = IsMarker(file.Descriptor()) ? ", a lock marker" : "";
  return internal::Join({what, " ", path, ": ", internal::Number(lines), " lines, ", internal::Number(info.st_size),
                         " bytes, changed ", internal::Number(static_cast<long long>(platform::AgeSeconds(info, network))),
                         " s ago", kind});
}

// The local time of a file's last status change, for a person: when a swap was taken.
std::string ChangedAt(const struct stat& info) {
  std::tm local{};
  ::localtime_r(&info.st_ctim.tv_sec, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// Names a program path for a shell: in single quotes, as every "\" is meant literally.
std::string Quoted(std::string_view path) { return internal::Join({"'", path, "'"}); }

}  // namespace

std::string SwapPathOf(platform::Environment& env, std::string_view canonical, std::string_view fileWord) {
  if (TempDir(env).empty()) InitDatabank(env);
  return internal::Join({TempDir(env), "\\DSP.", FolderWord(canonical), ".", fileWord, ".TMP"});
}

// The swap path a peer holds while the databank is moved away: named after the file as
// the name spells it, since the file existed when that peer took the lock.
std::string SwapPathWhileMoved(platform::Environment& env, std::string_view canonical) {
  const std::size_t last = canonical.rfind('\\');
  return SwapPathOf(env, canonical, last == std::string_view::npos ? canonical : canonical.substr(last + 1));
}

void LimitLockWaits(platform::Environment& env, double seconds) { env.lockWaitLimit = seconds; }

double StaleGraceSeconds() { return platform::StaleSeconds(false); }

std::vector<SwapFile> ListSwapFiles(platform::Environment& env, std::string_view folder) {
  const std::string programFolder = folder.empty() ? (TempDir(env).empty() ? (InitDatabank(env), TempDir(env)) : TempDir(env))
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
    if (!(kept || (family && platform::EqualsNoCase(name.substr(name.size() - 4), ".TMP")))) continue;
    platform::HostFile file;
    struct stat info;
    int error = 0;
    if (platform::OpenRegular(host + "/" + name, true, file, info, error) != platform::OpenResult::Opened) continue;
    SwapFile swap{internal::Join({programFolder, programFolder.back() == '\\' ? "" : "\\", name}),
                  platform::AgeSeconds(info, network), false, kept, false};
    if (!kept) {
      swap.held = platform::HeldByAnyProcess(file.Descriptor()) ||
                  (network && swap.ageSeconds < platform::StaleSeconds(true));
      swap.left = !swap.held && !IsMarker(file.Descriptor()) && name.rfind("DSP.", 0) == 0;
    }
    swaps.push_back(swap);
  }
  ::closedir(dir);
  std::sort(swaps.begin(), swaps.end(), [](const SwapFile& a, const SwapFile& b) { return a.path < b.path; });
  return swaps;
}

// A person's choice about a swap that another program left: it never happens alone,
// since nothing shows whose databank the swap holds (swap names collide).
platform::Outcome RecoverSwap(platform::Environment& env, std::string_view name, SwapChoice choice, std::string& shown) {
  using internal::Join;
  using internal::LogMessage;
  const internal::Databank databank(env, name);
  const std::string unusable = internal::Unusable(databank);
  if (!unusable.empty()) return platform::Outcome::Failed(unusable);
  const bool network = platform::IsNetworkFileSystem(platform::HostPath(TempDir(env)));
  std::vector<std::string> lines;
  std::vector<std::string> peers, ours;
  for (const std::string& swap : internal::SwapsNow(databank)) {
    const std::string host = platform::HostPathOfNamedFile(swap);
    lines.push_back(Describe("swap", swap, host, network));
    platform::HostFile file;
    struct stat info;
    int error = 0;
    switch (platform::OpenTrusted(host, file, info, error)) {
      case platform::OpenResult::Opened:
        break;
      case platform::OpenResult::Missing:
        continue;
      default:
        return platform::Outcome::Failed(Join({"locked by another user's file ", swap}));
    }
    if (platform::HeldByAnyProcess(file.Descriptor())) {
      shown = JoinLines(lines);
      return platform::Outcome::Failed(Join({swap, " is held by a running program"}));
    }
    (IsMarker(file.Descriptor()) ? ours : peers).push_back(swap);
  }
  lines.push_back(Describe("databank", databank.path, databank.host, network));
  shown = JoinLines(lines);
  if (choice == SwapChoice::Show) return platform::Outcome::Done();
  // A marker of ours that no one holds never replaced anything: it goes whatever is chosen.
  for (const std::string& swap : ours) {
    ::unlink(platform::HostPathOfNamedFile(swap).c_str());
    LogMessage(env, {"Database ", databank.name, " ==>> removed lock marker ", swap, " left by a stopped writer"});
  }
  if (peers.empty()) return platform::Outcome::Done();
  if (peers.size() > 1) {
    return platform::Outcome::Failed(Join({"more than one swap holds a databank: ", peers[0], " and ", peers[1],
                                           "; move one away and ask again"}));
  }
  const std::string& swap = peers.front();
  const std::string swapHost = platform::HostPathOfNamedFile(swap);
  if (choice == SwapChoice::KeepDatabank) {
    const std::string kept = platform::SetAside(swapHost);
    if (kept.empty()) return platform::Outcome::Failed(Join({swap, ": ", platform::ErrorText(errno)}));
    const std::string keptName = Join({swap, kept.substr(swapHost.size())});
    LogMessage(env, {"Database ", databank.name, " ==>> kept swap ", swap, " as ", keptName});
    shown += Join({"\nkept ", keptName});
    return platform::Outcome::Done();
  }
  platform::HostFile file;
  struct stat info;
  int error = 0;
  if (platform::OpenTrusted(swapHost, file, info, error) != platform::OpenResult::Opened) {
    return platform::Outcome::Failed(Join({swap, ": ", platform::ErrorText(error)}));
  }
  struct stat there;
  if (::lstat(databank.host.c_str(), &there) == 0) {
    const std::string target = platform::ResolvedHostPath(databank.host);
    const std::string kept = platform::SetAside(target);
    if (kept.empty()) return platform::Outcome::Failed(internal::FileReason(databank, errno));
    const std::string keptName = platform::ProgramPath(kept);
    LogMessage(env, {"Database ", databank.name, " ==>> kept databank as ", keptName});
    shown += Join({"\nkept ", keptName});
  }
  if (!platform::MoveBack(swapHost, file.Descriptor(), platform::ResolvedHostPath(databank.host))) {
    return platform::Outcome::Failed(Join({"cannot move ", swap, " back to ", databank.path}));
  }
  LogMessage(env, {"Database ", databank.name, " ==>> moved swap ", swap, " back"});
  return platform::Outcome::Done();
}

std::string BlockedBy(const platform::Environment& env) { return internal::BlockedText(env); }

namespace internal {

Databank::Databank(platform::Environment& env, std::string_view passed)
    : env(env), name(passed), path(DatabankPath(env, passed)) {
  canonical = platform::ListedProgramPath(path);
  host = platform::HostPath(canonical);
  climbs = platform::ClimbsAboveRoot(JoinedPath(env, passed));
}

std::string FileReason(const Databank& databank, int error) {
  return Join({databank.path, ": ", platform::ErrorText(error)});
}

// The swap names of a databank, the protocol that every writer of ours keeps:
//   real   after the file's real place: links followed, under the first drive (in letter
//          order) whose root holds it, folder and file as the file system spells them;
//          so every name of one file gives this one name, and writers of ours exclude
//          each other whatever name each was given;
//   given  after the name as given (the folder as written, the file as listed), which is
//          what a peer derives; taken as a second marker, after the first, when it is
//          another name (letter case aside: a swap counts in any case).
// A missing file gives the file word empty, as the family's rule does.
SwapNames SwapNamesNow(const Databank& databank) {
  SwapNames names;
  struct stat info;
  const bool present = !databank.host.empty() && ::stat(databank.host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  names.given = SwapPathOf(databank.env, databank.canonical, present ? FileWord(databank) : std::string());
  if (present) {
    const std::string real = platform::RealProgramPath(databank.host);
    if (!real.empty()) names.real = SwapPathOf(databank.env, real, real.substr(real.rfind('\\') + 1));
  } else if (!databank.host.empty()) {
    const std::string folder = platform::RealProgramPath(platform::HostFolderOf(databank.host));
    if (!folder.empty()) {
      names.real = SwapPathOf(databank.env, Join({folder, folder.back() == '\\' ? "" : "\\", FileWord(databank)}), "");
    }
  }
  if (names.real.empty()) names.real.swap(names.given);
  if (platform::EqualsNoCase(names.real, names.given)) names.given.clear();
  return names;
}

std::vector<std::string> SwapsNow(const Databank& databank) {
  const SwapNames names = SwapNamesNow(databank);
  std::vector<std::string> found;
  std::set<std::string> seen;
  for (const std::string& name : {names.real, names.given, SwapPathWhileMoved(databank.env, databank.canonical)}) {
    if (name.empty()) continue;
    for (const std::string& swap : platform::NamedAnyCase(name)) {
      if (seen.insert(platform::Upper(swap)).second) found.push_back(swap);
    }
  }
  return found;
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

namespace {

// A peer rewrites the databank: a file at one of its swap names, in any letter case,
// that is no marker of ours and has changed within the grace. A peer's swap holds the
// previous databank while the databank itself is missing or half written.
bool PeerRewriting(const Databank& databank) {
  for (const std::string& swap : SwapsNow(databank)) {
    const std::string host = platform::HostPathOfNamedFile(swap);
    platform::HostFile file;
    struct stat info;
    int error = 0;
    if (platform::OpenTrusted(host, file, info, error) != platform::OpenResult::Opened || IsMarker(file.Descriptor())) {
      continue;
    }
    const bool network = platform::IsNetworkFileSystem(host);
    if (platform::AgeSeconds(info, network) < platform::StaleSeconds(network)) return true;
  }
  return false;
}

// Readers wait out a peer's rewrite, at most the grace: past it the databank is read as
// it stands. A step says whether the wait is over; the blocking form sleeps between steps.
bool PeerRewriteOver(const Databank& databank, ReadWait& wait) {
  if (!PeerRewriting(databank)) {
    wait.since.reset();
    return true;
  }
  if (!wait.since) wait.since = std::chrono::steady_clock::now();
  const double grace = platform::StaleSeconds(platform::IsNetworkFileSystem(platform::HostPath(TempDir(databank.env))));
  return Seconds(*wait.since) >= grace || platform::StopRequested();
}

}  // namespace

bool OpenWhole(const Databank& databank, platform::HostFile& file, long long& length, ReadWait* wait, bool* notYet) {
  if (databank.host.empty() || databank.climbs) return false;
  if (wait != nullptr) {
    *notYet = !PeerRewriteOver(databank, *wait);
    if (*notYet) return false;
  } else {
    ReadWait blocking;
    while (!PeerRewriteOver(databank, blocking)) PauseBetweenSteps();
  }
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
  if (opened != platform::OpenResult::Opened) return false;
  length = static_cast<long long>(info.st_size);
  return true;
}

// What is done alone about a swap file that looks left behind (platform::WhatToDoAlone):
//   a marker of ours with no flock on it (on a share: past its lease): deleted, since
//   its writer never replaced the databank;
//   anything else (a peer's moved databank): nothing. Whose databank it holds cannot be
//   told, so writers wait and say why, and a person decides (xeb recover).
SwapCheck RecoverIfStale(const Databank& databank, const std::string& swap) {
  const std::string swapHost = platform::HostPathOfNamedFile(swap);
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
      return SwapCheck::Failed;
    case platform::OpenResult::Opened:
      break;
  }
  const int fd = file.Descriptor();
  const bool network = platform::IsNetworkFileSystem(swapHost);
  // Locally a marker of ours is alive exactly while its flock is held (or its holder
  // still runs, below): one without it is stale at once, whatever its age; anything else
  // once it has reached the grace. The flock is asked first, so that a waiter on a held
  // swap reads nothing of it.
  const bool stale = platform::SwapIsStale(fd, network, !network) &&
                     (network || IsMarker(fd) || platform::SwapIsStale(fd, network));
  if (!stale) return SwapCheck::Live;
  // A second name of the databank itself (its own inode) holds nothing of its own either.
  struct stat current;
  const bool itself = ::stat(databank.host.c_str(), &current) == 0 && platform::SameFile(current, info);
  if (platform::WhatToDoAlone(IsMarker(fd) || itself, false, true) != platform::LeftBehind::Delete) {
    return SwapCheck::PeerLeft;
  }
  if (!network && IsMarker(fd) && HolderRunsHere(fd)) return SwapCheck::Live;
  // The path may name a new swap by now: the old one was freed and taken again. Where
  // inode numbers say little (a network file system), the content tells.
  struct stat named;
  if (::stat(swapHost.c_str(), &named) != 0 || !platform::SameFile(named, info) ||
      (network && FreshHead(swapHost) != HeadOf(fd))) {
    return SwapCheck::Gone;
  }
  if (::unlink(swapHost.c_str()) != 0) return SwapCheck::Failed;
  LogMessage(databank.env, {"Database ", databank.name, " ==>> removed lock marker ", swap, " left by a stopped writer"});
  return SwapCheck::Recovered;
}

LockWait::LockWait(const Databank& databank) : databank_(databank), since_(std::chrono::steady_clock::now()) {}

LockWait::~LockWait() {
  // Only what this wait told: another wait of the window's may still be blocked.
  if (told_ && !BlockedText(databank_.env).empty()) SetBlockedText(databank_.env, "");
  if (Seconds(since_) >= kReportAfterSeconds) databank_.env.Report(platform::Activity::LockWait, "");
}

bool LockWait::NotStopped(std::string& reason) const {
  if (!platform::StopRequested()) return true;
  reason = Join({"stopped while waiting for ", databank_.path});
  return false;
}

void LockWait::WaitFor(const std::string& swap) {
  swap_ = swap;
  looked_ = false;
}

void LockWait::Report() {
  const double waited = Seconds(since_);
  if (waited < kReportAfterSeconds || static_cast<int>(waited) == reported_) return;
  reported_ = static_cast<int>(waited);
  const std::string& blocked = BlockedText(databank_.env);
  databank_.env.Report(platform::Activity::LockWait,
                           blocked.empty() ? Join({"waiting for ", databank_.path, ", locked by another program for ",
                                                   Number(reported_), " s"})
                                           : blocked);
}

// Told where it matters, and no more often than a person can read it: the log at most
// once a minute, the status line and xeb's standard error through the activity report.
void LockWait::TellBlocked(const std::string& swap) {
  struct stat info;
  if (::stat(platform::HostPathOfNamedFile(swap).c_str(), &info) != 0) return;
  const std::string text =
      Join({databank_.path, " waits for ", swap, ", which another program left there at ", ChangedAt(info),
            "; xeb recover ", Quoted(databank_.path),
            " shows it and puts one file back (--restore-swap or --keep-databank)"});
  const bool changed = text != BlockedText(databank_.env);
  SetBlockedText(databank_.env, text);
  told_ = true;
  if (changed || Seconds(lastTold_) >= kTellEverySeconds) {
    lastTold_ = std::chrono::steady_clock::now();
    LogMessage(databank_.env, {"Database ", databank_.name, " ==>> ", text});
    reported_ = -1;
  }
  Report();
}

// Only looks: a stat of the swap path, and a look at its file for staleness at most
// every second: locally at any age (a marker whose holder has just died is stale at
// once), on a share once it has reached the grace.
LockWait::Look LockWait::LookOnce(std::string& reason) {
  const std::string host = platform::HostPathOfNamedFile(swap_);
  const bool network = platform::IsNetworkFileSystem(host);
  if (looked_) {
    if (!NotStopped(reason)) return Look::Ended;
    struct stat now;
    // A network file system may keep one inode number for a name whose file was
    // replaced: there a new time of change tells it too.
    if (::stat(host.c_str(), &now) != 0 || !platform::SameFile(now, first_) ||
        (network && (now.st_mtim.tv_sec != first_.st_mtim.tv_sec || now.st_mtim.tv_nsec != first_.st_mtim.tv_nsec))) {
      swap_.clear();
      return Look::Free;
    }
    if ((!network || platform::AgeSeconds(now, network) >= platform::StaleSeconds(network)) &&
        Seconds(lastStaleLook_) >= kStaleLookSeconds) {
      lastStaleLook_ = std::chrono::steady_clock::now();
      looked_ = false;
    }
  }
  if (!looked_) {
    switch (RecoverIfStale(databank_, swap_)) {
      case SwapCheck::Foreign:
        reason = Join({"locked by another user's file ", swap_});
        return Look::Ended;
      case SwapCheck::Recovered:
      case SwapCheck::Gone:
        swap_.clear();
        return Look::Free;
      case SwapCheck::PeerLeft:
        TellBlocked(swap_);
        break;
      case SwapCheck::Live:
      case SwapCheck::Failed:
        break;
    }
    looked_ = true;
    if (::stat(host.c_str(), &first_) != 0) {
      swap_.clear();
      return Look::Free;
    }
  }
  if (databank_.env.lockWaitLimit >= 0 && Seconds(since_) >= databank_.env.lockWaitLimit) {
    reason = Join({databank_.path, " is still locked by another program (", swap_, ")"});
    return Look::Ended;
  }
  Report();
  return Look::NotYet;
}

void PauseBetweenSteps() { platform::WaitForEvents(kPollMilliseconds); }

bool LockWait::UntilFree(const std::string& swap, std::string& reason) {
  WaitFor(swap);
  for (;;) {
    switch (LookOnce(reason)) {
      case Look::Free:
        return true;
      case Look::Ended:
        return false;
      case Look::NotYet:
        PauseBetweenSteps();
        break;
    }
  }
}

// The lease of a lock on a network file system, where no flock is seen by other
// clients: a thread of its own touches the markers at least every quarter of the grace,
// so that a writer that is merely slow keeps its lock however long its writes take. A
// writer that is stopped stops its thread too, and its lease runs out.
class SwapLock::Lease {
 public:
  Lease(std::vector<int> markers, double grace) : markers_(std::move(markers)), every_(grace / 4) {
    Touched();
    thread_ = std::thread([this] { Run(); });
  }
  ~Lease() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  double SecondsSinceTouch() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() -
           touched_.load();
  }

 private:
  void Touched() {
    touched_ = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::duration<double>(every_), [this] { return stop_; })) {
      bool all = true;
      for (const int fd : markers_) all = ::futimens(fd, nullptr) == 0 && all;
      if (all) Touched();
    }
  }

  const std::vector<int> markers_;
  const double every_;
  std::atomic<double> touched_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

SwapLock::SwapLock(const Databank& databank) : databank_(databank) {}

SwapLock::~SwapLock() { Release(); }

// Taking the lock, as every program of the family sees it: a file at the swap path
// holds off every writer. Ours is a marker that holds no databank content. It is made
// unnamed (or under a temporary name of its own), flocked, and only then linked in at
// the swap path, which fails when anything is there: so the swap path never names a
// marker of ours without its flock, and a live lock is never taken for a stopped
// writer's. A file of the swap name in another letter case counts as taken too (Wine and
// Samba look names up so), before the link and after it. A peer built for Windows,
// which moves the databank onto the swap path, finds it taken and waits. Where links are
// refused the marker is created at the swap path with O_EXCL, then flocked, and its
// holder checks that the path still names it.
SwapLock::Attempt SwapLock::PlaceMarker(Marker& marker, const std::string& swap) {
  const std::string swapHost = platform::HostPathOfNamedFile(swap);
  const std::vector<std::string> before = platform::NamedAnyCase(swap);
  if (!before.empty()) {
    blocker_ = before.front();
    return Attempt::Busy;
  }
  blocker_ = swap;
  network_ = platform::IsNetworkFileSystem(swapHost);
  grace_ = platform::StaleSeconds(network_);
  marker.token = MarkerText(databank_);
  const std::string folder = platform::HostFolderOf(swapHost);
  platform::HostFile file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  std::string named;
  if (!file.IsOpen()) {
    platform::RemoveTempFilesOfStoppedWriters(swapHost);
    named = platform::TempNameBeside(swapHost);
    file = platform::HostFile(::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  }
  int error = file.IsOpen() ? 0 : errno;
  bool linked = false;
  // On a network file system the token must be on the server before the marker is
  // linked in, so that the holder's own fresh look finds it there.
  if (error == 0 && platform::WriteWhole(file.Descriptor(), marker.token, error) &&
      (!network_ || ::fsync(file.Descriptor()) == 0 || (error = errno, false))) {
    if (::flock(file.Descriptor(), LOCK_EX) != 0) {
      error = errno;
    } else if (named.empty()) {
      linked = platform::LinkUnnamed(file.Descriptor(), swapHost, error);
    } else {
      linked = ::link(named.c_str(), swapHost.c_str()) == 0;
    }
    if (!linked && error == 0) error = errno;
  }
  // A network file system may report a link as failed that the server made all the
  // same: the swap path holding our token says so.
  if (!linked && network_ && file.IsOpen() && FreshHead(swapHost) == marker.token) linked = true;
  if (!named.empty()) ::unlink(named.c_str());
  const bool noLinks = !linked && !named.empty() &&
                       (error == ENOSYS || error == EOPNOTSUPP || error == EMLINK || (error == EPERM && !network_));
  if (noLinks) {
    file = platform::HostFile(::open(swapHost.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    error = file.IsOpen() ? 0 : errno;
    linked = file.IsOpen() && ::flock(file.Descriptor(), LOCK_EX) == 0 &&
             platform::WriteWhole(file.Descriptor(), marker.token, error);
    if (file.IsOpen() && !linked) {
      ::unlink(swapHost.c_str());
      if (error == 0) error = EIO;
    }
  }
  if (linked && !named.empty()) {
    // A FUSE file system numbers files by name: the flock must be taken through the swap
    // path itself for waiters, who open that name, to see it. Until then the marker is
    // younger than any grace.
    platform::HostFile atSwap(::open(swapHost.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (atSwap.IsOpen() && ::flock(atSwap.Descriptor(), LOCK_EX | LOCK_NB) == 0) file = std::move(atSwap);
  }
  if (linked && ::fstat(file.Descriptor(), &marker.info) != 0) {
    error = errno;
    linked = false;
  }
  if (!linked) {
    if (WorthAnotherTry(error, network_)) return Attempt::Busy;
    reason_ = Join({"cannot lock ", databank_.path, ": ", swap, ": ", platform::ErrorText(error)});
    return Attempt::Failed;
  }
  marker.swap = swap;
  marker.host = swapHost;
  marker.file = std::move(file);
  marker.held = true;
  held_ = true;
  // Created with O_EXCL, the path may have been taken by a peer's move since; and a peer
  // may have made the name in another letter case meanwhile.
  if (!NamesOurMarker(marker)) return Attempt::Busy;
  for (const std::string& other : platform::NamedAnyCase(swap)) {
    if (other == swap) continue;
    blocker_ = other;
    return Attempt::Busy;
  }
  return Attempt::Held;
}

// The swap path still names our marker. Asked of the file system afresh: a stat, and on
// a network file system, where a status may come from a cache and inode numbers belong
// to names rather than files, the marker's own token read from the server.
bool SwapLock::NamesOurMarker(const Marker& marker) const {
  if (network_) {
    // A network file system may fail a look now and then (a name another client just
    // replaced): looked at again before the marker counts as gone.
    for (int look = 0; look < 5; ++look) {
      const std::string head = FreshHead(marker.host);
      if (!head.empty()) return head == marker.token;
      struct stat named;
      if (::stat(marker.host.c_str(), &named) != 0 && errno == ENOENT) return false;
      ::usleep(10000);
    }
    return false;
  }
  struct stat named;
  return ::stat(marker.host.c_str(), &named) == 0 && platform::SameFile(named, marker.info);
}

bool SwapLock::AllOurs() const {
  for (const Marker& marker : markers_) {
    if (marker.held && !NamesOurMarker(marker)) return false;
  }
  return true;
}

// Locally the marker's flock proves its holder alive: no one takes it for a stopped
// writer's, so a holder that still stands at its swap path commits however long it
// took. On a share the lease must hold as well: touched within half the grace, so that
// a writer stopped past it, whose marker others may have taken for a stopped writer's,
// starts again rather than write over what others did meanwhile.
// On a FUSE file system that reaches no other machine (bindfs), names and inode numbers
// can lag a change, so a look at the swap path proves less: there the rewrite itself must
// have gone on within half the grace, as a writer that stalls starts again.
bool SwapLock::LeaseHolds() const {
  if (lease_ && lease_->SecondsSinceTouch() >= grace_ / 2) return false;
  if (fuse_ && Seconds(refreshed_) >= grace_ / 2) return false;
  return AllOurs();
}

void SwapLock::KeepFresh() {
  const double since = Seconds(refreshed_);
  if (!fuse_ || !held_ || since < grace_ / 4 || since >= grace_ / 2) return;
  refreshed_ = std::chrono::steady_clock::now();
}

SwapLock::State SwapLock::Take() {
  LockWait wait(databank_);
  for (;;) {
    const State state = TryTake(wait);
    if (state != State::NotYet) return state;
    PauseBetweenSteps();
  }
}

SwapLock::State SwapLock::TryTake(LockWait& wait) {
  // Looked at once, when the lock is first asked for: a wait only looks at the swap.
  const std::string unusable = wait.Waiting() ? std::string() : Unusable(databank_);
  if (!unusable.empty()) {
    reason_ = unusable;
    return State::Failed;
  }
  for (;;) {
    if (wait.Waiting()) {
      switch (wait.LookOnce(reason_)) {
        case LockWait::Look::NotYet:
          return State::NotYet;
        case LockWait::Look::Ended:
          return State::Failed;
        case LockWait::Look::Free:
          break;
      }
    }
    if (!wait.NotStopped(reason_)) return State::Failed;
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
        swap_ = SwapNamesNow(databank_).real;
        const std::vector<std::string> moved = platform::NamedAnyCase(SwapPathWhileMoved(databank_.env, databank_.canonical));
        if (moved.empty()) return State::Missing;
        wait.WaitFor(moved.front());
        continue;
      }
      case platform::OpenResult::Opened:
        break;
    }
    databankFile = platform::HostFile();
    const SwapNames names = SwapNamesNow(databank_);
    swap_ = names.real;
    Attempt attempt = PlaceMarker(markers_[0], names.real);
    if (attempt == Attempt::Held && !names.given.empty()) attempt = PlaceMarker(markers_[1], names.given);
    if (attempt == Attempt::Failed) {
      Release();
      return State::Failed;
    }
    if (attempt == Attempt::Held) {
      // What is rewritten is the databank as it stands now that the lock is ours.
      if (platform::OpenTrusted(databank_.host, previous_, before_, error) == platform::OpenResult::Opened) {
        target_ = platform::ResolvedHostPath(databank_.host);
        fuse_ = !network_ && (platform::IsFuseFileSystem(platform::HostFolderOf(markers_[0].host)) ||
                              platform::IsFuseFileSystem(platform::HostFolderOf(target_)));
        refreshed_ = std::chrono::steady_clock::now();
        // Named new files of writers that stopped between naming and renaming theirs,
        // and markers that writers stopped while withdrawing them (see Release).
        platform::RemoveTempFilesOfStoppedWriters(target_);
        for (const Marker& marker : markers_) {
          if (marker.held) platform::RemoveTempFilesOfStoppedWriters(marker.host);
        }
        if (network_) {
          std::vector<int> held;
          for (const Marker& marker : markers_) {
            if (marker.held) held.push_back(marker.file.Descriptor());
          }
          lease_ = std::make_unique<Lease>(held, grace_);
        }
        return State::Held;
      }
      Release();  // moved or deleted meanwhile: looked at afresh
      continue;
    }
    // Both given back before the wait, so that no two writers each hold one and wait
    // for the other.
    Release();
    wait.WaitFor(blocker_);
  }
}

int SwapLock::TakePrevious() { return previous_.Release(); }

bool SwapLock::Commit(platform::ReplacementFile& fresh) {
  lost_ = false;
  replaced_ = false;
  if (!held_) return false;
  // The databank must still be the file read under the lock, and the lock surely ours.
  struct stat now;
  const bool same = ::stat(target_.c_str(), &now) == 0 && platform::SameFile(now, before_) &&
                    now.st_mtim.tv_sec == before_.st_mtim.tv_sec && now.st_mtim.tv_nsec == before_.st_mtim.tv_nsec;
  if (!same || !LeaseHolds()) {
    lost_ = true;
    Release();
    return false;
  }
  const bool committed = fresh.Commit(&before_);
  // On a network file system a rename that fails sends the writer back to waiting.
  if (!committed && WorthAnotherTry(fresh.Error(), network_)) lost_ = true;
  // The look after the rename: a peer that checks and then renames (Samba) may have
  // moved the databank over our marker meanwhile, and will write back what it read
  // before our change.
  // A peer that spells the name in another letter case moves the databank to a swap of
  // its own spelling, beside our marker rather than over it: that counts the same.
  if (committed && (!AllOurs() || PeerSwapBeside())) replaced_ = true;
  Release();
  return committed;
}

bool SwapLock::PeerSwapBeside() const {
  // Usually one name in different spellings: the temp folder is listed once for each
  // name that differs in more than letter case.
  std::vector<std::string> names{SwapPathWhileMoved(databank_.env, databank_.canonical)};
  for (const Marker& marker : markers_) {
    const bool listed = std::any_of(names.begin(), names.end(),
                                    [&marker](const std::string& name) { return platform::EqualsNoCase(name, marker.swap); });
    if (marker.held && !listed) names.push_back(marker.swap);
  }
  for (const std::string& name : names) {
    for (const std::string& found : platform::NamedAnyCase(name)) {
      bool ours = false;
      for (const Marker& marker : markers_) ours = ours || (marker.held && found == marker.swap);
      if (!ours) return true;
    }
  }
  return false;
}

void SwapLock::Release() {
  lease_.reset();
  held_ = false;
  // Deleted while our flock still holds it, so no waiter takes it for a stopped writer's;
  // left alone when the path names another file (a peer's move took it), since a peer
  // reads its swap right after its move and must find it there. Locally a marker that
  // the look found ours is set aside before it is deleted and judged again there: a
  // peer whose check-then-rename began before our marker was linked may land its move
  // between the look and the delete, and an unlink would delete the databank it moved;
  // set aside, it goes back at once. On a share, where a rename that must not replace is
  // refused and a name's inode says little, the fresh look decides.
  for (Marker& marker : markers_) {
    if (!marker.held) continue;
    marker.held = false;
    if (!NamesOurMarker(marker)) {
      // A peer's move replaced it: the swap path holds the peer's databank now, which the
      // peer reads at once and must find there.
    } else if (network_) {
      ::unlink(marker.host.c_str());
    } else {
      WithdrawMarker(marker);
    }
    marker.file = platform::HostFile();
  }
  previous_ = platform::HostFile();
}

void SwapLock::WithdrawMarker(const Marker& marker) {
  std::string kept;
  const auto ours = [&marker](const std::string& aside) {
    platform::HostFile file(::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return file.IsOpen() && HeadOf(file.Descriptor()) == marker.token;
  };
  if (platform::DeleteIfOurs(marker.host, ours, grace_, kept) == platform::Withdrawal::Kept) {
    LogMessage(databank_.env, {"Database ", databank_.name, " ==>> kept swap ", marker.swap, " as ", kept,
                ": a peer moved it onto our lock marker, and the swap path was taken again"});
  }
}

}  // namespace internal

}  // namespace Data
