// paths.cpp - drives under <prefix>/dosdevices, and the mapping between program paths
// and host paths.
#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/text.h"

namespace platform {
namespace {

// Process-wide: the prefix is the process's KORVAN_PREFIX, and the caches below key on it.
std::mutex cacheMutex;

bool Exists(const std::string& hostPath) {
  struct stat info;
  return ::lstat(hostPath.c_str(), &info) == 0;
}

// "a/./b/../c" -> "a/c"; keeps a leading "/".
bool IsNormal(const std::string& path) {
  if (path.empty() || (path.size() > 1 && path.back() == '/')) return false;
  if (path == "." || path == ".." || path.compare(0, 2, "./") == 0 || path.compare(0, 3, "../") == 0) return false;
  if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) return false;
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0) return false;
  return path.find("//") == std::string::npos && path.find("/./") == std::string::npos &&
         path.find("/../") == std::string::npos;
}

std::string NormalizeLexically(const std::string& path) {
  if (IsNormal(path)) return path;  // the common case, on every file operation
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += parts[i];
  }
  return result.empty() ? "." : result;
}

// mkdir -p; a folder that exists already is fine.
void MakeFolders(const std::string& hostPath) {
  for (std::size_t i = 1; i <= hostPath.size(); ++i) {
    if (i == hostPath.size() || hostPath[i] == '/') ::mkdir(hostPath.substr(0, i).c_str(), 0755);
  }
}

std::string Canonical(const std::string& hostPath) {
  char resolved[PATH_MAX];
  if (::realpath(hostPath.c_str(), resolved) != nullptr) return resolved;
  return "";
}

std::string Absolute(std::string_view hostPath) {
  std::string path(hostPath);
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
  }
  return NormalizeLexically(path);
}

// The drive table, read again whenever the dosdevices folder changes.
struct DriveTable {
  std::string prefix;
  struct timespec changed {};
  std::map<char, std::string> roots;  // upper-case letter -> canonical host folder
  std::chrono::steady_clock::time_point checked;
};
DriveTable drives;  // process-wide: a cache of the file system, keyed by the prefix

// How long the drive table is trusted without looking at the dosdevices folder again.
// A drive letter that the table lacks is always looked up afresh, so a new drive
// shows at once; only a link pointed elsewhere waits up to this long.
constexpr auto kDriveTableTrusted = std::chrono::seconds(1);

const DriveTable& CurrentDrives(bool fresh = false) {
  const std::string prefix = PrefixFolder();
  const auto now = std::chrono::steady_clock::now();
  if (!fresh && drives.prefix == prefix && !drives.roots.empty() && now - drives.checked < kDriveTableTrusted) {
    return drives;
  }
  drives.checked = now;
  const std::string folder = prefix + "/dosdevices";
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    EnsureDrives();
    if (::stat(folder.c_str(), &info) != 0) {
      drives = DriveTable{prefix, {}, {}, now};
      return drives;
    }
  }
  if (drives.prefix == prefix && drives.changed.tv_sec == info.st_mtim.tv_sec &&
      drives.changed.tv_nsec == info.st_mtim.tv_nsec && !drives.roots.empty()) {
    return drives;
  }
  DriveTable table{prefix, info.st_mtim, {}, now};
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() != 2 || name[1] != ':') continue;
      const char letter = UpperChar(name[0]);
      if (letter < 'A' || letter > 'Z') continue;
      const std::string root = Canonical(folder + "/" + name);
      if (!root.empty()) table.roots[letter] = root;
    }
    ::closedir(dir);
  }
  drives = table;
  return drives;
}

// Finds a folder entry whose name equals name without regard to case.
std::string ListedEntry(const std::string& folder, const std::string& name) {
  std::string found;
  if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (EqualsNoCase(entry->d_name, name)) {
        found = entry->d_name;
        break;
      }
    }
    ::closedir(dir);
  }
  return found;
}

// Each component that does not exist under its exact name is looked up without regard
// to case; from the first name found neither way on, the rest stays as written.
std::string ResolveCase(const std::string& base, const std::string& rest) {
  std::string path = base;
  std::size_t start = 0;
  bool resolving = true;
  while (start < rest.size()) {
    std::size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    std::string part = rest.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    std::string next = path.empty() ? part : (path == "/" ? "/" + part : path + "/" + part);
    if (resolving && !Exists(next)) {
      const std::string listed = ListedEntry(path, part);
      if (!listed.empty()) {
        next = path.empty() ? listed : (path == "/" ? "/" + listed : path + "/" + listed);
      } else {
        resolving = false;
      }
    }
    path = next;
  }
  return path;
}

}  // namespace

