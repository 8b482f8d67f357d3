// list_file.cpp - the objectives file on disk.
#include "objectives/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/whole_files.h"

namespace objectives {

namespace {

// The folder part of a program path, without the last "\" and what follows it.
std::string FolderOf(const std::string& path) {
  const std::size_t last = path.rfind('\\');
  if (last == std::string::npos) return {};
  return last == 2 ? path.substr(0, 3) : path.substr(0, last);
}

bool FolderExists(const std::string& programPath) {
  const std::string folder = FolderOf(programPath);
  if (folder.empty()) return false;
  std::error_code error;
  return std::filesystem::is_directory(platform::HostPath(folder), error);
}

bool NameTaken(const std::string& programPath) {
  std::error_code error;
  const bool taken = std::filesystem::exists(std::filesystem::symlink_status(platform::HostPath(programPath), error));
  return taken || (error && error != std::errc::no_such_file_or_directory);
}

// Creates a new file (never an existing one) holding the rows whole: nothing is left
// there when it cannot be written to its end.
enum class Kept { Written, Taken, Failed };
Kept WriteNewFile(const std::string& programPath, const std::string& content) {
  const std::string host = platform::HostPath(programPath);
  int error = 0;
  if (host.empty()) return Kept::Failed;
  if (platform::CreateWhole(host, content, error)) return Kept::Written;
  return error == EEXIST ? Kept::Taken : Kept::Failed;
}

// The first free "<base>.unsaved[n]" that takes the rows; empty when the folder takes none.
std::string KeepUnder(const std::string& base, const std::string& content) {
  for (int number = 1; number < 1000; ++number) {
    const std::string name = base + ".unsaved" + (number == 1 ? std::string() : platform::NumberText(number));
    if (NameTaken(name)) continue;
    switch (WriteNewFile(name, content)) {
      case Kept::Written:
        return name;
      case Kept::Taken:
        continue;
      case Kept::Failed:
        return {};
    }
  }
  return {};
}

}  // namespace

ListRead ReadObjectivesFile(const std::string& programPath) {
  ListRead list;
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, so that the check
  // below can refuse it. It changes nothing for an ordinary file.
  const int fd = platform::OpenHostFile(programPath, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    list.outcome = errno == ENOENT || errno == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Unreadable;
    if (list.outcome == ReadOutcome::Unreadable && errno == ENXIO) list.outcome = ReadOutcome::NotAFile;
    return list;
  }
  platform::LineReader file(platform::AdoptedDescriptor{fd});
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    list.outcome = ReadOutcome::Unreadable;
    return list;
  }
  if (!S_ISREG(info.st_mode)) {
    list.outcome = ReadOutcome::NotAFile;
    return list;
  }
  if (info.st_size > kLargestList) {
    list.outcome = ReadOutcome::TooLarge;
    return list;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A file that grows while it is read is cut at the limit, not followed.
  std::int64_t taken = 0;
  std::string_view line;
  while (file.ReadLine(line)) {
    taken += static_cast<std::int64_t>(line.size());
    if (taken > kLargestList) {
      list.rows.clear();
      list.outcome = ReadOutcome::TooLarge;
      return list;
    }
    list.rows.emplace_back(line);
  }
  list.outcome = file.Failed() ? ReadOutcome::Unreadable : ReadOutcome::Read;
  if (file.Failed()) list.rows.clear();
  return list;
}

std::string ReadFailure(ReadOutcome outcome) {
  switch (outcome) {
    case ReadOutcome::Unreadable:
      return "cannot be read";
    case ReadOutcome::NotAFile:
      return "is not an ordinary file";
    case ReadOutcome::TooLarge:
      return "is larger than 16 MB";
    default:
      return {};
  }
}

std::string ListText(const std::vector<std::string>& rows) {
  std::string content;
  for (const std::string& row : rows) {
    content += row;
    content += platform::kLineBreak;
  }
  return content;
}

bool MaySaveAt(const std::string& path, const std::string& listFile) {
  return !platform::IsFile(path) || platform::HostPath(path) == listFile;
}

namespace {

// Why the list cannot go to path, checked without writing; empty when it may. A file
// there is replaced only when replacing is allowed or it is the list's own file.
std::string PlaceProblem(const std::string& path, const std::string& listFile, bool replace) {
  if (!FolderExists(path)) return "no such folder";
  std::error_code error;
  const std::string host = platform::HostPath(path);
  const auto kind = std::filesystem::status(host, error).type();
  if (kind == std::filesystem::file_type::directory) return "a folder is there";
  if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular) {
    return "another file is there";
  }
  if (!replace && !MaySaveAt(path, listFile)) return "another file is there";
  // access() also sees a read-only file system, which stops every user.
  const std::string writable = kind == std::filesystem::file_type::regular ? host : platform::HostPath(FolderOf(path));
  if (::access(writable.c_str(), W_OK) != 0) return "cannot write there";
  return {};
}

// The list is written whole to a new file beside its place, which is then renamed over
// the old one: a full disk, an I/O error or a stop half-way leave the old list as it was.
// A link is followed, so that the file it names is what is replaced.
std::string WriteList(const std::string& path, const std::vector<std::string>& rows, std::string& listFile,
                      bool replace) {
  if (std::string problem = PlaceProblem(path, listFile, replace); !problem.empty()) return problem;
  const std::string host = platform::HostPath(path);
  std::error_code error;
  std::string target = std::filesystem::weakly_canonical(host, error).string();
  if (error || target.empty()) target = host;
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  platform::ReplacementFile file(target);
  if (!file.Write(ListText(rows)) || !file.Commit(replacing ? &old : nullptr)) {
    return file.Error() == 0 ? std::string("cannot write it") : "cannot write it: " + platform::ErrorText(file.Error());
  }
  listFile = host;
  return {};
}

}  // namespace

