// path_spelling.cpp - program paths: the canonical form is a fixed point, holds no "."
// or doubled "\" and no ".." except at the start of a relative path, and no host path
// made of a program path lies above its drive's root folder. Every spelling of one
// existing file (letter case, "/" for "\", "\.\", "\\", "x\..\", a trailing "\") derives
// one swap name.
//
// Input: a program path, NUL, spelling choices (one byte a component).
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "databank/data.h"
#include "platform/paths.h"
#include "support.h"

namespace {

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('\\', start);
    if (slash == std::string_view::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

void CheckCanonical(std::string_view path) {
  const std::string canonical = platform::CanonicalProgramPath(path);
  const std::string again = platform::CanonicalProgramPath(canonical);
  if (again != canonical) fuzz::Broken("the canonical form is a fixed point", canonical, again);

  std::string_view rest = canonical;
  const bool drive = rest.size() >= 2 && rest[1] == ':';
  if (drive) rest.remove_prefix(2);
  const bool rooted = !rest.empty() && (rest.front() == '\\' || rest.front() == '/');
  if (rooted) rest.remove_prefix(1);
  if (rest.empty()) return;
  bool leading = !rooted;  // ".." may only lead a relative path
  for (std::string_view part : Components(rest)) {
    if (part == "..") {
      if (!leading) fuzz::Broken("\"..\" resolved", path, canonical);
      continue;
    }
    leading = false;
    if (part.empty() || part == ".") fuzz::Broken("no empty or \".\" component", path, canonical);
  }
}

// A path on drive C: maps inside drive C's root folder, whatever it climbs.
void CheckInsideDrive(std::string_view path) {
  if (path.size() < 2 || path[1] != ':' || (path[0] != 'c' && path[0] != 'C')) return;
  const std::string root = fuzz::DriveC();
  for (const std::string& host : {platform::HostPath(path), platform::DirectHostPath(path)}) {
    if (host.empty()) continue;
    const std::string lexical = std::filesystem::path(host).lexically_normal().string();
    if (lexical.compare(0, root.size(), root) != 0 || (lexical.size() > root.size() && lexical[root.size()] != '/')) {
      fuzz::Broken("a host path stays inside its drive's root folder", root, host);
    }
  }
}

// One spelling of C:\fuzz\Sub Dir\Bank.Dat chosen by the bytes.
std::string Spelling(std::string_view choices) {
  const std::vector<std::string> words = {"fuzz", "Sub Dir", "Bank.Dat"};
  std::string path = (choices.size() > 3 && (choices[3] & 1)) ? "c:" : "C:";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const unsigned char choice = i < choices.size() ? static_cast<unsigned char>(choices[i]) : 0;
    const char separator = (choice & 1) ? '/' : '\\';
    path += separator;
    if (choice & 2) path += separator;
    if (choice & 4) path += std::string(".") + separator;
    if (choice & 8) path += std::string("Other") + separator + ".." + separator;
    std::string word = words[i];
    for (std::size_t j = 0; j < word.size(); ++j) {
      if ((choice >> (4 + j % 3)) & 1) word[j] = static_cast<char>(word[j] ^ (std::isalpha(static_cast<unsigned char>(word[j])) ? 0x20 : 0));
    }
    path += word;
  }
  if (choices.size() > 3 && (choices[3] & 2)) path += '\\';
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return -1;
  fuzz::UseScratchPrefix();
  static const bool made = [] {
    std::filesystem::create_directories(fuzz::DriveC() + "/fuzz/Sub Dir");
    fuzz::WriteHostFile(fuzz::DriveC() + "/fuzz/Sub Dir/Bank.Dat", "A=1\r\n");
    return true;
  }();
  (void)made;
  const fuzz::Fields fields(data, size, 2);
  CheckCanonical(fields.At(0));
  CheckInsideDrive(fields.At(0));

  static const std::string plain = Data::AllocateSwap(fuzz::Program(), "C:\\fuzz\\Sub Dir\\Bank.Dat");
  const std::string spelling = Spelling(fields.At(1));
  const std::string swap = Data::AllocateSwap(fuzz::Program(), spelling);
  if (swap != plain) fuzz::Broken("every spelling of one file derives one swap name", plain, spelling + " -> " + swap);
  return 0;
}