std::string PrefixFolder() {
  std::string prefix = EnvironmentValue("KORVAN_PREFIX");
  if (prefix.empty()) {
    std::string home = EnvironmentValue("HOME");
    if (home.empty()) {
      if (const passwd* user = ::getpwuid(::getuid())) home = user->pw_dir;
    }
    prefix = home + "/.korvan";
  }
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

void EnsureDrives() {
  const std::string prefix = PrefixFolder();
  const std::string folder = prefix + "/dosdevices";
  if (Exists(folder)) return;
  // Several processes may do this at once: every step tolerates an existing result.
  MakeFolders(prefix + "/drive_c");
  const std::string building = folder + ".new." + std::to_string(::getpid());
  ::mkdir(building.c_str(), 0755);
  [[maybe_unused]] int ignored = ::symlink("../drive_c", (building + "/c:").c_str());
  ignored = ::symlink("/", (building + "/z:").c_str());
  // The folder appears whole or not at all; a loser of the race cleans up its copy.
  if (::rename(building.c_str(), folder.c_str()) != 0) {
    ::unlink((building + "/c:").c_str());
    ::unlink((building + "/z:").c_str());
    ::rmdir(building.c_str());
  }
}

std::vector<char> DriveLetters() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  std::vector<char> letters;
  for (const auto& [letter, root] : CurrentDrives(true).roots) letters.push_back(letter);
  return letters;
}

std::string DriveRoot(char letter) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  const auto& roots = CurrentDrives().roots;
  auto found = roots.find(UpperChar(letter));
  if (found != roots.end()) return found->second;
  const auto& fresh = CurrentDrives(true).roots;
  found = fresh.find(UpperChar(letter));
  return found == fresh.end() ? std::string() : found->second;
}

namespace {

// The host folder of the drive a program path names and the rest, canonical, with "/"
// separators and no leading "/". A path without a drive is taken from the current folder
// (one that begins with "\\" from its drive's root), so that its ".." climbs from there
// and stops at that drive's root like any other. False when there is no such drive.
bool SplitProgramPath(std::string_view programPath, std::string& base, std::string& rest, char* letter = nullptr) {
  rest = CanonicalProgramPath(programPath);
  if (rest.empty()) return false;
  if (rest.size() < 2 || rest[1] != ':') {
    const std::string current = CurrentFolder();
    if (current.size() < 2 || current[1] != ':') return false;
    rest = CanonicalProgramPath(rest[0] == '\\' ? current.substr(0, 2) + rest : current + "\\" + rest);
  }
  base = DriveRoot(rest[0]);
  if (letter != nullptr) *letter = rest[0];
  rest.erase(0, 3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return !base.empty();
}

std::string JoinHost(const std::string& base, const std::string& rest) {
  if (base.empty()) return rest;
  if (base == "/") return NormalizeLexically("/" + rest);
  return NormalizeLexically(base + (rest.empty() || rest[0] == '/' ? "" : "/") + rest);
}

}  // namespace

std::string DirectHostPath(std::string_view programPath) {
  std::string base, rest;
  if (!SplitProgramPath(programPath, base, rest)) return "";
  return JoinHost(base, rest);
}

std::string HostPath(std::string_view programPath) {
  std::string base, rest;
  if (!SplitProgramPath(programPath, base, rest)) return "";
  const std::string full = JoinHost(base, rest);
  if (Exists(full)) return full;
  return ResolveCase(base, rest);
}

std::string ProgramPath(std::string_view hostPath) {
  std::string path = Absolute(hostPath);
  std::string canonical = Canonical(path);
  if (canonical.empty()) {
    // A missing file: its folder made canonical, its own name kept.
    const std::size_t slash = path.rfind('/');
    const std::string folder = Canonical(slash == 0 ? "/" : path.substr(0, slash));
    if (!folder.empty()) canonical = (folder == "/" ? "" : folder) + path.substr(slash);
  }
  if (!canonical.empty()) path = canonical;

  char bestLetter = 0;
  std::size_t bestLength = 0;
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (const auto& [letter, root] : CurrentDrives().roots) {
      const bool inside = root == "/" || path == root ||
                          (path.compare(0, root.size(), root) == 0 && path.size() > root.size() &&
                           path[root.size()] == '/');
      const std::size_t length = root == "/" ? 0 : root.size();
      if (inside && (bestLetter == 0 || length > bestLength)) {
        bestLetter = letter;
        bestLength = length;
      }
    }
  }
  std::string rest = path.substr(std::min(bestLength, path.size()));
  std::replace(rest.begin(), rest.end(), '/', '\\');
  if (bestLetter == 0) return rest;
  if (rest.empty()) rest.assign(1, '\\');
  return std::string(1, bestLetter) + ":" + rest;
}

