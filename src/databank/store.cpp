// store.cpp - databank paths, and the operations everything else rests on: Query,
// SetEntry and RemoveEntry. The lock itself is in swap_lock.cpp.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
std::string blockedText;  // why writers wait now; see BlockedText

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

bool KeepRule::Keeps(std::string_view line) const { return entryKey.empty() ? test(line) : KeepOnSet(line, entryKey); }

namespace {

// What a rewrite writes: short pieces are gathered into larger writes, while a long run
// of kept lines goes out straight from the read buffer.
class KeptWriter {
 public:
  explicit KeptWriter(platform::ReplacementFile& fresh) : fresh_(fresh) { pending_.reserve(kGather); }

  void Add(std::string_view bytes) {
    if (bytes.size() >= kGather) {
      Flush();
      if (whole_) whole_ = fresh_.Write(bytes);
      return;
    }
    pending_.append(bytes);
    if (pending_.size() >= kGather) Flush();
  }
  // A line of its own, ended by CR LF as every line this module writes.
  void AddLine(std::string_view line) {
    Add(line);
    Add(platform::kLineBreak);
  }
  bool Flush() {
    if (whole_ && !pending_.empty()) whole_ = fresh_.Write(pending_);
    pending_.clear();
    return whole_;
  }
  bool Whole() const { return whole_; }

 private:
  static constexpr std::size_t kGather = 64 * 1024;
  platform::ReplacementFile& fresh_;
  std::string pending_;
  bool whole_ = true;
};

// The count of one byte, taken 64 bytes at a time in a loop of fixed length, which the
// compiler turns into vector code: it runs over every block a rewrite reads.
std::size_t CountByte(const char* data, std::size_t size, char wanted) {
  std::size_t total = 0, at = 0;
  for (; at + 64 <= size; at += 64) {
    unsigned char found = 0;
    for (std::size_t i = 0; i < 64; ++i) found += static_cast<unsigned char>(data[at + i] == wanted);
    total += found;
  }
  for (; at < size; ++at) total += data[at] == wanted;
  return total;
}

// Whether KeepOnSet surely keeps a line (its text, without its line break) from its
// edges alone: it neither begins nor ends with a space or "=", so it is neither blank
// nor trimmed to an edge "=", and at the width of the key stands neither the "=" nor a
// space that an entry of the key would have there. Else KeepOnSet decides.
bool PlainlyKept(const char* line, std::size_t size, std::string_view keyUpper) {
  if (size == 0) return false;
  const char first = line[0], last = line[size - 1];
  if (first == ' ' || first == '=' || last == ' ' || last == '=') return false;
  const std::size_t width = keyUpper.size();
  if (size <= width || (line[width] != '=' && line[width] != ' ')) return true;
  if (platform::UpperChar(line[width - 1]) != keyUpper[width - 1]) return true;
  for (std::size_t i = 0; i < width; ++i) {
    if (platform::UpperChar(line[i]) != keyUpper[i]) return true;
  }
  return false;
}

// The fast way through data[0, size), which ends with a LF, under the rule of SetEntry:
// when every line there ends with CR LF and holds no other CR or LF, each line is
// judged by PlainlyKept, KeepOnSet deciding the few others, and the kept lines go out in
// runs as they stand. False, with nothing written, for any other line break: those
// lines are copied one by one.
bool CopyPlainLines(const char* data, std::size_t size, std::string_view keyUpper, KeptWriter& out) {
  // A block that drops more lines than this (a file of blank lines, say) goes line by
  // line rather than through a long list.
  constexpr std::size_t kMostDropped = 4096;
  const std::size_t carriageReturns = CountByte(data, size, '\r');
  std::vector<std::pair<std::size_t, std::size_t>> dropped;  // [start, next line) of each
  std::size_t lines = 0;
  for (std::size_t pos = 0; pos < size;) {
    const std::size_t lf = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos)) - data;
    if (lf == pos || data[lf - 1] != '\r') return false;
    ++lines;
    const std::size_t length = lf - 1 - pos;
    if (!PlainlyKept(data + pos, length, keyUpper) && !KeepOnSet(std::string_view(data + pos, length), keyUpper)) {
      if (dropped.size() == kMostDropped) return false;
      dropped.emplace_back(pos, lf + 1);
    }
    pos = lf + 1;
  }
  // Every LF follows a CR; with as many CRs as LFs, no CR stands alone inside a line.
  if (carriageReturns != lines) return false;
  std::size_t span = 0;
  for (const auto& [start, next] : dropped) {
    out.Add(std::string_view(data + span, start - span));
    span = next;
  }
  out.Add(std::string_view(data + span, size - span));
  return true;
}

// Copies the kept lines of data[from, used) one by one, each with CR LF of its own: a
// line may end with CR LF, a lone CR, a lone LF or the end of the file. Returns where
// the rest begins whose line break has not been read yet.
std::size_t CopyLinesOneByOne(const char* data, std::size_t from, std::size_t used, bool atEnd, const KeepRule& rule,
                              KeptWriter& out) {
  std::size_t pos = from;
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
    const std::string_view line(data + pos, end - pos);
    const bool kept = rule.Keeps(line);
    if (!kept || !crlf) {
      out.Add(std::string_view(data + span, pos - span));
      if (kept) out.AddLine(line);
      span = next;
    }
    pos = next;
  }
  out.Add(std::string_view(data + span, pos - span));
  return pos;
}

}  // namespace

