// store.cpp - databank paths, and the operations everything else rests on: Query,
// SetEntry and RemoveEntry. The lock itself is in swap_lock.cpp.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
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

void LogAllocated(std::string_view name, std::string_view swap) {
  internal::LogMessage({"Database ", name, " ==>> allocated swap ", swap});
}

}  // namespace

namespace internal {

bool KeepOnSet(std::string_view line, std::string_view wantedUpper) {
  const std::size_t equals = line.find('=');
  // Most lines are "key=value" with nothing to trim: decided from a few bytes, since a
  // rewrite passes every line of the databank through here.
  if (equals != std::string_view::npos && line.front() != ' ' && line.back() != ' ' && line[equals - (equals > 0)] != ' ') {
    if (equals == 0 || line.back() == '=') return false;
    if (equals != wantedUpper.size()) return true;
    for (std::size_t i = 0; i < equals; ++i) {
      const char c = line[i];
      if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != wantedUpper[i]) return true;
    }
    return false;
  }
  if (equals != std::string_view::npos && equals >= 1 && KeyEquals(line.substr(0, equals), wantedUpper)) return false;
  const std::string_view text = platform::TrimView(line);
  return !(text.empty() || text.front() == '=' || text.back() == '=');
}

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

bool CopyKeptLines(platform::BlockReader& previous, platform::ReplacementFile& fresh,
                   const std::function<bool(std::string_view)>& keep, const std::function<void()>& progress,
                   int& error) {
  // The previous content is read in large blocks and written out in spans: a run of kept
  // lines that end in CR LF is copied as it stands, which is what writing each line and
  // CR LF would give. A line that ends otherwise (a lone CR or LF, or the end of the
  // file) is written with CR LF of its own, as every line this module writes.
  constexpr std::size_t kBlock = 1 << 20;
  std::string buffer(kBlock, '\0');
  std::string out;
  out.reserve(kBlock + 4096);
  std::size_t used = 0;
  bool atEnd = false;
  bool whole = previous.IsOpen() && fresh.IsOpen();
  auto flush = [&](bool force) {
    if (whole && (force || out.size() >= kBlock)) {
      whole = fresh.Write(out);
      out.clear();
    }
  };
  while (whole && !atEnd) {
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);  // one line longer than a block
    const long got = previous.Read(buffer.data() + used, buffer.size() - used);
    if (got < 0) {
      whole = false;
      break;
    }
    atEnd = got == 0;
    used += static_cast<std::size_t>(got);
    if (progress) progress();
    const char* data = buffer.data();
    std::size_t pos = 0;
    std::size_t span = pos;  // start of the run of kept CR LF lines not yet written
    while (pos < used) {
      const char* lf = static_cast<const char*>(std::memchr(data + pos, '\n', used - pos));
      const std::size_t limit = lf ? static_cast<std::size_t>(lf - data) : used;
      const char* cr = static_cast<const char*>(std::memchr(data + pos, '\r', limit - pos));
      std::size_t end, next;
      bool crlf = false;
      if (cr != nullptr) {
        end = static_cast<std::size_t>(cr - data);
        if (end + 1 < used) {
          crlf = data[end + 1] == '\n';
          next = end + (crlf ? 2 : 1);
        } else if (atEnd) {
          next = end + 1;
        } else {
          break;  // a CR at the end of the block: its LF, if any, comes with the next
        }
      } else if (lf != nullptr) {
        end = limit;
        next = end + 1;
      } else if (atEnd) {
        end = next = used;
      } else {
        break;  // the rest of a line comes with the next block
      }
      const bool kept = keep(std::string_view(data + pos, end - pos));
      if (!kept || !crlf) {
        out.append(data + span, pos - span);
        if (kept) out.append(data + pos, end - pos).append(platform::kLineBreak);
        span = next;
        flush(false);
      }
      pos = next;
    }
    out.append(data + span, pos - span);
    flush(false);
    std::memmove(buffer.data(), buffer.data() + pos, used - pos);
    used -= pos;
  }
  flush(true);
  if (!whole) error = fresh.Error() != 0 ? fresh.Error() : EIO;
  return whole;
}

}  // namespace internal

