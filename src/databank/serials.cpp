// serials.cpp - serial entries (lists kept as NAME1, NAME2, ...) and the other
// databank operations built on Query, SetEntry and the lock.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "databank/data.h"
#include "databank/store_internal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/whole_files.h"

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

// The databank's whole content for reading (see OpenWhole); false when there is none.
bool OpenForReading(const internal::Databank& databank, platform::HostFile& file, bool needContent) {
  long long length = 0;
  return internal::OpenWhole(databank, file, length) && (!needContent || length > 0);
}

// Runs a lookup over the databank (never over a swap: see OpenWhole). The slot of the
// file read.
int Lookup(const internal::Databank& databank, const std::function<void(platform::LineReader&)>& scan) {
  int slot = 0;
  platform::HostFile file;
  long long length = 0;
  if (internal::OpenWhole(databank, file, length)) {
    platform::LineReader reader(platform::AdoptedDescriptor{file.Release()});
    slot = reader.Slot();
    scan(reader);
  }
  // A databank that exists but could not be opened still shows the slot its open took.
  return slot != 0 ? slot : internal::SlotOfFailedRead(databank);
}

// The list holds the value already: an entry of base followed by a number whose value,
// trimmed, is the value trimmed. Read without a log line: it decides only whether an
// append made before a peer took the lock is still there.
bool ListHolds(const internal::Databank& databank, std::string_view base, std::string_view value) {
  const std::string_view wantedBase = platform::TrimView(base);
  const std::string_view wantedValue = platform::TrimView(value);
  bool holds = false;
  platform::HostFile file;
  long long length = 0;
  if (!internal::OpenWhole(databank, file, length)) return false;
  platform::LineReader reader(platform::AdoptedDescriptor{file.Release()});
  std::string_view line, key, entryValue;
  while (!holds && reader.IsOpen() && reader.ReadLine(line)) {
    if (!SplitEntry(line, key, entryValue)) continue;
    key = platform::TrimView(key);
    if (key.size() <= wantedBase.size() || !platform::EqualsNoCase(key.substr(0, wantedBase.size()), wantedBase)) continue;
    if (key.substr(wantedBase.size()).find_first_not_of("0123456789") != std::string_view::npos) continue;
    holds = platform::TrimView(entryValue) == wantedValue;
  }
  return holds;
}

void LogSet(const platform::Environment& env, std::string_view name, std::string_view key, std::string_view value, int slotA, int slotB, int slotC) {
  LogMessage(env, {"Database ", name, " serial ", Number(slotA), " Set [", key, "], [", value, "]"});
  LogMessage(env, {"Swap serial ", Number(slotB), " Set"});
  if (value.empty()) LogMessage(env, {" Blank entry ==>> Property removed from databank"});
  if (slotC != 0) LogMessage(env, {" Append/Replace serial ", Number(slotC), " Set"});
}

// The first free serial number as the databank stands while this writer holds its lock,
// from the number that the probes of NextSerial found before it (lists only grow while
// a writer waits): so that programs appending to one list at once each get a number of
// their own. The probes of NextSerial wrote the Query lines; these write none.
int NextSerialUnderLock(const internal::Databank& databank, std::string_view base, int first) {
  for (int number = first;; ++number) {
    std::string value;
    platform::HostFile file;
    if (OpenForReading(databank, file, true)) {
      platform::BlockReader reader(platform::AdoptedDescriptor{file.Release()});
      internal::ScanForKey(reader, platform::Upper(platform::TrimView(SerialKey(base, number))), value);
    }
    if (value.empty() || number == INT_MAX) return number;
  }
}

// Why a serial entry may not be written, never empty when it may not: a blank databank
// name, or a key or value that the file format cannot hold.
std::string RefusedSerial(std::string_view name, std::string_view base, std::string_view value) {
  if (platform::IsBlank(name)) return "a blank databank name";
  return internal::RefusedEntry(base, value);
}

