// store.cpp - databank paths, the swap-file lock, and the operations everything else
// rests on: Query, SetEntry and RemoveEntry.
#include <cstdint>
#include <string>

#include "databank/data.h"
#include "databank/store_internal.h"
#include "log/logs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace Data {

namespace {

std::string tempDir;
std::string runPath;

// How long a waiting writer sleeps between two looks at the swap path. It handles
// events meanwhile, and uses no processor time.
constexpr int kPollMilliseconds = 20;

// A move that failed for a reason other than an existing target is tried this many
// times before the writer concludes that the databank cannot be locked at all.
constexpr int kMoveAttempts = 3;

// The swap path of a databank name, read from the file system as it is now:
// TempDir, "\DSP.", the folder word, ".", the file word and ".TMP". The folder word is
// "Root" for "C:\FileLoc" and otherwise the last folder of the name; the file word is
// the file's name as its folder lists it, empty while no such file exists.
std::string FolderWord(std::string_view name) {
  if (name == "C:\\FileLoc") return "Root";
  const std::size_t last = name.rfind('\\');
  if (last == std::string_view::npos) return {};
  const std::string_view folder = name.substr(0, last);
  const std::size_t before = folder.rfind('\\');
  return std::string(before == std::string_view::npos ? folder : folder.substr(before + 1));
}

std::string SwapPathWith(std::string_view name, std::string_view fileWord) {
  return internal::Join({tempDir, "\\DSP.", FolderWord(name), ".", fileWord, ".TMP"});
}

std::string SwapPath(std::string_view name) {
  return SwapPathWith(name, platform::ListedName(name));
}

// The swap path a writer holds while it rewrites the databank: named after the file,
// which existed when that writer took the lock.
std::string SwapPathWhileRewritten(std::string_view name) {
  const std::size_t last = name.rfind('\\');
  return SwapPathWith(name, last == std::string_view::npos ? name : name.substr(last + 1));
}

// Waits until no file lies at the swap path, handling events at least once. The path
// is derived afresh on each pass, since the file word changes when the databank
// appears or disappears.
std::string WaitForFreeSwap(std::string_view name) {
  for (;;) {
    std::string swap = SwapPath(name);
    platform::ProcessPendingEvents();
    if (!platform::IsFile(swap)) return swap;
    platform::WaitForEvents(kPollMilliseconds);
  }
}

void LogAllocated(std::string_view name, std::string_view swap) {
  internal::LogMessage({"Database ", name, " ==>> allocated swap ", swap});
}

// Whether a line survives the rewrite of SetEntry: every entry of the key goes, and so
// do blank lines, lines beginning with "=" and entries with an empty value.
bool KeepOnSet(std::string_view line, std::string_view wantedUpper) {
  const std::size_t equals = line.find('=');
  if (equals != std::string_view::npos && equals >= 1 && internal::KeyEquals(line.substr(0, equals), wantedUpper)) {
    return false;
  }
  const std::string_view text = platform::TrimView(line);
  return !(text.empty() || text.front() == '=' || text.back() == '=');
}

}  // namespace