namespace {

// The program folder is asked for by every log line: it is worked out again only when
// KORVAN_HOME or the drive table changes.
struct ProgramFolderCache {
  std::string home;
  std::string prefix;
  struct timespec changed {};
  std::string folder;
};
ProgramFolderCache programFolderCache;  // process-wide: keyed by KORVAN_HOME and the drive table

bool SameDriveTable(const ProgramFolderCache& cache, const DriveTable& table) {
  return cache.prefix == table.prefix && cache.changed.tv_sec == table.changed.tv_sec &&
         cache.changed.tv_nsec == table.changed.tv_nsec;
}

// An installed program's folder is no place for settings and logs: a program that runs
// from the folder the build installs programs to (/usr/bin for the Debian package), or
// from a folder the user cannot write to, keeps them in C:\korvan of the user's prefix.
bool IsInstalledFolder(const std::string& hostFolder) {
#ifdef KORVAN_INSTALL_BINDIR
  if (Canonical(KORVAN_INSTALL_BINDIR) == hostFolder) return true;
#endif
  return ::access(hostFolder.c_str(), W_OK) != 0;
}

// C:\korvan of the prefix (<prefix>/drive_c/korvan unless drive C: points elsewhere),
// made when missing.
std::string UserProgramFolder() {
  const std::string folder =
      DriveRoot('C').empty() ? PrefixFolder() + "/drive_c/korvan" : HostPath("C:\\korvan");
  MakeFolders(folder);
  return folder;
}

}  // namespace

std::string ProgramFolder() {
  const std::string home = EnvironmentValue("KORVAN_HOME");
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    const DriveTable& table = CurrentDrives();
    if (!programFolderCache.folder.empty() && programFolderCache.home == home && SameDriveTable(programFolderCache, table)) {
      return programFolderCache.folder;
    }
  }
  std::string host = home;
  if (host.empty()) {
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0) {
      host.assign(exe, static_cast<std::size_t>(length));
      host = host.substr(0, host.rfind('/'));
      if (host.empty()) host.assign(1, '/');
    }
    if (IsInstalledFolder(host)) host = UserProgramFolder();
  }
  std::string folder = ProgramPath(host);
  if (folder.size() > 2 && folder.back() == '\\') folder.pop_back();
  std::lock_guard<std::mutex> lock(cacheMutex);
  programFolderCache = ProgramFolderCache{home, drives.prefix, drives.changed, folder};
  return folder;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

namespace {

// "XEB", else "TEMP", else "TMP"; empty when none is set.
std::string TempFolderVariable() {
  for (const char* name : {"XEB", "TEMP", "TMP"}) {
    std::string value = EnvironmentValue(name);
    if (value.empty()) continue;
    if (value[0] == '/') {
      value = ProgramPath(value);
      if (value.size() == 3 && value[1] == ':') value.pop_back();
    }
    return value;
  }
  return {};
}

}  // namespace

std::string TempFolder() {
  std::string value = TempFolderVariable();
  return value.empty() ? ProgramFolder() : value;
}

std::string TempFolder(std::string_view programFolder) {
  std::string value = TempFolderVariable();
  return value.empty() ? std::string(programFolder) : value;
}

std::string PlacedProgramName(std::string_view name, std::string_view programFolder, std::string_view tempFolder) {
  std::string path;
  if (!programFolder.empty() && name.find(':') == std::string_view::npos) {
    path.append(programFolder).append("\\").append(name);
  } else {
    path.assign(name);
  }
  if (!path.empty() && path.front() == '\\') path.insert(0, tempFolder);
  return path;
}

std::string CurrentFolder() {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return "";
  return ProgramPath(cwd);
}

std::string DrivePrefix(std::string_view programPath) { return Upper(programPath.substr(0, 2)); }

namespace {

// Nothing to resolve: a drive letter in upper case and "\\" after it, no "/", no doubled
// "\\", no word that begins with "." and no trailing "\\". Most paths are so, and every
// file operation asks.
bool IsCanonical(std::string_view path) {
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\' || path[0] != UpperChar(path[0])) return false;
  if (path.size() > 3 && path.back() == '\\') return false;
  return path.find('/') == std::string_view::npos && path.find("\\\\") == std::string_view::npos &&
         path.find("\\.") == std::string_view::npos;
}

// The words of a program path, split at "\\" and at "/"; empty words included.
std::vector<std::string_view> Words(std::string_view path) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find_first_of("\\/", start);
    if (slash == std::string_view::npos) slash = path.size();
    words.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return words;
}

}  // namespace

