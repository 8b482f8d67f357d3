/*
 * Helpers shared by the fuzz targets. UseScratchPrefix makes one scratch folder per process,
 * points the program's environment variables at a drive C inside it, and has the folder removed at
 * exit; DriveC is empty until then, so targets call it first. Fields, SplitLines and the text
 * helpers give the plain rules the targets check against. Broken prints both differing texts,
 * escaped, then aborts.
 */
#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fuzz {

namespace {

// An empty root means no scratch folder yet; UseScratchPrefix uses it to run once, RemoveScratch
// to skip.
std::string root;
std::string driveC;

void RemoveScratch() {
  std::error_code ignored;
  if (!root.empty()) std::filesystem::remove_all(root, ignored);
}

std::string Printable(std::string_view text) {
  std::string out;
  // Only the first 400 bytes are shown, and every byte outside printable ASCII becomes \xNN, so CR
  // (0x0d) prints as "\x0d".
  for (unsigned char c : text.substr(0, 400)) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // Room for backslash, x, two hex digits and the terminating NUL.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  if (text.size() > 400) out += "...";
  return out;
}

}  // namespace

void UseScratchPrefix() {
  if (!root.empty()) return;
  char pattern[] = "/tmp/korvan-fuzz-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the folder's path.
  if (::mkdtemp(pattern) == nullptr) Broken("cannot make a scratch folder");
  root = pattern;
  driveC = root + "/prefix/drive_c";
  std::filesystem::create_directories(driveC + "/korvan");
  std::filesystem::create_directories(driveC + "/temp");
  std::filesystem::create_directories(driveC + "/fuzz");
  ::setenv("KORVAN_PREFIX", (root + "/prefix").c_str(), 1);
  ::setenv("KORVAN_HOME", (driveC + "/korvan").c_str(), 1);
  ::unsetenv("XEB");
  ::setenv("TEMP", (driveC + "/temp").c_str(), 1);
  ::unsetenv("TMP");
  // Registered only once, since a later call returns at the empty-root check.
  std::atexit(RemoveScratch);
}

platform::Environment& Program() {
  // libFuzzer calls a plain function again and again: the program lives as long as the process.
  static platform::Environment program;
  return program;
}

const std::string& DriveC() { return driveC; }

Fields::Fields(const std::uint8_t* data, std::size_t size, std::size_t fields) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Cuts at most fields-1 times, so "a\0b\0c\0d" with 3 fields gives "a", "b", "c\0d".
  while (parts_.size() + 1 < fields) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts_.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts_.push_back(input);
  while (parts_.size() < fields) parts_.insert(parts_.end() - 1, std::string_view());
}

std::string_view Fields::At(std::size_t index) const { return parts_.at(index); }

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    lines.push_back(bytes.substr(start, end - start));
    // CR LF is one break, so "a\r\nb" gives two lines, while "a\r\rb" gives "a", "", "b".
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

std::string TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool ContainsNoCase(std::string_view text, std::string_view needle) {
  return UpperAscii(text).find(UpperAscii(needle)) != std::string::npos;
}

void WriteHostFile(const std::string& hostPath, std::string_view bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Broken("cannot write the scratch file", hostPath);
}

std::string ReadHostFile(const std::string& hostPath, bool* exists) {
  struct stat info;
  // A missing file reads as empty and reports exists as false, without opening a stream.
  const bool there = ::stat(hostPath.c_str(), &info) == 0;
  if (exists != nullptr) *exists = there;
  if (!there) return {};
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void Broken(std::string_view what, std::string_view expected, std::string_view found) {
  std::fprintf(stderr, "\nBROKEN: %.*s\n  expected: %s\n  found:    %s\n", static_cast<int>(what.size()), what.data(),
               Printable(expected).c_str(), Printable(found).c_str());
  std::abort();
}

}  // namespace fuzz