std::string SaveProblem(const std::string& path, const std::string& listFile) {
  return PlaceProblem(path, listFile, false);
}

std::string WriteObjectivesTo(const std::string& path, const std::vector<std::string>& rows, std::string& listFile) {
  return WriteList(path, rows, listFile, false);
}

std::string WriteObjectivesAs(const std::string& path, const std::vector<std::string>& rows, std::string& listFile) {
  return WriteList(path, rows, listFile, true);
}

std::vector<std::string> KeepFolders() {
  std::string state = platform::EnvironmentValue("XDG_STATE_HOME");
  if (state.empty() || state[0] != '/') {
    const std::string home = platform::EnvironmentValue("HOME");
    state = home.empty() ? std::string() : home + "/.local/state";
  }
  std::vector<std::string> folders{platform::ProgramFolder(), platform::TempFolder()};
  if (!state.empty()) folders.push_back(platform::ProgramPath(state + "/korvan"));
  return folders;
}

std::string KeepEdit(const std::string& path, const std::vector<std::string>& rows) {
  const std::string content = ListText(rows);
  const std::size_t last = path.rfind('\\');
  std::string name = last == std::string::npos ? path : path.substr(last + 1);
  if (name.empty()) name = "Objectives.lst";
  const std::vector<std::string> folders = KeepFolders();
  for (std::size_t at = 0; at < folders.size(); ++at) {
    const std::string& folder = folders[at];
    if (at > 0 && folder == folders[at - 1]) continue;  // the temp folder is the program folder
    // The state folder is Korvan's own: made when it is needed.
    if (at == 2) {
      std::error_code error;
      std::filesystem::create_directories(platform::HostPath(folder), error);
    }
    const std::string separator = !folder.empty() && folder.back() == '\\' ? "" : "\\";
    if (std::string kept = KeepUnder(folder + separator + name, content); !kept.empty()) return kept;
  }
  return {};
}

namespace {

// "<name>.unsaved" or "<name>.unsaved<digits>".
bool IsKeptName(const std::string& name) {
  const std::size_t at = name.rfind(".unsaved");
  if (at == std::string::npos || at == 0) return false;
  for (std::size_t i = at + 8; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

}  // namespace

KeptList NewestKeptList() {
  KeptList newest;
  for (const std::string& folder : KeepFolders()) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(platform::HostPath(folder), error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      struct stat info {};
      if (!IsKeptName(name) || ::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      const long long modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
      if (!newest.path.empty() && modified <= newest.modified) continue;
      newest.path = folder + (!folder.empty() && folder.back() == '\\' ? "" : "\\") + name;
      newest.modified = modified;
    }
  }
  return newest;
}

}  // namespace objectives