platform::Outcome LogFailure(const platform::Environment& env, std::string_view name, std::string_view what, platform::Outcome outcome) {
  if (!outcome) LogMessage(env, {"Database ", name, " ", what, " ==>> failed: ", outcome.reason});
  return outcome;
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

namespace {

// The values of the list in order, base1 to its last number: the probes of NextSerial,
// each a full Query with its log line.
std::vector<std::string> ListValues(platform::Environment& env, std::string_view name, std::string_view base) {
  std::vector<std::string> values;
  for (int number = 1; number < INT_MAX; ++number) {
    std::string value = Query(env, name, SerialKey(base, number));
    if (value.empty()) break;
    values.push_back(std::move(value));
  }
  return values;
}

}  // namespace

int NextSerial(platform::Environment& env, std::string_view name, std::string_view base) {
  return static_cast<int>(ListValues(env, name, base).size()) + 1;
}

platform::Outcome TryAppendSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value) {
  LogMessage(env, {"Database ", name, " Append serial [", base, "] [", value, "]"});
  const std::string refused = RefusedSerial(name, base, value);
  if (!refused.empty()) {
    LogMessage(env, {"Database ", name, " Append serial [", base, "] [", value, "] ==>> refused: ", refused});
    return platform::Outcome::Failed(refused);
  }
  // The probes are full Query calls, with their log lines; a probe that finds an entry
  // with an empty value removes it, as every Query does.
  const int probed = NextSerial(env, name, base);
  if (value.empty()) return TrySetEntry(env, name, SerialKey(base, probed), value);
  const internal::Databank databank(env, name);
  std::string key;
  internal::SetLine line;
  line.append = true;
  line.log = [&](int a, int b, int c) { LogSet(env, name, key, value, a, b, c); };
  line.present = [&] { return ListHolds(databank, base, value); };
  const platform::Outcome outcome =
      internal::Rewrite(databank, line, true, [&](internal::SwapLock::State state) {
        key = SerialKey(base, state == internal::SwapLock::State::Held ? NextSerialUnderLock(databank, base, probed) : 1);
        line.kept.entryKey = platform::Upper(platform::TrimView(key));
        line.text = Join({platform::TrimView(key), "=", platform::TrimView(value), platform::kLineBreak});
      });
  return LogFailure(env, name, Join({"Append serial [", base, "] [", value, "]"}), outcome);
}

void AppendSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value) {
  TryAppendSerial(env, name, base, value);
}

// The entry is removed under the lock, then the line is appended in a rewrite of its
// own, so that a reader never meets a half-written line.
platform::Outcome TrySimpleAddSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value, int number) {
  const std::string key = SerialKey(platform::TrimView(base), number);
  const std::string refused = RefusedSerial(name, base, value);
  if (!refused.empty()) {
    LogMessage(env, {"Database ", name, " SimpleAddSerial [", base, "], [", value, "] ==>> refused: ", refused});
    return platform::Outcome::Failed(refused);
  }
  // The name is resolved first, as the path is the operation's first step.
  const internal::Databank databank(env, name);
  platform::Outcome outcome = TryRemoveEntry(env, name, key);
  if (!outcome) return outcome;
  int slot = 0;
  internal::SetLine line;
  line.kept.test = [](std::string_view) { return true; };
  line.append = true;
  line.text = Join({key, "=", value, platform::kLineBreak});
  line.log = [&slot](int, int, int c) { slot = c; };
  outcome = internal::Rewrite(databank, line, false);
  LogMessage(env, {"Database ", name, " serial ", Number(slot), " SimpleAddSerial [", base, "], [", value, "]"});
  return LogFailure(env, name, Join({"SimpleAddSerial [", base, "], [", value, "]"}), outcome);
}

void SimpleAddSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value, int number) {
  TrySimpleAddSerial(env, name, base, value, number);
}

std::string FindSerial(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value) {
  const internal::Databank whole(env, name);
  std::string result;
  const std::string wantedBase = platform::Upper(platform::TrimView(base));
  const std::string wantedValue = platform::Upper(platform::TrimView(value));
  const int slot = Lookup(whole, [&](platform::LineReader& databank) {
    std::string_view line, key, entryValue;
    while (databank.IsOpen() && databank.ReadLine(line)) {
      if (!SplitEntry(line, key, entryValue)) continue;
      key = platform::TrimView(key);
      if (!platform::EqualsNoCase(platform::TrimView(entryValue), wantedValue)) continue;
      if (!internal::ContainsForLookup(key, wantedBase)) continue;
      result.assign(key);
    }
  });
  LogMessage(env, {"Database ", name, " serial ", Number(slot), " FindSerial ==>> [", result, "]"});
  return result;
}

