// whole_files.cpp - regular-file opens, replacements put in place by rename(), and the
// kinds of folders and file systems.
#include "platform/whole_files.h"
#include "platform/write_faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace platform {
namespace {

constexpr long kFuseMagic = 0x65735546;
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kCifsMagic = static_cast<long>(0xFF534D42);
constexpr long kSmb2Magic = static_cast<long>(0xFE534D42);

}  // namespace

bool WriteWhole(int fd, std::string_view bytes, int& error, std::size_t* written) {
  std::size_t done = 0;
  bool whole = true;
  while (done < bytes.size()) {
    const ssize_t got = WriteThroughFaults(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got < 0 ? errno : ENOSPC;
      whole = false;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  if (written != nullptr) *written = done;
  return whole;
}

bool CopyContent(int from, int to, off_t& copied, int& error) {
  copied = 0;
  off_t offset = 0;
  for (;;) {
    const ssize_t moved = ::copy_file_range(from, &offset, to, nullptr, 1 << 30, 0);
    if (moved > 0) continue;
    if (moved == 0) {
      copied = offset;
      return true;
    }
    if (errno == EINTR) continue;
    if (offset == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) break;
    error = errno;
    return false;
  }
  // No copy in the kernel between these two files: through a buffer.
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      return false;
    }
    if (got == 0) break;
    offset += got;
    if (!WriteWhole(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)), error)) return false;
  }
  copied = offset;
  return true;
}

double AgeSeconds(const struct stat& info, bool network) {
  const struct timespec& stamp = network ? info.st_mtim : info.st_ctim;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec - stamp.tv_sec) + (now.tv_nsec - stamp.tv_nsec) / 1e9;
}

namespace {

// The grace a person may set: below a second a writer that is merely slow would lose its
// lock to the others; above a day, a lock left by a stopped writer never ends in practice.
constexpr double kShortestGrace = 1;
constexpr double kLongestGrace = 86400;

// The grace KORVAN_STALE_SECONDS sets; 0 when it is unset or refused.
double GraceSetting() {
  const char* text = std::getenv("KORVAN_STALE_SECONDS");
  if (text == nullptr) return 0;
  // Plain digits with at most one decimal point: no sign, exponent, nan, inf or spaces.
  const std::string_view digits(text);
  if (digits.empty() || digits == "." || digits.find_first_not_of("0123456789.") != std::string_view::npos ||
      digits.find('.') != digits.rfind('.')) {
    return 0;
  }
  const double value = std::strtod(text, nullptr);
  return value >= kShortestGrace && value <= kLongestGrace ? value : 0;
}

}  // namespace

double StaleSeconds(bool network) {
  const double set = GraceSetting();
  if (set > 0) return set;
  return network ? 60.0 : 10.0;
}

std::string StaleSecondsProblem() {
  const char* text = std::getenv("KORVAN_STALE_SECONDS");
  if (text == nullptr || GraceSetting() > 0) return "";
  const std::string problem = std::string("KORVAN_STALE_SECONDS=") + text +
                              " is not a number of seconds from 1 to 86400: the default grace is used";
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) std::fprintf(stderr, "%s\n", problem.c_str());
  return problem;
}

bool HeldByAnyProcess(int fd) {
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

bool SwapIsStale(int fd, bool network, bool ignoreAge) {
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!locked && !network) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  return ignoreAge || AgeSeconds(info, network) >= StaleSeconds(network);
}

namespace {

// A field of /proc/self/mountinfo as the path it names: the kernel writes a space as
// "\040", a tab as "\011", a line feed as "\012" and "\" as "\134".
std::string DecodeMountField(std::string_view field) {
  std::string decoded;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const bool escape = field[i] == '\\' && i + 3 < field.size() &&
                        field.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos;
    if (escape) {
      decoded += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      decoded += field[i];
    }
  }
  return decoded;
}

// The file-system type named in /proc/self/mountinfo for the mount that holds a path,
// such as "fuse.sshfs"; FUSE file systems are told apart only by this name.
std::string MountType(const std::string& hostPath) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line, bestType;
  std::size_t bestLength = 0;
  while (std::getline(mounts, line)) {
    // id parent major:minor root mountpoint options ... - type source superoptions
    std::size_t field = 0, start = 0;
    std::string mountPoint;
    for (int i = 0; i < 5 && start != std::string::npos; ++i) {
      field = line.find(' ', start);
      if (i == 4) mountPoint = DecodeMountField(std::string_view(line).substr(start, field - start));
      start = field == std::string::npos ? field : field + 1;
    }
    const std::size_t dash = line.find(" - ");
    if (mountPoint.empty() || dash == std::string::npos) continue;
    const std::size_t typeEnd = line.find(' ', dash + 3);
    const std::string type = line.substr(dash + 3, typeEnd - dash - 3);
    const bool inside = mountPoint == "/" || hostPath == mountPoint ||
                        (hostPath.compare(0, mountPoint.size(), mountPoint) == 0 && hostPath[mountPoint.size()] == '/');
    if (inside && mountPoint.size() >= bestLength) {
      bestLength = mountPoint.size();
      bestType = type;
    }
  }
  return bestType;
}

}  // namespace

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int HostFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