std::string CanonicalProgramPath(std::string_view programPath) {
  if (IsCanonical(programPath)) return std::string(programPath);
  std::string head;
  std::string_view rest = programPath;
  const bool drive = rest.size() >= 2 && rest[1] == ':';
  if (drive) {
    head = {UpperChar(rest[0]), ':'};
    rest.remove_prefix(2);
  }
  // A drive's path starts at its root, as does one that begins with a separator; only
  // these have a root that ".." stops at.
  const bool rooted = drive || (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'));
  if (rooted) head += '\\';
  std::vector<std::string_view> words;
  for (const std::string_view word : Words(rest)) {
    if (word.empty() || word == ".") continue;
    if (word != "..") {
      words.push_back(word);
    } else if (!words.empty() && words.back() != "..") {
      words.pop_back();
    } else if (!rooted) {
      words.push_back(word);  // the parent of wherever a relative path is taken from
    }
  }
  std::string result = head;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) result += '\\';
    result.append(words[i]);
  }
  // "x:\..\c:\f" has come to name drive C: in the form of a drive's path.
  if (!drive && result.size() >= 2 && result[1] == ':') return CanonicalProgramPath(result);
  return result;
}

std::string TypedProgramPath(std::string_view typed) {
  while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
  while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
  const bool drive = typed.size() >= 3 && std::isalpha(static_cast<unsigned char>(typed[0])) && typed[1] == ':' &&
                     (typed[2] == '\\' || typed[2] == '/');
  return drive ? ListedProgramPath(typed) : std::string();
}

bool ClimbsAboveRoot(std::string_view programPath) {
  if (programPath.size() >= 2 && programPath[1] == ':') programPath.remove_prefix(2);
  int depth = 0;
  for (const std::string_view word : Words(programPath)) {
    if (word == "..") {
      if (--depth < 0) return true;
    } else if (!word.empty() && word != ".") {
      ++depth;
    }
  }
  return false;
}

std::string ListedProgramPath(std::string_view programPath) {
  std::string base, rest;
  char letter = 0;
  if (!SplitProgramPath(programPath, base, rest, &letter)) return CanonicalProgramPath(programPath);
  const std::string head = std::string(1, letter) + ":\\";
  const std::string direct = JoinHost(base, rest);
  std::string host = Exists(direct) ? direct : ResolveCase(base, rest);
  // The words after the drive's root folder, as ResolveCase found them.
  std::string words = host.substr(std::min(host.size(), base == "/" ? std::size_t{1} : base.size() + 1));
  std::replace(words.begin(), words.end(), '/', '\\');
  return head + words;
}

std::string HostPathOfNamedFile(std::string_view programPath) {
  const std::string canonical = CanonicalProgramPath(programPath);
  const std::size_t last = canonical.rfind('\\');
  if (last == std::string::npos || last + 1 == canonical.size()) return HostPath(canonical);
  const std::string folder = HostPath(canonical.substr(0, last + 1));
  if (folder.empty()) return "";
  return folder + (folder == "/" ? "" : "/") + canonical.substr(last + 1);
}

std::string RealProgramPath(const std::string& hostPath) {
  const std::string real = Canonical(hostPath);
  if (real.empty()) return "";
  std::lock_guard<std::mutex> lock(cacheMutex);
  // The drive table is ordered by letter: the first root that holds the file names it.
  for (const auto& [letter, root] : CurrentDrives().roots) {
    const bool inside = root == "/" || real == root ||
                        (real.compare(0, root.size(), root) == 0 && real.size() > root.size() && real[root.size()] == '/');
    if (!inside) continue;
    std::string rest = real.substr(root == "/" ? 1 : std::min(real.size(), root.size() + 1));
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return std::string(1, letter) + ":\\" + rest;
  }
  return "";
}

std::vector<std::string> NamedAnyCase(std::string_view programPath) {
  std::vector<std::string> found;
  const std::string canonical = CanonicalProgramPath(programPath);
  const std::size_t last = canonical.rfind('\\');
  if (last == std::string::npos || last + 1 == canonical.size()) return found;
  const std::string folder = HostPath(canonical.substr(0, last + 1));
  const std::string name = canonical.substr(last + 1);
  // Each found name in the folder as the caller spelled it, so that messages show it so.
  const std::string spelled(programPath.substr(0, programPath.find_last_of("\\/") + 1));
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    if (EqualsNoCase(entry->d_name, name)) found.push_back(spelled + entry->d_name);
  }
  ::closedir(dir);
  return found;
}

}  // namespace platform
