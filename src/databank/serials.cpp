// serials.cpp - serial entries (lists kept as NAME1, NAME2, ...) and the other
// databank operations built on Query, SetEntry and the lock.
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>

#include "databank/data.h"
#include "databank/store_internal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace Data {

namespace {

using internal::Join;
using internal::LogMessage;
using internal::Number;

std::string SerialKey(std::string_view base, long long number) { return Join({base, Number(number)}); }

// Splits an entry at its first "="; false for a line that holds none.
bool SplitEntry(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  key = line.substr(0, equals);
  value = line.substr(equals + 1);
  return true;
}

bool HasContent(const std::string& path) {
  std::int64_t length = 0;
  return platform::IsFile(path) && platform::FileLength(path, length) && length > 0;
}

// The modification time as stored under TDS: MM-DD-YYYY HH:MM:SS, the date and time
// forms used everywhere else in the system.
std::string ModificationText(const std::string& path) {
  std::tm when{};
  if (!platform::ModificationTime(path, when)) return {};
  platform::Instant instant;
  instant.year = when.tm_year + 1900;
  instant.month = when.tm_mon + 1;
  instant.day = when.tm_mday;
  instant.hour = when.tm_hour;
  instant.minute = when.tm_min;
  instant.second = when.tm_sec;
  return Join({platform::DateText(instant), " ", platform::TimeText(instant)});
}

}  // namespace

int NextSerial(std::string_view name, std::string_view base) {
  int number = 0;
  do {
    ++number;
  } while (number < INT_MAX && !Query(name, SerialKey(base, number)).empty());
  return number;
}

void AppendSerial(std::string_view name, std::string_view base, std::string_view value) {
  LogMessage({"Database ", name, " Append serial [", base, "] [", value, "]"});
  const int number = NextSerial(name, base);
  SetEntry(name, SerialKey(base, number), value);
}

void SimpleAddSerial(std::string_view name, std::string_view base, std::string_view value, int number) {
  const std::string path = DatabankPath(name);
  const std::string key = SerialKey(platform::TrimView(base), number);
  RemoveEntry(name, key);
  int slot = 0;
  {
    platform::FileWriter databank(path, platform::FileWriter::Mode::Append);
    slot = databank.Slot();
    if (databank.IsOpen()) databank.WriteLine(Join({key, "=", value}));
  }
  LogMessage({"Database ", name, " serial ", Number(slot), " SimpleAddSerial [", base, "], [", value, "]"});
}

std::string FindSerial(std::string_view name, std::string_view base, std::string_view value) {
  const std::string path = DatabankPath(name);
  std::string result;
  int slot = 0;
  if (platform::IsFile(path)) {
    const std::string wantedBase = platform::Upper(platform::TrimView(base));
    const std::string wantedValue = platform::Upper(platform::TrimView(value));
    platform::LineReader databank(path);
    slot = databank.Slot();
    std::string_view line, key, entryValue;
    while (databank.IsOpen() && databank.ReadLine(line)) {
      if (!SplitEntry(line, key, entryValue)) continue;
      key = platform::TrimView(key);
      if (!platform::EqualsNoCase(platform::TrimView(entryValue), wantedValue)) continue;
      if (!internal::ContainsForLookup(key, wantedBase)) continue;
      result.assign(key);
    }
  }
  LogMessage({"Database ", name, " serial ", Number(slot), " FindSerial ==>> [", result, "]"});
  return result;
}

int FindSerialNumber(std::string_view name, std::string_view base, std::string_view value) {
  const std::string key = FindSerial(name, base, value);
  if (key.size() <= base.size()) return 0;
  const long long number = platform::RoundHalfEven(platform::LeadingNumber(std::string_view(key).substr(base.size())));
  if (number > INT_MAX || number < INT_MIN) return 0;
  return static_cast<int>(number);
}

// The list closes its gap by moving its last value into the place of the removed one.
// Only an entry that holds the value is removed: a value that no entry holds changes
// nothing, and a list of one entry loses that entry only when it holds the value.
void RemoveSerialValue(std::string_view name, std::string_view base, std::string_view value) {
  const int last = NextSerial(name, base) - 1;
  if (last <= 0) return;
  const std::string key = FindSerial(name, base, value);
  if (key.empty()) return;
  const std::string lastKey = SerialKey(base, last);
  if (last == 1) {
    if (platform::EqualsNoCase(key, platform::TrimView(lastKey))) RemoveEntry(name, lastKey);
    return;
  }
  const std::string lastValue = Query(name, lastKey);
  SetEntry(name, key, lastValue);
  RemoveEntry(name, lastKey);
}