int FindSerialNumber(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value) {
  const std::string key = FindSerial(env, name, base, value);
  if (key.size() <= base.size()) return 0;
  const long long number = platform::RoundHalfEven(platform::LeadingNumber(std::string_view(key).substr(base.size())));
  if (number > INT_MAX || number < INT_MIN) return 0;
  return static_cast<int>(number);
}

// The list closes its gap by moving its last value into the place of the removed one.
// The value is looked for only among the list's own keys, base1 to the last number, by
// the key rule of Query: an entry whose key merely contains the base (XNAME7 for NAME)
// is not part of the list and is never touched. When several entries hold the value, the
// one with the highest number goes. A value that no entry of the list holds changes
// nothing.
platform::Outcome TryRemoveSerialValue(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value) {
  const std::vector<std::string> values = ListValues(env, name, base);
  const int last = static_cast<int>(values.size());
  int holder = 0;
  for (int number = last; number >= 1 && holder == 0; --number) {
    if (platform::EqualsNoCase(values[number - 1], platform::TrimView(value))) holder = number;
  }
  if (holder == 0) return platform::Outcome::Done();
  const std::string lastKey = SerialKey(base, last);
  if (last == 1) return TryRemoveEntry(env, name, lastKey);
  const std::string lastValue = Query(env, name, lastKey);
  const platform::Outcome moved = TrySetEntry(env, name, SerialKey(base, holder), lastValue);
  if (!moved) return moved;
  return TryRemoveEntry(env, name, lastKey);
}

void RemoveSerialValue(platform::Environment& env, std::string_view name, std::string_view base, std::string_view value) {
  TryRemoveSerialValue(env, name, base, value);
}

// A blank base is refused: every key contains it, so the rewrite would drop every entry
// of the databank. Like a call on a missing databank it changes nothing and writes its
// two messages with slots 0.
platform::Outcome TryRemoveAllSerials(platform::Environment& env, std::string_view name, std::string_view base) {
  if (platform::IsBlank(base) || platform::IsBlank(name)) {
    LogMessage(env, {"Database ", name, " serial 0 RemoveAllSerials [", base, "]"});
    LogMessage(env, {"Swap serial 0 RemoveAllSerials"});
    return platform::Outcome::Failed("a blank name or base");
  }
  const internal::Databank databank(env, name);
  const std::string wanted = platform::Upper(platform::TrimView(base));
  internal::SetLine line;
  line.kept.test = [&wanted](std::string_view text) {
    std::string_view key, value;
    return !(SplitEntry(text, key, value) && platform::ContainsNoCase(platform::TrimView(key), wanted));
  };
  line.log = [&](int slotA, int slotB, int) {
    LogMessage(env, {"Database ", name, " serial ", Number(slotA), " RemoveAllSerials [", base, "]"});
    LogMessage(env, {"Swap serial ", Number(slotB), " RemoveAllSerials"});
  };
  const platform::Outcome outcome = internal::Rewrite(databank, line, true);
  return LogFailure(env, name, Join({"RemoveAllSerials [", base, "]"}), outcome);
}

void RemoveAllSerials(platform::Environment& env, std::string_view name, std::string_view base) { TryRemoveAllSerials(env, name, base); }

std::string FindEntry(platform::Environment& env, std::string_view name, std::string_view text) {
  const internal::Databank whole(env, name);
  std::string result;
  const std::string_view wanted = platform::TrimView(text);
  const int slot = Lookup(whole, [&](platform::LineReader& databank) {
    std::string_view line, key, value;
    while (databank.IsOpen() && databank.ReadLine(line)) {
      if (!SplitEntry(line, key, value)) continue;
      if (internal::ContainsForLookup(value, wanted)) result = platform::Trim(key);
    }
  });
  LogMessage(env, {"Database ", name, " serial ", Number(slot), " FindEntry [", text, "] ==>> [", result, "]"});
  return result;
}