bool CopyKeptLines(platform::BlockReader& previous, platform::ReplacementFile& fresh, const KeepRule& rule,
                   const std::function<void()>& progress, int& error) {
  // The previous content is read in large blocks. Each block's lines up to its last LF
  // go the fast way when the rule allows it; the rest, and every block the fast way
  // refuses, line by line. Both write what writing each kept line and CR LF would give.
  constexpr std::size_t kBlock = 1 << 20;
  std::string buffer(kBlock, '\0');
  KeptWriter out(fresh);
  std::size_t used = 0;
  bool atEnd = false;
  bool read = previous.IsOpen() && fresh.IsOpen();
  while (read && out.Whole() && !atEnd) {
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);  // one line longer than a block
    const long got = previous.Read(buffer.data() + used, buffer.size() - used);
    if (got < 0) {
      read = false;
      break;
    }
    atEnd = got == 0;
    used += static_cast<std::size_t>(got);
    if (progress) progress();
    const char* data = buffer.data();
    std::size_t pos = 0;
    if (!rule.entryKey.empty()) {
      const void* lastLf = memrchr(data, '\n', used);
      const std::size_t plain = lastLf ? static_cast<const char*>(lastLf) - data + 1 : 0;
      if (plain > 0 && CopyPlainLines(data, plain, rule.entryKey, out)) pos = plain;
    }
    pos = CopyLinesOneByOne(data, pos, used, atEnd, rule, out);
    std::memmove(buffer.data(), buffer.data() + pos, used - pos);
    used -= pos;
  }
  const bool whole = read && out.Flush();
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
  std::string swap = internal::SwapNamesNow(databank).real;
  std::string reason;
  for (std::vector<std::string> found; wait.HandleEvents(reason) && !(found = internal::SwapsNow(databank)).empty() &&
                                       wait.UntilFree(found.front(), reason);) {
    swap = internal::SwapNamesNow(databank).real;
  }
  LogAllocated(name, swap);
  return swap;
}

namespace internal {

const std::string& BlockedText() { return blockedText; }
void SetBlockedText(std::string text) { blockedText = std::move(text); }

std::string JoinedPath(std::string_view name) {
  if (tempDir.empty()) InitDatabank();
  return platform::PlacedProgramName(name, runPath, tempDir);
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
      done = CopyKeptLines(previous, fresh, line.kept, [&lock] { lock.KeepFresh(); }, error);
    }
    if (done && line.append) {
      const platform::FileSlot append;
      slotC = append.Number();
      done = fresh.Write(line.text);
    }
    done = done && lock.Commit(fresh);
    if (done && lock.Replaced()) {
      // Our file is in place, but a peer took the lock meanwhile and may write back what
      // it read before: once it is done, the change is made again where it is missing.
      LogMessage({"Database ", databank.name,
                  " ==>> another program took the lock during the rewrite: the change is made again"});
      again = true;
    }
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

// A writer whose lease runs out before each commit (a share too slow for the grace, a
// writer stopped again and again) gives up after this many starts, saying why.
constexpr int kMostStarts = 5;

platform::Outcome Rewrite(const Databank& databank, SetLine& line, bool logAllocated,
                          const std::function<void(SwapLock::State)>& prepare) {
  platform::Outcome outcome;
  int lost = 0;
  bool redo = false;
  for (bool again = true; again;) {
    SwapLock lock(databank);
    const SwapLock::State state = lock.Take();
    if (state == SwapLock::State::Failed) return platform::Outcome::Failed(lock.Reason());
    if (redo && line.present && line.present()) return outcome;
    if (prepare) prepare(state);
    if (logAllocated) LogAllocated(databank.name, lock.SwapPath());
    outcome = SetUnderLock(databank, lock, state, line, again);
    redo = again && !lock.LostLock();
    if (again && lock.LostLock() && ++lost >= kMostStarts) {
      return platform::Outcome::Failed(Join({databank.path, ": gave up after ", Number(kMostStarts),
                                             " starts: each time the lock was no longer surely ours before the change "
                                             "could be put in place (a share slower than the grace allows?)"}));
    }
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
  line.kept.entryKey = wanted;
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

// Only the databank is read, never a swap: while a peer rewrites it, the read waits for
// the rewrite to end (OpenWhole).
std::string Query(std::string_view name, std::string_view key) {
  if (key.empty()) return {};
  const internal::Databank databank(name);
  const std::string wanted = platform::Upper(platform::TrimView(key));
  std::string result;
  platform::HostFile file;
  long long length = 0;
  if (!internal::OpenWhole(databank, file, length)) {
    // A databank that exists but cannot be read still has its Query line.
    const int failed = internal::SlotOfFailedRead(databank);
    if (failed != 0) {
      internal::LogMessage({"Database ", name, " serial ", internal::Number(failed), " Query [", key, "] ==>> []"});
    }
    return {};
  }
  if (length == 0) return {};
  bool found = false;
  int slot = 0;
  {
    platform::BlockReader reader(platform::AdoptedDescriptor{file.Release()});
    slot = reader.Slot();
    found = internal::ScanForKey(reader, wanted, result);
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