OpenResult OpenRegular(const std::string& hostPath, bool noFollow, HostFile& file, struct stat& info, int& error) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (noFollow) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(hostPath.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    if (error == ENOENT || error == ENOTDIR) return OpenResult::Missing;
    if (error == ELOOP || error == ENXIO || error == EISDIR) return OpenResult::NotRegular;
    return OpenResult::Failed;
  }
  file = HostFile(fd);
  if (::fstat(fd, &info) != 0) {
    // A network file system can answer for the name rather than for what was opened:
    // a file replaced on the server just now reads as gone.
    error = errno;
    return error == ENOENT || error == ESTALE ? OpenResult::Missing : OpenResult::Failed;
  }
  if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
    return OpenResult::NotRegular;
  }
  // Reads block as usual from here on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return OpenResult::Opened;
}

OpenResult OpenTrusted(const std::string& hostPath, HostFile& file, struct stat& info, int& error) {
  const bool shared = IsSharedFolder(HostFolderOf(hostPath));
  const OpenResult opened = OpenRegular(hostPath, shared, file, info, error);
  if (opened == OpenResult::Opened && shared && info.st_uid != ::geteuid()) {
    file = HostFile();
    return OpenResult::Foreign;
  }
  return opened;
}

namespace {
constexpr std::string_view kTempMark = ".new.";
constexpr std::string_view kKeptMark = ".kept-";
}  // namespace

std::string TempNameBeside(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = HostFolderOf(target);
  const std::string name = target.substr(target.rfind('/') + 1);
  return folder + (folder == "/" ? "" : "/") + "." + name + std::string(kTempMark) + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1));
}

void RemoveTempFilesOfStoppedWriters(const std::string& target) {
  const std::string folder = HostFolderOf(target);
  const std::string start = "." + target.substr(target.rfind('/') + 1) + std::string(kTempMark);
  const bool network = IsNetworkFileSystem(folder);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, start.size(), start) != 0) continue;
    const std::string path = folder + (folder == "/" ? "" : "/") + name;
    const long pid = std::strtol(name.c_str() + start.size(), nullptr, 10);
    struct stat info;
    const bool stopped = network ? ::lstat(path.c_str(), &info) == 0 && AgeSeconds(info, true) > StaleSeconds(true)
                                 : pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (stopped) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

LeftBehind WhatToDoAlone(bool ours, bool holdsContent, bool fileThere) {
  if (!ours) return LeftBehind::AskAPerson;
  if (!holdsContent || fileThere) return LeftBehind::Delete;
  return LeftBehind::MoveBack;
}

bool IsKeptName(std::string_view fileName) { return fileName.find(kKeptMark) != std::string_view::npos; }

namespace {

// Renames source to "<namedAfter>.kept-<date>-<time>", a counter added when that name is
// taken; never over an earlier kept file.
std::string KeepAs(const std::string& source, const std::string& namedAfter) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = namedAfter + std::string(kKeptMark) + stamp;
  for (int n = 0; n < 1000; ++n) {
    const std::string kept = n == 0 ? base : base + "-" + std::to_string(n);
    // Never over an earlier kept file: a rename that refuses a taken name, else a look
    // first (network file systems refuse the flag).
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return kept;
    if (errno == EEXIST) continue;
    struct stat info;
    if (::lstat(kept.c_str(), &info) == 0) continue;
    if (::rename(source.c_str(), kept.c_str()) == 0) return kept;
    return {};
  }
  return {};
}

}  // namespace

std::string SetAside(const std::string& swapHostPath) { return KeepAs(swapHostPath, swapHostPath); }