// A blank base is refused: every key contains it, so the rewrite would drop every entry
// of the databank.
void RemoveAllSerials(std::string_view name, std::string_view base) {
  if (platform::IsBlank(base)) return;
  const std::string path = DatabankPath(name);
  std::string swap;
  const internal::LockState lock = internal::TakeLock(name, path, swap);
  int slotA = 0;
  int slotB = 0;
  if (lock == internal::LockState::Held) {
    const std::string wanted = platform::Upper(platform::TrimView(base));
    const bool whole = internal::CopyKeptLines(
        path, swap,
        [&wanted](std::string_view line) {
          std::string_view key, value;
          return !(SplitEntry(line, key, value) && platform::ContainsNoCase(platform::TrimView(key), wanted));
        },
        slotA, slotB);
    internal::ReleaseLock(path, swap, whole);
  }
  LogMessage({"Database ", name, " serial ", Number(slotA), " RemoveAllSerials [", base, "]"});
  LogMessage({"Swap serial ", Number(slotB), " RemoveAllSerials"});
}

std::string FindEntry(std::string_view name, std::string_view text) {
  const std::string path = DatabankPath(name);
  std::string result;
  int slot = 0;
  if (platform::IsFile(path)) {
    const std::string_view wanted = platform::TrimView(text);
    platform::LineReader databank(path);
    slot = databank.Slot();
    std::string_view line, key, value;
    while (databank.IsOpen() && databank.ReadLine(line)) {
      if (!SplitEntry(line, key, value)) continue;
      if (internal::ContainsForLookup(value, wanted)) result = platform::Trim(key);
    }
  }
  LogMessage({"Database ", name, " serial ", Number(slot), " FindEntry [", text, "] ==>> [", result, "]"});
  return result;
}

KeyValue QueryByLineNumber(std::string_view name, int line) {
  const std::string path = DatabankPath(name);
  KeyValue entry;
  if (!HasContent(path)) return entry;
  int slot = 0;
  {
    platform::LineReader databank(path);
    slot = databank.Slot();
    std::string_view text, key, value;
    for (int number = 1; number <= line && databank.IsOpen() && databank.ReadLine(text); ++number) {
      if (number < line) continue;
      if (SplitEntry(text, key, value)) {
        entry.key = platform::Trim(key);
        entry.value = platform::Trim(value);
      }
    }
  }
  LogMessage({"Database ", name, " serial ", Number(slot), " QueryByLineNumber [", Number(line), "] ==>> [",
              entry.key, "=", entry.value, "]"});
  return entry;
}

int CountLines(std::string_view name) {
  const std::string path = DatabankPath(name);
  if (!HasContent(path)) return 0;
  int count = 0;
  int slot = 0;
  {
    platform::LineReader databank(path);
    slot = databank.Slot();
    bool lastEmpty = false;
    std::string_view line;
    while (databank.IsOpen() && databank.ReadLine(line)) {
      if (count < INT_MAX) ++count;
      lastEmpty = line.empty();
    }
    if (lastEmpty) --count;
  }
  LogMessage({"Database ", name, " serial ", Number(slot), "==>> [", Number(count), "]"});
  return count;
}

void StampDatabank(std::string_view name) {
  const std::string path = DatabankPath(name);
  if (!platform::IsFile(path)) {
    const platform::Instant now = platform::Now();
    platform::FileWriter databank(path, platform::FileWriter::Mode::Create);
    if (databank.IsOpen()) {
      databank.Write(Join({"INTERNAL FLAG = EXISTS!", platform::kLineBreak, "TDS = ", platform::TimeText(now), " ",
                           platform::DateText(now), platform::kLineBreak}));
    }
    return;
  }
  if (Query(name, "TDS").empty()) SetEntry(name, "TDS", ModificationText(path));
  if (Query(name, "INTERNAL FLAG") != "EXISTS!") SetEntry(name, "INTERNAL FLAG", "EXISTS!");
}

void DeleteDatabank(std::string_view name) {
  const std::string path = DatabankPath(name);
  if (platform::IsFile(path)) platform::DeleteFile(path);
}

std::string FreeNumberedPath(std::string_view folder) {
  std::string prefix(folder);
  if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  for (long long number = 1;; ++number) {
    std::string path = prefix + Number(number);
    if (!platform::IsFile(path)) return path;
  }
}

}  // namespace Data
