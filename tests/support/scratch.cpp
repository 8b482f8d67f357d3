/*
 * Makes a private scratch tree under the system temp folder for each test. It points
 * KORVAN_PREFIX, KORVAN_HOME and TEMP into that tree and removes XEB and TMP. With Drives::Linked
 * it also builds dosdevices links for C:, D:, E: and Z:, and moves the process into C:\work. The
 * destructor restores the folder and deletes the tree. The static helpers read and write host
 * paths, and a file that cannot be read comes back as "<missing>".
 */
#include "scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// This is compared by value, so a file whose whole content is "<missing>" reads like a missing
// one.
constexpr const char* kMissing = "<missing>";

void LinkDrives(const std::string& root) {
  const std::string devices = root + "/prefix/dosdevices";
  fs::create_directories(devices);
  fs::create_directories(root + "/d");
  fs::create_directories(root + "/e");
  // C: is a relative link that resolves from dosdevices to prefix/drive_c. Z: points at the host
  // root.
  fs::create_directory_symlink("../drive_c", devices + "/c:");
  fs::create_directory_symlink(root + "/d", devices + "/d:");
  fs::create_directory_symlink(root + "/e", devices + "/e:");
  fs::create_directory_symlink("/", devices + "/z:");
}

}  // namespace

Scratch::Scratch(Drives drives) {
  // TEMP names the previous test's scratch folder by now, so the base is read once.
  static const std::string base = fs::temp_directory_path().string();
  std::string pattern = base + "/korvan-test-XXXXXX";
  // mkdtemp fills in XXXXXX in place and makes the folder; on failure the constructor throws
  // instead of letting tests share a folder.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder in " + base);
  root_ = pattern;
  // create_directories also makes the prefix and drive_c folders above Home and Temp.
  fs::create_directories(Home());
  fs::create_directories(Temp());
  ::setenv("KORVAN_PREFIX", (root_ + "/prefix").c_str(), 1);
  ::setenv("KORVAN_HOME", Home().c_str(), 1);
  ::setenv("TEMP", Temp().c_str(), 1);
  ::unsetenv("XEB");
  ::unsetenv("TMP");
  if (drives == Drives::Linked) {
    LinkDrives(root_);
    fs::create_directories(DriveC() + "/work");
    // Saved only in Linked mode, so the destructor changes the folder back only when the
    // constructor changed it.
    previousFolder_ = fs::current_path().string();
    fs::current_path(DriveC() + "/work");
  }
}

Scratch::~Scratch() {
  std::error_code ignored;
  // Moves out of the tree before removing it, because the current folder lies inside. Errors are
  // ignored so the destructor never throws.
  if (!previousFolder_.empty()) fs::current_path(previousFolder_, ignored);
  fs::remove_all(root_, ignored);
}

std::string Scratch::Host(std::string_view programPath) const {
  // Drops the drive letter and colon: "C:\korvan\x" becomes "\korvan\x" and then "/korvan/x",
  // under DriveC(). A path shorter than two characters makes substr throw std::out_of_range.
  std::string rest(programPath.substr(2));
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  // The drive letter is matched without regard to case; any other drive throws.
  switch (programPath[0]) {
    case 'C':
    case 'c':
      return DriveC() + rest;
    case 'D':
    case 'd':
      return root_ + "/d" + rest;
    case 'E':
    case 'e':
      return root_ + "/e" + rest;
    default:
      throw std::invalid_argument("no scratch drive for " + std::string(programPath));
  }
}

std::string Scratch::Read(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  // Any failure to open reads as missing.
  if (!in) return kMissing;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string Scratch::DatabankValue(const std::string& hostPath, std::string_view key) {
  const std::string content = Read(hostPath);
  if (content == kMissing) return content;
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    // Strips a CR so CR LF files match. The first line whose text before its first '=' equals key
    // wins, and any later '=' stays in the value: "a=b=c" gives "b=c" for key a.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos && std::string_view(line).substr(0, equals) == key) return line.substr(equals + 1);
  }
  // Empty when no line holds the key, which keeps it distinct from a missing file.
  return {};
}

std::string Scratch::FirstLine(const std::string& hostPath) {
  const std::string content = Read(hostPath);
  // A file without a line break comes back whole, which is also how "<missing>" passes through.
  return content.substr(0, content.find_first_of("\r\n"));
}

void Scratch::Write(const std::string& hostPath, std::string_view bytes) {
  std::error_code ignored;
  // Errors making folders are ignored; if the open then fails, nothing is written and nothing is
  // reported.
  fs::create_directories(fs::path(hostPath).parent_path(), ignored);
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Scratch::Exists(const std::string& hostPath) {
  struct stat info;
  // lstat does not follow links, so a dangling symlink still counts.
  return ::lstat(hostPath.c_str(), &info) == 0;
}

std::set<std::string> Scratch::AllFiles() const {
  std::set<std::string> files;
  // By default directory symlinks are not followed, so the drive links, Z: to / included, are
  // listed but not walked into.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) files.insert(entry.path().string());
  return files;
}

}  // namespace testing_support