bool MoveWhole(const std::string& source, int fd, const std::string& target, bool onlyWhereNone) {
  if (!onlyWhereNone) {
    if (::rename(source.c_str(), target.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
  } else if (SameFileSystem(source, HostFolderOf(target))) {
    // Only where nothing stands: a writer may have created the file meanwhile.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // Two mounts of one file system (a bind mount) refuse a rename between them: the
    // copy below then.
    if (errno != EXDEV) {
      // A file system that refuses the flag: a look first.
      struct stat there;
      if (::lstat(target.c_str(), &there) == 0) return false;
      if (::rename(source.c_str(), target.c_str()) == 0) return true;
      if (errno != EXDEV) return false;
    }
  }
  HostFile opened;
  if (fd < 0) {
    opened = HostFile(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!opened.IsOpen()) return false;
    fd = opened.Descriptor();
  }
  ReplacementFile copy(target);
  off_t copied = 0;
  if (!copy.CopyFrom(fd, copied) || !(onlyWhereNone ? copy.CommitNew() : copy.Commit(nullptr))) return false;
  ::unlink(source.c_str());
  return true;
}

bool MoveBack(const std::string& swapHostPath, int fd, const std::string& targetHostPath) {
  return MoveWhole(swapHostPath, fd, targetHostPath, true);
}

Withdrawal DeleteIfOurs(const std::string& hostPath, const std::function<bool(const std::string&)>& ours,
                        double patienceSeconds, std::string& keptHostPath) {
  keptHostPath.clear();
  // Set aside under a name of this process (TempNameBeside): one that a writer killed in
  // the instant leaves behind goes with the next writer (RemoveTempFilesOfStoppedWriters).
  const std::string aside = TempNameBeside(hostPath);
  if (::renameat2(AT_FDCWD, hostPath.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == ENOENT) return Withdrawal::Gone;
    // Where the file cannot be renamed at all, a look and a delete is all there is.
    if (!ours(hostPath)) return Withdrawal::Failed;
    return ::unlink(hostPath.c_str()) == 0 ? Withdrawal::Deleted : Withdrawal::Failed;
  }
  if (ours(aside)) {
    ::unlink(aside.c_str());
    return Withdrawal::Deleted;
  }
  // Another program's file, renamed onto the path before ours was set aside: it goes
  // back at once, unless a writer took the free path in that instant; then it goes back
  // once that writer has let go, or else stays at a kept name for a person.
  const auto since = std::chrono::steady_clock::now();
  for (;;) {
    if (MoveBack(aside, -1, hostPath)) return Withdrawal::PutBack;
    struct stat there;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    if (::lstat(hostPath.c_str(), &there) != 0 || waited >= patienceSeconds) {
      keptHostPath = KeepAs(aside, hostPath);
      if (keptHostPath.empty()) keptHostPath = aside;
      return Withdrawal::Kept;
    }
    ::usleep(1000);
  }
}

std::string ResolvedHostPath(const std::string& hostPath) {
  char resolved[PATH_MAX];
  return ::realpath(hostPath.c_str(), resolved) != nullptr ? std::string(resolved) : hostPath;
}

void TakeModeAndOwner(int fd, const struct stat& like) {
  ::fchmod(fd, like.st_mode & 07777);
  if (::geteuid() == 0) [[maybe_unused]] int ignored = ::fchown(fd, like.st_uid, like.st_gid);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string HostFolderOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

bool IsSharedFolder(const std::string& hostFolder) {
  struct stat info;
  return ::stat(hostFolder.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) != 0;
}

bool IsNetworkFileSystem(const std::string& hostPath) {
  struct statfs fs;
  std::string probe = hostPath;
  while (::statfs(probe.c_str(), &fs) != 0) {
    if (probe == "/" || probe == ".") return false;
    probe = HostFolderOf(probe);
  }
  const long type = static_cast<long>(fs.f_type);
  if (type == kNfsMagic || type == kSmbMagic || type == kCifsMagic || type == kSmb2Magic) return true;
  if (type != kFuseMagic) return false;
  // Among FUSE file systems only some reach other machines; the answer per device is
  // kept, since it costs a read of the mount table.
  struct stat info;
  if (::stat(probe.c_str(), &info) != 0) return false;
  static std::mutex mutex;
  static std::map<dev_t, bool> known;
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = known.find(info.st_dev);
  if (found != known.end()) return found->second;
  char resolved[4096];
  const std::string type_name = MountType(::realpath(probe.c_str(), resolved) ? resolved : probe);
  const bool network = type_name.find("sshfs") != std::string::npos || type_name.find("nfs") != std::string::npos ||
                       type_name.find("smb") != std::string::npos || type_name.find("cifs") != std::string::npos ||
                       type_name.find("rclone") != std::string::npos || type_name.find("s3fs") != std::string::npos;
  known[info.st_dev] = network;
  return network;
}

bool IsFuseFileSystem(const std::string& hostFolder) {
  struct statfs fs;
  return ::statfs(hostFolder.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kFuseMagic;
}

bool SameFileSystem(const std::string& hostPathA, const std::string& hostPathB) {
  struct stat a, b;
  return ::stat(hostPathA.c_str(), &a) == 0 && ::stat(hostPathB.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

ReplacementFile::ReplacementFile(const std::string& targetHostPath) : target_(targetHostPath) {
  // Unnamed first: nothing to clean up after a writer that dies before Commit().
  int fd = ::open(HostFolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    named_ = TempNameBeside(target_);
    fd = ::open(named_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      error_ = errno;
      named_.clear();
      return;
    }
  }
  file_ = HostFile(fd);
}

ReplacementFile::~ReplacementFile() {
  if (!committed_ && !named_.empty()) ::unlink(named_.c_str());
}

bool ReplacementFile::Fail(int error) {
  if (error_ == 0) error_ = error;
  return false;
}

bool ReplacementFile::Write(std::string_view bytes) {
  if (!file_.IsOpen() || error_ != 0) return false;
  int error = 0;
  if (!WriteWhole(file_.Descriptor(), bytes, error)) return Fail(error);
  written_ += static_cast<off_t>(bytes.size());
  // A large new file is sent to the disk while it is written, a few megabytes at a
  // time, rather than all at once by the rename: some file systems write a file out
  // before renaming it over another, and the writer would wait for all of it there.
  // Only a start: a file system that cannot do it is left to write back as usual.
  constexpr off_t kWriteBackStep = 4 << 20;
  if (written_ - writtenBack_ >= kWriteBackStep) {
    ::sync_file_range(file_.Descriptor(), writtenBack_, written_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
  }
  return true;
}

bool ReplacementFile::CopyFrom(int fd, off_t& copied) {
  copied = 0;
  if (!file_.IsOpen() || error_ != 0) return false;
  int error = 0;
  return CopyContent(fd, file_.Descriptor(), copied, error) || Fail(error);
}

bool LinkUnnamed(int fd, const std::string& hostPath, int& error) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hostPath.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  error = errno;
  return false;
}

bool ReplacementFile::Commit(const struct stat* like) {
  if (!file_.IsOpen() || error_ != 0) return false;
  const int fd = file_.Descriptor();
  if (like != nullptr) TakeModeAndOwner(fd, *like);
  if (named_.empty()) {
    // Give the unnamed file a name beside the target, then rename it over the target.
    const std::string name = TempNameBeside(target_);
    int error = 0;
    if (!LinkUnnamed(fd, name, error)) return Fail(error);
    named_ = name;
  }
  // A close that fails may have lost written data: the target is not replaced then.
  if (::close(file_.Release()) != 0) return Fail(errno);
  if (::rename(named_.c_str(), target_.c_str()) != 0) return Fail(errno);
  committed_ = true;
  return true;
}

bool ReplacementFile::CommitNew() {
  if (!file_.IsOpen() || error_ != 0) return false;
  const int fd = file_.Descriptor();
  if (named_.empty()) {
    int error = 0;
    if (!LinkUnnamed(fd, target_, error)) return Fail(error);
    committed_ = true;
    if (::close(file_.Release()) != 0) {
      ::unlink(target_.c_str());
      return Fail(errno);
    }
    return true;
  }
  if (::close(file_.Release()) != 0) return Fail(errno);
  if (::link(named_.c_str(), target_.c_str()) == 0) {
    ::unlink(named_.c_str());
    committed_ = true;
    return true;
  }
  if (errno == EEXIST) return Fail(EEXIST);
  // A file system without hard links: a rename that refuses an existing target.
  if (::renameat2(AT_FDCWD, named_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
    committed_ = true;
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Fail(errno);
  // Neither: the content is copied into a file created only where none is. Only here can
  // a program that stops half-way leave a part at the target.
  HostFile from(::open(named_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.IsOpen()) return Fail(errno);
  HostFile to(::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!to.IsOpen()) return Fail(errno);
  int error = 0;
  off_t copied = 0;
  if (CopyContent(from.Descriptor(), to.Descriptor(), copied, error) && ::close(to.Release()) != 0) error = errno;
  if (error != 0) {
    ::unlink(target_.c_str());
    return Fail(error);
  }
  ::unlink(named_.c_str());
  committed_ = true;
  return true;
}

bool CreateWhole(const std::string& hostPath, std::string_view content, int& error) {
  ReplacementFile file(hostPath);
  if (file.Write(content) && file.CommitNew()) return true;
  error = file.Error();
  return false;
}

}  // namespace platform