KeyValue QueryByLineNumber(platform::Environment& env, std::string_view name, int line) {
  const internal::Databank whole(env, name);
  KeyValue entry;
  platform::HostFile file;
  if (!OpenForReading(whole, file, true)) return entry;
  int slot = 0;
  {
    platform::LineReader databank(platform::AdoptedDescriptor{file.Release()});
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
  LogMessage(env, {"Database ", name, " serial ", Number(slot), " QueryByLineNumber [", Number(line), "] ==>> [",
              entry.key, "=", entry.value, "]"});
  return entry;
}

int CountLines(platform::Environment& env, std::string_view name) {
  const internal::Databank whole(env, name);
  platform::HostFile file;
  if (!OpenForReading(whole, file, true)) return 0;
  int count = 0;
  int slot = 0;
  {
    platform::LineReader databank(platform::AdoptedDescriptor{file.Release()});
    slot = databank.Slot();
    bool lastEmpty = false;
    std::string_view line;
    while (databank.IsOpen() && databank.ReadLine(line)) {
      if (count < INT_MAX) ++count;
      lastEmpty = line.empty();
    }
    if (lastEmpty) --count;
  }
  LogMessage(env, {"Database ", name, " serial ", Number(slot), "==>> [", Number(count), "]"});
  return count;
}

platform::Outcome TryStampDatabank(platform::Environment& env, std::string_view name) {
  const internal::Databank databank(env, name);
  const std::string unusable = internal::Unusable(databank);
  if (!unusable.empty()) return platform::Outcome::Failed(unusable);
  if (!platform::IsFile(databank.path)) {
    const platform::Instant now = env.Now();
    int error = 0;
    if (platform::CreateWhole(databank.host,
                              Join({"INTERNAL FLAG = EXISTS!", platform::kLineBreak, "TDS = ", platform::TimeText(now),
                                    " ", platform::DateText(now), platform::kLineBreak}),
                              error)) {
      return platform::Outcome::Done();
    }
    if (error != EEXIST) return platform::Outcome::Failed(internal::FileReason(databank, error));
    // Another program created it first: stamped below like any existing databank.
  }
  // Both steps run whatever the first gave; the first failure is the one told.
  platform::Outcome outcome;
  if (Query(env, name, "TDS").empty()) outcome = TrySetEntry(env, name, "TDS", ModificationText(databank.path));
  if (Query(env, name, "INTERNAL FLAG") != "EXISTS!") {
    const platform::Outcome flagged = TrySetEntry(env, name, "INTERNAL FLAG", "EXISTS!");
    if (outcome) outcome = flagged;
  }
  return outcome;
}

void StampDatabank(platform::Environment& env, std::string_view name) { TryStampDatabank(env, name); }

platform::Outcome TryDeleteDatabank(platform::Environment& env, std::string_view name) {
  const internal::Databank databank(env, name);
  const std::string unusable = internal::Unusable(databank);
  if (!unusable.empty()) return platform::Outcome::Failed(unusable);
  if (::unlink(databank.host.c_str()) != 0 && errno != ENOENT) {
    return platform::Outcome::Failed(internal::FileReason(databank, errno));
  }
  return platform::Outcome::Done();
}

void DeleteDatabank(platform::Environment& env, std::string_view name) { TryDeleteDatabank(env, name); }

platform::Outcome Readable(platform::Environment& env, std::string_view name) {
  const internal::Databank databank(env, name);
  const std::string unusable = internal::Unusable(databank);
  if (!unusable.empty()) return platform::Outcome::Failed(unusable);
  platform::HostFile file;
  struct stat info;
  int error = 0;
  // Opened as every reader opens it: in a folder others may write to, a link or another
  // user's file is not trusted, so a reader would find nothing there. Told, as writers tell it.
  switch (platform::OpenTrusted(databank.host, file, info, error)) {
    case platform::OpenResult::Failed:
      return platform::Outcome::Failed(internal::FileReason(databank, error));
    case platform::OpenResult::Foreign:
    case platform::OpenResult::NotRegular:
      return platform::Outcome::Failed(
          internal::Join({databank.path, " is another user's file or a link in a shared folder"}));
    default:
      return platform::Outcome::Done();
  }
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
