// scratch.cpp - the scratch prefix of one test.
#include "scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "databank/data.h"
#include "interface/file.h"
#include "log/logs.h"
#include "status/status.h"

namespace shelltest {

namespace fs = std::filesystem;

// Makes a fresh folder laid out as a prefix and points the environment, the current folder and the
// modules' state at it.
Scratch::Scratch() {
  // TEMP names the previous test's scratch folder by now, so the base is read once.
  static const std::string base = fs::temp_directory_path().string();
  // mkdtemp replaces the XXXXXX in place, which works on std::string::data since C++17.
  std::string pattern = base + "/korvan-shell-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  const std::string prefix = root_ + "/prefix";
  fs::create_directories(prefix + "/dosdevices");
  for (const char* folder : {"/drive_c/korvan", "/drive_c/temp", "/drive_c/work"}) fs::create_directories(prefix + folder);
  fs::create_directories(root_ + "/d");
  fs::create_directories(root_ + "/e");
  // A relative target resolves from dosdevices, so c: leads to prefix/drive_c. z: exposes the
  // host's root.
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
  fs::create_directory_symlink(root_ + "/d", prefix + "/dosdevices/d:");
  fs::create_directory_symlink(root_ + "/e", prefix + "/dosdevices/e:");
  fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
  setenv("KORVAN_PREFIX", prefix.c_str(), 1);
  setenv("KORVAN_HOME", (prefix + "/drive_c/korvan").c_str(), 1);
  setenv("TEMP", (prefix + "/drive_c/temp").c_str(), 1);
  // Removed so values set outside the test never reach the code under test.
  unsetenv("XEB");
  unsetenv("TMP");
  // Saved so the destructor can leave the folder before deleting it.
  previousFolder_ = fs::current_path().string();
  fs::current_path(prefix + "/drive_c/work");
  // Clears static state left by the previous test.
  Data::ResetStateForTests();
  File::ResetStateForTests();
  STATUS::ResetStateForTests();
  Log::ResetSwitchesForTests();
}

Scratch::~Scratch() {
  // The error_code overloads keep the destructor from throwing. Failures are ignored.
  std::error_code error;
  fs::current_path(previousFolder_, error);
  fs::remove_all(root_, error);
}

// Drops the drive letter and colon and turns backslashes into slashes. "D:\scripts\a.xeb" gives
// <root>/d/scripts/a.xeb; any letter other than C or D maps to E.
std::string Scratch::Host(std::string_view programPath) const {
  std::string rest(programPath.substr(2));
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  switch (programPath[0]) {
    case 'C':
    case 'c':
      return root_ + "/prefix/drive_c" + rest;
    case 'D':
    case 'd':
      return root_ + "/d" + rest;
    default:
      return root_ + "/e" + rest;
  }
}

void WriteFile(const std::string& hostPath, std::string_view bytes) {
  // Creates missing parent folders so a file can go into a folder that does not exist yet.
  fs::create_directories(fs::path(hostPath).parent_path());
  // Binary mode keeps the CRLF line ends exactly as given.
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& hostPath) { return fs::exists(hostPath); }

// Returns the text after the first '=' on the first line whose key matches exactly, with any
// trailing CR removed. A missing file reads as "<missing>", which has no '=', so it yields "".
std::string DatabankValue(const std::string& hostPath, std::string_view key) {
  std::istringstream lines(ReadFile(hostPath));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos && std::string_view(line).substr(0, equals) == key) return line.substr(equals + 1);
  }
  return {};
}

std::string FirstLine(const std::string& hostPath) {
  const std::string content = ReadFile(hostPath);
  // With no line break, npos takes the whole content.
  return content.substr(0, content.find_first_of("\r\n"));
}

}  // namespace shelltest
