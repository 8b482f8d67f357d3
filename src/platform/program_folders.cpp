/*
 * Browses folders by program path for the choosers. ExistingProgramFolder and FolderLevels rely on
 * the spellings from paths.h: the listed path and the canonical path. Subfolders and MatchingFiles
 * share one listing routine, which turns the program path into a host path, reads that host folder
 * once and sorts the names it keeps. The two differ only in the test each entry must pass. No
 * state is kept between calls.
 */
#include "platform/program_folders.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Compares the upper-cased names first and the raw bytes only on a tie, so names that differ only
// in case still get a fixed order: "A.TXT" comes before "a.txt" because 'A' < 'a'.
bool LessNoCase(const std::string& a, const std::string& b) {
  const std::string ua = Upper(a), ub = Upper(b);
  return ua != ub ? ua < ub : a < b;
}

using EntryTest = std::function<bool(const fs::directory_entry& entry, const std::string& name)>;

std::vector<std::string> ListEntries(std::string_view folder, const EntryTest& test) {
  std::vector<std::string> names;
  const std::string host = HostPath(folder);
  if (host.empty()) return names;
  std::error_code error;
  // A read error ends the loop with the names gathered so far. A folder that cannot be opened
  // gives none.
  for (fs::directory_iterator it(host, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (test(*it, name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), LessNoCase);
  return names;
}

}  // namespace

std::string DriveRootName(char letter) {
  std::string root = DriveRoot(letter);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // "/" is returned as it is, because its filename part would be empty. For example, a root of
  // "/home/u/.wine/drive_c/" loses its trailing slash and gives "drive_c".
  return root == "/" ? root : fs::path(root).filename().string();
}

std::string ExistingProgramFolder(std::string_view programPath) {
  // Only a path with a drive: a folder chooser is never relative to a current folder.
  if (programPath.size() < 2 || programPath[1] != ':' || DriveRoot(programPath[0]).empty()) return {};
  const std::string listed = ListedProgramPath(programPath);
  return !listed.empty() && IsFolder(listed) ? listed : std::string();
}

std::vector<FolderLevel> FolderLevels(std::string_view folder) {
  std::vector<FolderLevel> levels;
  const std::string canonical = CanonicalProgramPath(folder);
  // Anything shorter than "C:\" has no level. The first three characters are the root's path and
  // also its own name.
  if (canonical.size() < 3) return levels;
  const std::string root = canonical.substr(0, 3);
  levels.push_back({root, root});
  // Each later level ends at the next "\" or at the end of the text. For example, "C:\a\b" gives
  // "C:\", then ("C:\a", "a"), then ("C:\a\b", "b").
  for (std::size_t start = 3; start < canonical.size();) {
    std::size_t end = canonical.find('\\', start);
    if (end == std::string::npos) end = canonical.size();
    levels.push_back({canonical.substr(0, end), canonical.substr(start, end - start)});
    start = end + 1;
  }
  return levels;
}

std::string PathInFolder(std::string_view folder, std::string_view name) {
  const std::string_view trimmed = TrimView(folder);
  // Trailing spaces are ignored when looking for a closing "\", but the folder is copied as given,
  // spaces included.
  const std::string_view separator = !trimmed.empty() && trimmed.back() == '\\' ? "" : "\\";
  std::string path(folder);
  path.append(separator).append(name);
  return path;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // Classic wildcard match with backtracking to the last "*".
  std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  // For example, with name "x.txt" and pattern "*.txt", the "*" records where it stands. Each
  // mismatch after it restarts one name character later, until ".txt" lines up with the name's
  // end. Trailing "*"s then match nothing.
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || UpperChar(pattern[p]) == UpperChar(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> Subfolders(std::string_view folder) {
  return ListEntries(folder, [](const fs::directory_entry& entry, const std::string&) {
    std::error_code error;
    return entry.is_directory(error);
  });
}

std::vector<std::string> MatchingFiles(std::string_view folder, std::string_view pattern) {
  return ListEntries(folder, [pattern](const fs::directory_entry& entry, const std::string& name) {
    std::error_code error;
    return entry.is_regular_file(error) && MatchesPattern(name, pattern);
  });
}

}  // namespace platform
