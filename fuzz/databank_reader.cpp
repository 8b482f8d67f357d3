// databank_reader.cpp - the lookups on arbitrary file bytes, each against the line rule
// written out plainly: Query (the first entry of the key wins, its value trimmed),
// FindSerial and FindEntry (the last qualifying line wins), QueryByLineNumber and
// CountLines. The configuration keys that start-up reads are looked up too.
//
// Input: key, NUL, second text, NUL, line number, NUL, file bytes.
#include <cstdlib>
#include <string>

#include "databank/data.h"
#include "support.h"

namespace {

const char* const kName = "C:\\fuzz\\read.dat";

std::string Host() { return fuzz::DriveC() + "/fuzz/read.dat"; }

struct Entry {
  std::string key;    // trimmed
  std::string value;  // untrimmed
};

bool Split(std::string_view line, Entry& entry) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  entry.key = fuzz::TrimSpaces(line.substr(0, equals));
  entry.value = std::string(line.substr(equals + 1));
  return true;
}

// The file is read again first: an earlier Query that met an empty value rewrote it.
void CheckQuery(std::string_view key) {
  if (key.empty()) return;
  const std::string content = fuzz::ReadHostFile(Host());
  const std::vector<std::string_view> lines = fuzz::SplitLines(content);
  std::string expected;
  for (std::string_view line : lines) {
    Entry entry;
    if (Split(line, entry) && fuzz::UpperAscii(entry.key) == fuzz::UpperAscii(fuzz::TrimSpaces(key))) {
      expected = fuzz::TrimSpaces(entry.value);
      break;
    }
  }
  const std::string result = Data::Query(fuzz::Program(), kName, key);
  if (result != expected) fuzz::Broken("Query gives the first entry of the key", expected, result);
}

void CheckFindSerial(const std::vector<std::string_view>& lines, std::string_view base, std::string_view value) {
  const std::string baseUpper = fuzz::UpperAscii(fuzz::TrimSpaces(base));
  const std::string valueUpper = fuzz::UpperAscii(fuzz::TrimSpaces(value));
  std::string expected;
  for (std::string_view line : lines) {
    Entry entry;
    if (!Split(line, entry) || fuzz::UpperAscii(fuzz::TrimSpaces(entry.value)) != valueUpper) continue;
    // An empty base is contained in every key that is not empty.
    const std::string keyUpper = fuzz::UpperAscii(entry.key);
    if (baseUpper.empty() ? !keyUpper.empty() : keyUpper.find(baseUpper) != std::string::npos) expected = entry.key;
  }
  const std::string result = Data::FindSerial(fuzz::Program(), kName, base, value);
  if (result != expected) fuzz::Broken("FindSerial gives the last qualifying key", expected, result);
}

void CheckFindEntry(const std::vector<std::string_view>& lines, std::string_view text) {
  const std::string wanted = fuzz::TrimSpaces(text);
  std::string expected;
  for (std::string_view line : lines) {
    Entry entry;
    if (!Split(line, entry)) continue;
    if (wanted.empty() ? !entry.value.empty() : fuzz::ContainsNoCase(entry.value, wanted)) expected = entry.key;
  }
  const std::string result = Data::FindEntry(fuzz::Program(), kName, text);
  if (result != expected) fuzz::Broken("FindEntry gives the last key whose value holds the text", expected, result);
}

void CheckLines(const std::vector<std::string_view>& lines, std::size_t size, int number) {
  Data::KeyValue expected;
  Entry entry;
  if (size > 0 && number >= 1 && static_cast<std::size_t>(number) <= lines.size() && Split(lines[number - 1], entry)) {
    expected = {entry.key, fuzz::TrimSpaces(entry.value)};
  }
  const Data::KeyValue result = Data::QueryByLineNumber(fuzz::Program(), kName, number);
  if (result.key != expected.key || result.value != expected.value) {
    fuzz::Broken("QueryByLineNumber", expected.key + "=" + expected.value, result.key + "=" + result.value);
  }
  int count = static_cast<int>(lines.size());
  if (count > 0 && lines.back().empty()) --count;
  if (size == 0) count = 0;
  const int counted = Data::CountLines(fuzz::Program(), kName);
  if (counted != count) fuzz::Broken("CountLines", std::to_string(count), std::to_string(counted));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return -1;
  fuzz::UseScratchPrefix();
  const fuzz::Fields fields(data, size, 4);
  const std::string_view content = fields.Rest();
  fuzz::WriteHostFile(Host(), content);
  const std::vector<std::string_view> lines = fuzz::SplitLines(content);

  // The readers first: a Query that meets an empty value rewrites the file.
  CheckFindSerial(lines, fields.At(0), fields.At(1));
  CheckFindEntry(lines, fields.At(1));
  CheckLines(lines, content.size(), static_cast<int>(std::strtol(std::string(fields.At(2)).c_str(), nullptr, 10)));
  for (const char* key : {"Window Left", "ObjPath", "VELT Data variables", "STATUS"}) CheckQuery(key);
  CheckQuery(fields.At(0));
  return 0;
}