namespace internal {

std::string Join(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (auto piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (auto piece : pieces) text.append(piece);
  return text;
}

std::string Number(long long value) { return platform::NumberText(value); }

void LogMessage(std::initializer_list<std::string_view> pieces) {
  if (Log::DatabaseLogOn()) Log::WriteDatabaseLog(Join(pieces));
}

bool KeyEquals(std::string_view keyText, std::string_view wantedUpper) {
  const std::string_view key = platform::TrimView(keyText);
  if (key.size() != wantedUpper.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (platform::UpperChar(key[i]) != wantedUpper[i]) return false;
  }
  return true;
}

bool ContainsForLookup(std::string_view text, std::string_view needle) {
  if (needle.empty()) return !text.empty();
  return platform::ContainsNoCase(text, needle);
}

// Taking the lock. Besides waiting for the swap path and moving the databank there with
// a move that refuses an existing target, two windows need care on a host whose
// databank may vanish and reappear under a writer's feet:
//  - The swap name holds the file's listed name, which is empty while the databank is
//    missing. A writer that derived its swap path while the databank was away must not
//    move the databank with it, or it would take a second lock beside the rightful one
//    and carry off a file still being written. So the move only happens when the swap
//    path, derived again just before, is the one waited for.
//  - A databank is missing while another writer rewrites it (moved away, not yet
//    re-created). Creating it then without the lock is harmless, since the rewriter
//    appends to whatever file lies at the path, but the caller would miss the entries
//    being copied; so while the swap named after the databank exists, the writer waits.
LockState TakeLock(std::string_view name, const std::string& path, std::string& swap) {
  int failedMoves = 0;
  for (;;) {
    swap = WaitForFreeSwap(name);
    if (platform::IsFile(path)) {
      if (SwapPath(name) != swap) continue;
      const platform::MoveResult moved = platform::MoveNoReplace(path, swap);
      if (moved == platform::MoveResult::Moved) {
        LogAllocated(name, swap);
        return LockState::Held;
      }
      if (moved == platform::MoveResult::Failed && ++failedMoves >= kMoveAttempts && platform::IsFile(path)) {
        LogAllocated(name, swap);
        return LockState::Unavailable;
      }
      platform::WaitForEvents(kPollMilliseconds);
      continue;
    }
    if (platform::IsFile(SwapPathWhileRewritten(name))) {
      platform::WaitForEvents(kPollMilliseconds);
      continue;
    }
    if (platform::IsFile(path)) continue;
    LogAllocated(name, swap);
    return LockState::Missing;
  }
}

bool CopyKeptLines(const std::string& path, const std::string& swap,
                   const std::function<bool(std::string_view)>& keep, int& slotA, int& slotB) {
  // Lines are gathered into large chunks, each ending at a line break, so that the copy
  // takes few writes and an entry appended meanwhile by a writer without the lock
  // lands between whole lines.
  constexpr std::size_t kChunk = 1 << 20;
  platform::FileWriter databank(path, platform::FileWriter::Mode::Append);
  platform::LineReader previous(swap);
  slotA = databank.Slot();
  slotB = previous.Slot();
  if (!databank.IsOpen() || !previous.IsOpen()) return false;

  std::string chunk;
  chunk.reserve(kChunk + 4096);
  bool whole = true;
  std::string_view line;
  while (whole && previous.ReadLine(line)) {
    if (!keep(line)) continue;
    chunk.append(line);
    chunk.append(platform::kLineBreak);
    if (chunk.size() >= kChunk) {
      whole = databank.Write(chunk);
      chunk.clear();
    }
  }
  if (previous.Failed()) whole = false;
  if (whole && !chunk.empty()) whole = databank.Write(chunk);
  const bool closed = databank.Close();
  return whole && closed;
}

void ReleaseLock(const std::string& path, const std::string& swap, bool whole) {
  if (whole) {
    platform::DeleteFile(swap);
  } else {
    // Should even this move fail, the swap file stays: it holds the whole previous
    // databank and keeps other writers off the incomplete one.
    platform::MoveFile(swap, path);
  }
}

}  // namespace internal

void InitDatabank() {
  tempDir = platform::TempFolder();
  runPath = platform::ProgramFolder();
  internal::LogMessage({"Innitialized databank access with tempdir [", tempDir, "], runpath [", runPath,
                        "] and wait file [", "]"});
  internal::LogMessage({"   "});
}

const std::string& TempDir() { return tempDir; }
const std::string& RunPath() { return runPath; }

std::string DatabankPath(std::string_view name) {
  if (tempDir.empty()) InitDatabank();
  std::string path;
  if (!runPath.empty() && name.find(':') == std::string_view::npos) {
    path = internal::Join({runPath, "\\", name});
  } else {
    path = std::string(name);
  }
  if (!path.empty() && path.front() == '\\') path = tempDir + path;
  return path;
}

std::string AllocateSwap(std::string_view name) {
  const std::string swap = SwapPath(name);
  for (;;) {
    platform::ProcessPendingEvents();
    if (!platform::IsFile(swap)) break;
    platform::WaitForEvents(kPollMilliseconds);
  }
  LogAllocated(name, swap);
  return swap;
}

void SetEntry(std::string_view name, std::string_view key, std::string_view value) {
  if (platform::IsBlank(name) || platform::IsBlank(key)) return;
  const std::string path = DatabankPath(name);
  std::string swap;
  const internal::LockState lock = internal::TakeLock(name, path, swap);

  int slotA = 0;
  int slotB = 0;
  bool whole = true;
  if (lock == internal::LockState::Held) {
    const std::string wanted = platform::Upper(platform::TrimView(key));
    whole = internal::CopyKeptLines(
        path, swap, [&wanted](std::string_view line) { return KeepOnSet(line, wanted); }, slotA, slotB);
  }

  // The entry is appended only to a databank that was rewritten whole or that is new:
  // appended to one that still holds the key, it would stand behind the old entry.
  bool appended = false;
  int slotC = 0;
  if (!value.empty() && whole && lock != internal::LockState::Unavailable) {
    platform::FileWriter databank(path, platform::FileWriter::Mode::Append);
    slotC = databank.Slot();
    appended = true;
    const std::string entry = internal::Join({platform::TrimView(key), "=", platform::TrimView(value)});
    whole = databank.IsOpen() && databank.WriteLine(entry) && databank.Close();
  }
  if (lock == internal::LockState::Held) internal::ReleaseLock(path, swap, whole);

  internal::LogMessage({"Database ", name, " serial ", internal::Number(slotA), " Set [", key, "], [", value, "]"});
  internal::LogMessage({"Swap serial ", internal::Number(slotB), " Set"});
  if (value.empty()) internal::LogMessage({" Blank entry ==>> Property removed from databank"});
  if (appended) internal::LogMessage({" Append/Replace serial ", internal::Number(slotC), " Set"});
}

std::string Query(std::string_view name, std::string_view key) {
  if (key.empty()) return {};
  const std::string path = DatabankPath(name);
  std::int64_t length = 0;
  if (!platform::IsFile(path) || !platform::FileLength(path, length) || length == 0) return {};

  std::string result;
  bool found = false;
  int slot = 0;
  {
    platform::BlockReader databank(path);
    slot = databank.Slot();
    if (databank.IsOpen()) found = internal::ScanForKey(databank, platform::Upper(platform::TrimView(key)), result);
  }
  if (found && result.empty()) RemoveEntry(name, key);
  internal::LogMessage({"Database ", name, " serial ", internal::Number(slot), " Query [", key, "] ==>> [", result, "]"});
  return result;
}

std::string QueryAfterRewrites(std::string_view name, std::string_view key) {
  std::string value = Query(name, key);
  while (value.empty()) {
    bool waited = false;
    while (platform::IsFile(SwapPath(name)) || platform::IsFile(SwapPathWhileRewritten(name))) {
      platform::ProcessPendingEvents();
      platform::WaitForEvents(kPollMilliseconds);
      waited = true;
    }
    if (!waited) break;
    value = Query(name, key);
  }
  return value;
}

void RemoveEntry(std::string_view name, std::string_view key) {
  internal::LogMessage({"Database ", name, " serial 0 RemoveEntry [", key, "]"});
  SetEntry(name, key, {});
}

void ResetStateForTests() {
  tempDir.clear();
  runPath.clear();
}

}  // namespace Data