void InitDatabank() {
  tempDir = platform::TempFolder();
  runPath = platform::ProgramFolder();
  internal::LogMessage({"Innitialized databank access with tempdir [", tempDir, "], runpath [", runPath,
                        "] and wait file [", "]"});
  internal::LogMessage({"   "});
  const std::string graceProblem = platform::StaleSecondsProblem();
  if (!graceProblem.empty()) internal::LogMessage({graceProblem});
}

const std::string& TempDir() { return tempDir; }
const std::string& RunPath() { return runPath; }

std::string DatabankPath(std::string_view name) {
  if (tempDir.empty()) InitDatabank();
  return platform::CanonicalProgramPath(internal::JoinedPath(name));
}

std::string AllocateSwap(std::string_view name) {
  const internal::Databank databank(name);
  internal::LockWait wait(databank);
  std::string swap = internal::SwapPathNow(databank);
  std::string reason;
  while (wait.HandleEvents(reason) && platform::IsFile(swap) && wait.UntilFree(swap, reason)) {
    swap = internal::SwapPathNow(databank);
  }
  LogAllocated(name, swap);
  return swap;
}

namespace internal {

std::string JoinedPath(std::string_view name) {
  if (tempDir.empty()) InitDatabank();
  std::string path;
  if (!runPath.empty() && name.find(':') == std::string_view::npos) {
    path = Join({runPath, "\\", name});
  } else {
    path = name;
  }
  if (!path.empty() && path.front() == '\\') path = tempDir + path;
  return path;
}

platform::Outcome SetUnderLock(const Databank& databank, SwapLock& lock, SwapLock::State state, const SetLine& line,
                               bool& again) {
  again = false;
  int slotA = 0, slotB = 0, slotC = 0;
  int error = 0;
  bool done = true;
  if (state == SwapLock::State::Held) {
    platform::ReplacementFile fresh(lock.Target());
    {
      auto newSlot = std::make_unique<platform::FileSlot>();
      platform::BlockReader previous(platform::AdoptedDescriptor{lock.TakePrevious()});
      slotA = newSlot->Number();
      slotB = previous.Slot();
      done = CopyKeptLines(previous, fresh, line.keep, [&lock] { lock.KeepFresh(); }, error);
    }
    if (done && line.append) {
      const platform::FileSlot append;
      slotC = append.Number();
      done = fresh.Write(line.text);
    }
    done = done && lock.Commit(fresh);
    if (!done && lock.LostLock()) {
      // The lock may no longer be ours (a peer's move took the swap path, or this writer
      // was stopped past its lease): nothing was written; the change is made again.
      again = true;
      lock.Release();
      return platform::Outcome::Done();
    }
    if (!done && error == 0) error = fresh.Error() != 0 ? fresh.Error() : EIO;
    lock.Release();
  } else if (line.append) {
    // A new databank appears whole or not at all; when another program created it
    // first, it is rewritten under the lock like any other.
    const platform::FileSlot append;
    slotC = append.Number();
    if (!platform::CreateWhole(databank.host, line.text, error)) {
      if (error == EEXIST) {
        again = true;
        return platform::Outcome::Done();
      }
      done = false;
    }
  }
  line.log(slotA, slotB, slotC);
  return done ? platform::Outcome::Done() : platform::Outcome::Failed(FileReason(databank, error));
}

platform::Outcome Rewrite(const Databank& databank, SetLine& line, bool logAllocated,
                          const std::function<void(SwapLock::State)>& prepare) {
  platform::Outcome outcome;
  for (bool again = true; again;) {
    SwapLock lock(databank);
    const SwapLock::State state = lock.Take();
    if (state == SwapLock::State::Failed) return platform::Outcome::Failed(lock.Reason());
    if (prepare) prepare(state);
    if (logAllocated) LogAllocated(databank.name, lock.SwapPath());
    outcome = SetUnderLock(databank, lock, state, line, again);
  }
  return outcome;
}

}  // namespace internal

