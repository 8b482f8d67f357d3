// store.cpp - databank paths, and the operations everything else rests on: Query,
// SetEntry and RemoveEntry. The lock itself is in swap_lock.cpp.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "databank/data.h"
#include "databank/store_internal.h"
#include "log/logs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/vector_code.h"

namespace Data {

namespace {

void LogRemoveEntry(const platform::Environment& env, std::string_view name, std::string_view key) {
  internal::LogMessage(env, {"Database ", name, " serial 0 RemoveEntry [", key, "]"});
}

void LogAllocated(const platform::Environment& env, std::string_view name, std::string_view swap) {
  internal::LogMessage(env, {"Database ", name, " ==>> allocated swap ", swap});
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

void LogMessage(const platform::Environment& env, std::initializer_list<std::string_view> pieces) {
  if (Log::DatabaseLogOn(env)) Log::WriteDatabaseLog(env, Join(pieces));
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

constexpr std::size_t kPlainChunk = 64;  // bytes the vector test of a rewrite passes over at once

// The first chunk of kPlainChunk bytes, from from on in steps of kPlainChunk and inside
// lines of CR LF, that may hold a place where a line is not PlainlyKept or the CR LF form
// ends; or, when none does, where no more than kPlainChunk bytes are left. Each byte is
// looked at with the two before it: half a CR LF; a CR after a space, "=" or LF (a line
// that ends with one, or is empty); a space or "=" after a LF (a line that begins with
// one); a space or "=" after the key's last two characters, as an entry of the key has
// it. last and secondLast come with bit 5 cleared, as the bytes are compared: that folds
// the cases of a letter together and lets a few other bytes through, which the line's
// own test then turns down. Reads the two bytes before from. The inner loop of fixed
// length has no branches: it becomes vector code, so that most of the file costs a few
// instructions a chunk.
KORVAN_WIDE_VECTORS std::size_t ChunkThatMayDrop(const unsigned char* data, std::size_t from, std::size_t size,
                                                 unsigned char last, unsigned char secondLast) {
  for (; from + kPlainChunk < size; from += kPlainChunk) {
    const unsigned char* chunk = data + from;
    const unsigned char* oneBack = chunk - 1;
    const unsigned char* twoBack = chunk - 2;
    unsigned char any = 0;
    for (std::size_t i = 0; i < kPlainChunk; ++i) {
      // & and |, not && and ||: without a branch, so that it vectorises. A sum where a
      // byte is one of several: an | of such tests becomes a bit test that does not.
      const unsigned char c = chunk[i], before = oneBack[i], twoBefore = twoBack[i];
      const unsigned char edge = (c == ' ') + (c == '=');
      const unsigned char lfBefore = before == '\n';
      const unsigned char halfBreak = (c == '\n') ^ (before == '\r');
      const unsigned char endsOrEmpty = (c == '\r') & ((before == ' ') + (before == '=') + lfBefore);
      const unsigned char keyEnd = edge & ((before & 0xDF) == last) & ((twoBefore & 0xDF) == secondLast);
      any |= halfBreak | endsOrEmpty | (lfBefore & edge) | keyEnd;
    }
    if (any != 0) return from;
  }
  return from;
}

// Judges the line at data[pos], which ends with a LF, under the rule of SetEntry: false
// when it does not end with CR LF or holds another CR; else next is where the next line
// begins and a dropped line is added to dropped.
bool JudgeLine(const char* data, std::size_t pos, std::size_t size, std::string_view keyUpper,
               std::vector<std::pair<std::size_t, std::size_t>>& dropped, std::size_t& next) {
  const std::size_t lf = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos)) - data;
  if (lf == pos || data[lf - 1] != '\r') return false;
  const std::size_t length = lf - 1 - pos;
  if (std::memchr(data + pos, '\r', length) != nullptr) return false;
  if (!PlainlyKept(data + pos, length, keyUpper) && !KeepOnSet(std::string_view(data + pos, length), keyUpper)) {
    dropped.emplace_back(pos, lf + 1);
  }
  next = lf + 1;
  return true;
}

// The fast way through data[0, size), which ends with a LF, under the rule of SetEntry:
// when every line there ends with CR LF and holds no other CR or LF, the lines in chunks
// that ChunkThatMayDrop passes are kept as they stand, the lines around the other chunks
// are judged one by one, and the kept lines go out in runs. False, with nothing written,
// for any other line break: those lines are copied one by one.
bool CopyPlainLines(const char* data, std::size_t size, std::string_view keyUpper, KeptWriter& out) {
  // A block that drops more lines than this (a file of blank lines, say) goes line by
  // line rather than through a long list.
  constexpr std::size_t kMostDropped = 4096;
  std::vector<std::pair<std::size_t, std::size_t>> dropped;  // [start, next line) of each
  const std::size_t width = keyUpper.size();
  const auto last = static_cast<unsigned char>(keyUpper[width - 1] & 0xDF);
  const auto secondLast = static_cast<unsigned char>(width >= 2 ? keyUpper[width - 2] & 0xDF : 0);
  // The first line is judged alone, so that the chunks after it have two bytes before them.
  std::size_t pos = 0;
  if (!JudgeLine(data, pos, size, keyUpper, dropped, pos)) return false;
  while (pos < size) {
    const std::size_t chunk =
        width >= 2 ? ChunkThatMayDrop(reinterpret_cast<const unsigned char*>(data), pos, size, last, secondLast) : pos;
    // Every line before the one that holds the byte two before the chunk is kept; from
    // there, each line that begins before the chunk's end is judged.
    if (chunk > pos) {
      const void* lf = memrchr(data + pos, '\n', chunk - 2 - pos);
      if (lf != nullptr) pos = static_cast<const char*>(lf) - data + 1;
    }
    const std::size_t until = std::min(chunk + kPlainChunk, size);
    while (pos < until) {
      if (!JudgeLine(data, pos, size, keyUpper, dropped, pos) || dropped.size() > kMostDropped) return false;
    }
  }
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

void InitDatabank(platform::Environment& env) {
  env.tempDir = env.TempFolder();
  env.runPath = env.ProgramFolder();
  internal::LogMessage(env, {"Innitialized databank access with tempdir [", env.tempDir, "], runpath [", env.runPath,
                        "] and wait file [", "]"});
  internal::LogMessage(env, {"   "});
  const std::string graceProblem = platform::StaleSecondsProblem();
  if (!graceProblem.empty()) internal::LogMessage(env, {graceProblem});
}

const std::string& TempDir(platform::Environment& env) { return env.tempDir; }
const std::string& RunPath(platform::Environment& env) { return env.runPath; }

std::string DatabankPath(platform::Environment& env, std::string_view name) {
  if (env.tempDir.empty()) InitDatabank(env);
  return platform::CanonicalProgramPath(internal::JoinedPath(env, name));
}

std::string AllocateSwap(platform::Environment& env, std::string_view name) {
  const internal::Databank databank(env, name);
  internal::LockWait wait(databank);
  std::string swap = internal::SwapNamesNow(databank).real;
  std::string reason;
  for (std::vector<std::string> found; wait.NotStopped(reason) && !(found = internal::SwapsNow(databank)).empty() &&
                                       wait.UntilFree(found.front(), reason);) {
    swap = internal::SwapNamesNow(databank).real;
  }
  LogAllocated(env, name, swap);
  return swap;
}

namespace internal {

const std::string& BlockedText(const platform::Environment& env) { return env.blockedText; }
void SetBlockedText(platform::Environment& env, std::string text) { env.blockedText = std::move(text); }

std::string JoinedPath(platform::Environment& env, std::string_view name) {
  if (env.tempDir.empty()) InitDatabank(env);
  return platform::PlacedProgramName(name, env.runPath, env.tempDir);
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
      LogMessage(databank.env, {"Database ", databank.name,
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

RewriteSteps::RewriteSteps(const Databank& databank, SetLine& line, bool logAllocated,
                           std::function<void(SwapLock::State)> prepare)
    : databank_(databank), line_(line), logAllocated_(logAllocated), prepare_(std::move(prepare)), wait_(databank) {}

bool RewriteSteps::Go() {
  while (again_) {
    SwapLock lock(databank_);
    const SwapLock::State state = lock.TryTake(wait_);
    if (state == SwapLock::State::NotYet) return false;
    if (state == SwapLock::State::Failed) {
      outcome_ = platform::Outcome::Failed(lock.Reason());
      return true;
    }
    if (redo_ && line_.present && line_.present()) return true;
    if (prepare_) prepare_(state);
    if (logAllocated_) LogAllocated(databank_.env, databank_.name, lock.SwapPath());
    outcome_ = SetUnderLock(databank_, lock, state, line_, again_);
    redo_ = again_ && !lock.LostLock();
    if (again_ && lock.LostLock() && ++lost_ >= kMostStarts) {
      outcome_ = platform::Outcome::Failed(Join({databank_.path, ": gave up after ", Number(kMostStarts),
                                                 " starts: each time the lock was no longer surely ours before the "
                                                 "change could be put in place (a share slower than the grace allows?)"}));
      return true;
    }
  }
  return true;
}

platform::Outcome Rewrite(const Databank& databank, SetLine& line, bool logAllocated,
                          const std::function<void(SwapLock::State)>& prepare) {
  RewriteSteps steps(databank, line, logAllocated, prepare);
  while (!steps.Go()) PauseBetweenSteps();
  return steps.Outcome();
}

}  // namespace internal

// A set's state between its steps: the texts it was given (for its log lines), the
// databank, the line to write, and the rewrite under way once the set is not refused.
struct PendingSet::Steps {
  explicit Steps(platform::Environment& environment) : env(environment) {}
  platform::Environment& env;
  std::string name, key, value;
  std::optional<internal::Databank> databank;
  internal::SetLine line;
  std::optional<internal::RewriteSteps> rewrite;
  platform::Outcome outcome;
  bool finished = false;

  // False when the set is refused before any file is touched.
  bool Begin();
};

bool PendingSet::Steps::Begin() {
  if (platform::IsBlank(name) || platform::IsBlank(key)) {
    outcome = platform::Outcome::Failed("a blank name or key");
    return false;
  }
  const std::string refused = internal::RefusedEntry(key, value);
  if (!refused.empty()) {
    internal::LogMessage(env, {"Database ", name, " Set [", key, "], [", value, "] ==>> refused: ", refused});
    outcome = platform::Outcome::Failed(refused);
    return false;
  }
  databank.emplace(env, name);
  line.kept.entryKey = platform::Upper(platform::TrimView(key));
  line.append = !value.empty();
  line.text = internal::Join({platform::TrimView(key), "=", platform::TrimView(value), platform::kLineBreak});
  line.log = [this](int slotA, int slotB, int slotC) {
    internal::LogMessage(env, {"Database ", name, " serial ", internal::Number(slotA), " Set [", key, "], [", value, "]"});
    internal::LogMessage(env, {"Swap serial ", internal::Number(slotB), " Set"});
    if (value.empty()) internal::LogMessage(env, {" Blank entry ==>> Property removed from databank"});
    if (slotC != 0) internal::LogMessage(env, {" Append/Replace serial ", internal::Number(slotC), " Set"});
  };
  rewrite.emplace(*databank, line, true);
  return true;
}

PendingSet::PendingSet(platform::Environment& env, std::string_view name, std::string_view key, std::string_view value)
    : steps_(std::make_unique<Steps>(env)) {
  steps_->name = name;
  steps_->key = key;
  steps_->value = value;
}

PendingSet::~PendingSet() = default;
PendingSet::PendingSet(PendingSet&&) noexcept = default;
PendingSet& PendingSet::operator=(PendingSet&&) noexcept = default;

bool PendingSet::Step() {
  Steps& steps = *steps_;
  if (steps.finished) return true;
  if (!steps.rewrite && !steps.Begin()) return steps.finished = true;
  if (!steps.rewrite->Go()) return false;
  steps.finished = true;
  steps.outcome = steps.rewrite->Outcome();
  if (!steps.outcome) {
    internal::LogMessage(steps.env, {"Database ", steps.name, " Set [", steps.key, "], [", steps.value,
                          "] ==>> failed: ", steps.outcome.reason});
  }
  // The wait is over: what it told the status line goes with it.
  steps.rewrite.reset();
  return true;
}

const platform::Outcome& PendingSet::Outcome() const { return steps_->outcome; }
const std::string& PendingSet::Name() const { return steps_->name; }
const std::string& PendingSet::Key() const { return steps_->key; }
const std::string& PendingSet::Value() const { return steps_->value; }

platform::Outcome TrySetEntry(platform::Environment& env, std::string_view name, std::string_view key,
                              std::string_view value) {
  PendingSet set(env, name, key, value);
  while (!set.Step()) internal::PauseBetweenSteps();
  return set.Outcome();
}

void SetEntry(platform::Environment& env, std::string_view name, std::string_view key, std::string_view value) { TrySetEntry(env, name, key, value); }

std::string RefusedInput(std::string_view key, std::string_view value) {
  if (platform::IsBlank(key)) return "a blank key";
  return internal::RefusedEntry(key, value);
}

namespace {

// Query, waiting for a peer's rewrite when wait is null; otherwise false ("not yet")
// while the rewrite goes on. An entry found with an empty value is removed; without
// waiting, only when the lock is free at once.
bool QueryOrNotYet(platform::Environment& env, std::string_view name, std::string_view key, ReadWait* wait, std::string& result) {
  result.clear();
  if (key.empty()) return true;
  const internal::Databank databank(env, name);
  const std::string wanted = platform::Upper(platform::TrimView(key));
  platform::HostFile file;
  long long length = 0;
  bool notYet = false;
  if (!internal::OpenWhole(databank, file, length, wait, &notYet)) {
    if (notYet) return false;
    // A databank that exists but cannot be read still has its Query line.
    const int failed = internal::SlotOfFailedRead(databank);
    if (failed != 0) {
      internal::LogMessage(env, {"Database ", name, " serial ", internal::Number(failed), " Query [", key, "] ==>> []"});
    }
    return true;
  }
  if (length == 0) return true;
  bool found = false;
  int slot = 0;
  {
    platform::BlockReader reader(platform::AdoptedDescriptor{file.Release()});
    slot = reader.Slot();
    found = internal::ScanForKey(reader, wanted, result);
  }
  if (found && result.empty()) {
    if (wait == nullptr) {
      RemoveEntry(env, name, key);
    } else {
      LogRemoveEntry(env, name, key);
      PendingSet(env, name, key, {}).Step();
    }
  }
  internal::LogMessage(env, {"Database ", name, " serial ", internal::Number(slot), " Query [", key, "] ==>> [", result, "]"});
  return true;
}

}  // namespace

// Only the databank is read, never a swap: while a peer rewrites it, the read waits for
// the rewrite to end (OpenWhole).
std::string Query(platform::Environment& env, std::string_view name, std::string_view key) {
  std::string result;
  QueryOrNotYet(env, name, key, nullptr, result);
  return result;
}

bool QueryStep(platform::Environment& env, std::string_view name, std::string_view key, ReadWait& wait,
               std::string& value) {
  return QueryOrNotYet(env, name, key, &wait, value);
}

platform::Outcome TryRemoveEntry(platform::Environment& env, std::string_view name, std::string_view key) {
  LogRemoveEntry(env, name, key);
  return TrySetEntry(env, name, key, {});
}

void RemoveEntry(platform::Environment& env, std::string_view name, std::string_view key) { TryRemoveEntry(env, name, key); }

}  // namespace Data