platform::Outcome TrySetEntry(std::string_view name, std::string_view key, std::string_view value) {
  if (platform::IsBlank(name) || platform::IsBlank(key)) return platform::Outcome::Failed("a blank name or key");
  const std::string refused = internal::RefusedEntry(key, value);
  if (!refused.empty()) {
    internal::LogMessage({"Database ", name, " Set [", key, "], [", value, "] ==>> refused: ", refused});
    return platform::Outcome::Failed(refused);
  }
  const internal::Databank databank(name);
  const std::string wanted = platform::Upper(platform::TrimView(key));
  internal::SetLine line;
  line.keep = [&wanted](std::string_view text) { return internal::KeepOnSet(text, wanted); };
  line.append = !value.empty();
  line.text = internal::Join({platform::TrimView(key), "=", platform::TrimView(value), platform::kLineBreak});
  line.log = [&](int slotA, int slotB, int slotC) {
    internal::LogMessage({"Database ", name, " serial ", internal::Number(slotA), " Set [", key, "], [", value, "]"});
    internal::LogMessage({"Swap serial ", internal::Number(slotB), " Set"});
    if (value.empty()) internal::LogMessage({" Blank entry ==>> Property removed from databank"});
    if (slotC != 0) internal::LogMessage({" Append/Replace serial ", internal::Number(slotC), " Set"});
  };
  const platform::Outcome outcome = internal::Rewrite(databank, line, true);
  if (!outcome) internal::LogMessage({"Database ", name, " Set [", key, "], [", value, "] ==>> failed: ", outcome.reason});
  return outcome;
}

void SetEntry(std::string_view name, std::string_view key, std::string_view value) { TrySetEntry(name, key, value); }

std::string RefusedInput(std::string_view key, std::string_view value) {
  if (platform::IsBlank(key)) return "a blank key";
  return internal::RefusedEntry(key, value);
}

// The databank is read first. Only a key not found there is looked for in a peer's swap,
// which holds the previous whole databank while that peer writes it anew: a peer's
// rewrite never makes a key vanish, and a swap of another file never hides one.
std::string Query(std::string_view name, std::string_view key) {
  if (key.empty()) return {};
  const internal::Databank databank(name);
  const std::string wanted = platform::Upper(platform::TrimView(key));
  std::string result;
  bool found = false, read = false, fromSwap = false, unreadable = false;
  int slot = 0;
  for (int pass = 0; pass < 2 && !found && !fromSwap; ++pass) {
    platform::HostFile file;
    long long length = 0;
    if (pass == 0) {
      unreadable = !internal::OpenWhole(databank, file, length, &fromSwap);
      if (unreadable || length == 0) continue;
    } else if (!internal::OpenPeerSwap(databank, file)) {
      continue;
    }
    read = true;
    platform::BlockReader reader(platform::AdoptedDescriptor{file.Release()});
    slot = reader.Slot();
    found = internal::ScanForKey(reader, wanted, result);
  }
  if (!read) {
    // A databank that exists but cannot be read still has its Query line.
    const int failed = unreadable ? internal::SlotOfFailedRead(databank) : 0;
    if (failed != 0) {
      internal::LogMessage({"Database ", name, " serial ", internal::Number(failed), " Query [", key, "] ==>> []"});
    }
    return {};
  }
  if (found && result.empty()) RemoveEntry(name, key);
  internal::LogMessage({"Database ", name, " serial ", internal::Number(slot), " Query [", key, "] ==>> [", result, "]"});
  return result;
}

platform::Outcome TryRemoveEntry(std::string_view name, std::string_view key) {
  internal::LogMessage({"Database ", name, " serial 0 RemoveEntry [", key, "]"});
  return TrySetEntry(name, key, {});
}

void RemoveEntry(std::string_view name, std::string_view key) { TryRemoveEntry(name, key); }

void ResetStateForTests() {
  tempDir.clear();
  runPath.clear();
}

}  // namespace Data
