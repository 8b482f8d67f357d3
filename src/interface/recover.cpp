// recover.cpp - module File: what a person does about a swap that another program's
// consumer left behind (RecoverSwap, in file.h). Nothing here is done on its own.
//
// Why the choices are what they are. The family's consumer moves the interface file to
// its swap, takes the top entry, opens a new file at the path and copies the rest there
// line by line, then deletes the swap; it takes no lock, so writers append to the new
// file meanwhile. Stopped at any point, its swap holds the whole queue as it was, and the
// file holds a part of the rest copied back in order (maybe its last entry cut short)
// among entries written since. The top entry was taken, and may have been carried out:
// queued again it could run twice, so it never is. An entry is found in the file by its
// lines, header line and time stamp included, so an entry written since is never taken
// for one of the swap's. Whose queue a swap holds cannot be told for sure (a file of the
// same name in another folder makes the same swap names): the description says how many
// of its entries the file holds, and a person decides.
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "interface/file.h"
#include "interface/file_internal.h"
#include "log/logs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/whole_files.h"

namespace File {
namespace {

constexpr std::string_view kLogName = "DOD_use.log";

bool IsSeparator(std::string_view line) { return line.substr(0, 3) == "---"; }

// A run of lines: those in front of the first separator line, or a separator line and
// the lines up to the next one. begin and end are where it stands in the file's bytes.
struct Chunk {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::string> lines;  // without their line breaks
  bool closed = true;              // its last line ends with a line break
};

// A line ends at CR LF, at a lone CR or at a lone LF, as readers take it.
std::vector<Chunk> ChunksOf(std::string_view bytes) {
  std::vector<Chunk> chunks;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    std::size_t next = end;
    bool closed = end != std::string_view::npos;
    if (!closed) {
      end = next = bytes.size();
    } else {
      next = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    const std::string_view line = bytes.substr(at, end - at);
    if (chunks.empty() || IsSeparator(line)) chunks.push_back(Chunk{at, at, {}, true});
    chunks.back().lines.emplace_back(line);
    chunks.back().end = next;
    chunks.back().closed = closed;
    at = next;
  }
  return chunks;
}

enum class Copy { None, Whole, CutShort };

// Whether a run of the file is a copy of an entry of the swap: whole, or cut short by a
// consumer that stopped while copying it (its first lines, the last of them maybe only
// in part, or without its line break).
Copy CopyOf(const Chunk& copy, const Chunk& entry) {
  if (copy.lines == entry.lines) return copy.closed || !entry.closed ? Copy::Whole : Copy::CutShort;
  if (copy.lines.empty() || copy.lines.size() > entry.lines.size()) return Copy::None;
  const std::size_t last = copy.lines.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    if (copy.lines[i] != entry.lines[i]) return Copy::None;
  }
  const std::string& cut = copy.lines[last];
  const std::string& whole = entry.lines[last];
  if (copy.closed) return cut == whole ? Copy::CutShort : Copy::None;
  return whole.compare(0, cut.size(), cut) == 0 ? Copy::CutShort : Copy::None;
}

// The swap's entries after its top one measured against the file.
struct Measure {
  std::vector<Chunk> rest;     // the swap's entries after its top entry
  Chunk top;                   // the entry its consumer took
  bool lastOpen = false;       // the swap's last entry has no line break at its end
  std::size_t inFile = 0;      // the first of the rest found whole in the file, in order
  bool cutShort = false;       // the next one is there cut short
  std::size_t insertAt = 0;    // where the lacking ones go in the file's bytes
  std::size_t resumeAt = 0;    // where the file goes on after them
  std::size_t Requeued() const { return rest.size() - (lastOpen ? 1 : 0) - inFile; }
};

Measure MeasureSwap(std::string_view swap, std::string_view file) {
  Measure measure;
  std::vector<Chunk> chunks = ChunksOf(swap);
  // The top entry: every line in front of the second separator line.
  std::size_t first = chunks.empty() ? 0 : 1;
  if (!chunks.empty() && !IsSeparator(chunks[0].lines.front()) && chunks.size() > 1) {
    chunks[0].lines.insert(chunks[0].lines.end(), chunks[1].lines.begin(), chunks[1].lines.end());
    first = 2;
  }
  if (!chunks.empty()) measure.top = chunks[0];
  measure.rest.assign(chunks.begin() + static_cast<long>(first), chunks.end());
  // A last entry that a writer had not finished when the file was moved: queued again it
  // would be taken as complete, and half a command would run.
  measure.lastOpen = !measure.rest.empty() && !measure.rest.back().closed;
  const std::size_t wanted = measure.rest.size() - (measure.lastOpen ? 1 : 0);
  // The consumer copies the rest back in order, from its first entry on: the entries
  // found in the file in that order are the ones it copied; where it stopped, the next
  // may be there cut short.
  for (const Chunk& chunk : ChunksOf(file)) {
    if (measure.inFile >= wanted) break;
    const Copy copy = CopyOf(chunk, measure.rest[measure.inFile]);
    if (copy == Copy::Whole) {
      ++measure.inFile;
      measure.insertAt = measure.resumeAt = chunk.end;
    } else if (copy == Copy::CutShort) {
      measure.cutShort = true;
      measure.insertAt = chunk.begin;
      measure.resumeAt = chunk.end;
      break;
    }
  }
  return measure;
}

// The file with the lacking entries in place: after the last one found, at the top when
// none is, a copy cut short replaced by its entry whole.
std::string Requeued(const Measure& measure, std::string_view file) {
  std::string text(file.substr(0, measure.insertAt));
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text.append(platform::kLineBreak);
  for (std::size_t i = measure.inFile; i < measure.inFile + measure.Requeued(); ++i) {
    for (const std::string& line : measure.rest[i].lines) text.append(line).append(platform::kLineBreak);
  }
  text.append(file.substr(measure.resumeAt));
  return text;
}

bool ReadAll(int fd, std::string& bytes, int& error) {
  bytes.clear();
  char block[65536];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      return false;
    }
    if (got == 0) return true;
    bytes.append(block, static_cast<std::size_t>(got));
    at += got;
  }
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return platform::NumberText(static_cast<long long>(n)) + " " + (n == 1 ? one : many);
}

std::string Age(const struct stat& info, bool network) {
  return "changed " + platform::NumberText(static_cast<long long>(platform::AgeSeconds(info, network))) + " s ago";
}

std::size_t EntriesIn(std::string_view bytes) {
  std::size_t entries = 0;
  for (const Chunk& chunk : ChunksOf(bytes)) entries += IsSeparator(chunk.lines.front()) ? 1 : 0;
  return entries;
}

// A swap of another program, as found.
struct PeerSwap {
  std::string path;  // program path
  std::string host;
  platform::HostFile file;
  struct stat info {};
  bool held = false;
  std::string content;
};

void LogDone(const platform::Environment& env, const std::string& message) {
  if (Log::InterfaceLogOn(env)) Log::WriteLog(env, kLogName, message);
}

}  // namespace

platform::Outcome RecoverSwap(platform::Environment& env, std::string_view path, SwapChoice choice, std::string& shown) {
  shown.clear();
  if (platform::IsBlank(path)) return platform::Outcome::Failed("a blank path");
  const std::string resolved = InterfacePath(env, path);
  const std::string host = platform::ClimbsAboveRoot(resolved) ? std::string() : platform::HostPath(resolved);
  if (host.empty()) return platform::Outcome::Failed(resolved + ": no such drive, or above its root");
  const std::string tempHost = platform::HostPath(InterfaceTempDir(env));
  if (tempHost.empty()) return platform::Outcome::Failed(InterfaceTempDir(env) + ": no such drive");
  const bool network = platform::IsNetworkFileSystem(tempHost);

  // Ours go as a consumer would let them go (the file holds their entries), whatever is
  // chosen; shown, they are only named.
  if (choice != SwapChoice::Show) internal::RecoverOwnStaleSwaps(env, resolved, host);

  // Held while the swaps are read and the file rewritten: consumers of ours wait, and
  // writers of ours append to the new file once it is in place.
  struct stat fileInfo {};
  std::string reason;
  platform::HostFile file =
      internal::LockInterface(resolved, host, false, choice != SwapChoice::Show, fileInfo, reason);
  if (!reason.empty()) return platform::Outcome::Failed(reason);
  std::string fileBytes;
  int error = 0;
  if (file.IsOpen() && !ReadAll(file.Descriptor(), fileBytes, error)) {
    return platform::Outcome::Failed(resolved + ": " + platform::ErrorText(error));
  }

  const std::string listedName = platform::ListedName(resolved);
  const std::string listed = listedName.empty() ? host.substr(host.rfind('/') + 1) : listedName;
  std::vector<std::string> lines;
  std::vector<PeerSwap> peers;
  std::vector<std::string> untrusted;
  if (DIR* dir = ::opendir(tempHost.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      bool ours = false;
      if (!internal::IsInterfaceSwap(entry->d_name, listed, ours)) continue;
      PeerSwap swap;
      swap.host = tempHost + "/" + entry->d_name;
      swap.path = platform::ProgramPath(swap.host);
      const platform::OpenResult opened = platform::OpenTrusted(swap.host, swap.file, swap.info, error);
      if (opened == platform::OpenResult::Missing) continue;
      if (opened != platform::OpenResult::Opened) {
        lines.push_back("swap " + swap.path +
                        ": not opened (a link or another user's file in a shared folder, not a file, or unreadable)");
        untrusted.push_back(swap.path);
        continue;
      }
      if (ours) {
        lines.push_back("swap " + swap.path + ": left by a consumer of Korvan's programs, " + Age(swap.info, network) +
                        "; the file holds its entries, it goes with either choice");
        continue;
      }
      swap.held = platform::HeldByAnyProcess(swap.file.Descriptor());
      if (!ReadAll(swap.file.Descriptor(), swap.content, error)) {
        ::closedir(dir);
        return platform::Outcome::Failed(swap.path + ": " + platform::ErrorText(error));
      }
      peers.push_back(std::move(swap));
    }
    ::closedir(dir);
  }

  for (const PeerSwap& swap : peers) {
    const Measure measure = MeasureSwap(swap.content, fileBytes);
    std::string line = "swap " + swap.path + ": another program's, " +
                       Count(EntriesIn(swap.content), "entry", "entries") + ", " +
                       Count(swap.content.size(), "byte", "bytes") + ", " + Age(swap.info, network) +
                       (swap.held ? ", held by a running program" : "");
    if (!measure.top.lines.empty()) {
      line += "\n  its top entry, taken by the consumer that moved the file there: " + measure.top.lines.front();
    }
    line += "\n  of its " + Count(measure.rest.size(), "entry", "entries") + " after that: " +
            platform::NumberText(static_cast<long long>(measure.inFile)) + " in the file";
    if (measure.cutShort) line += " and 1 cut short there";
    line += ", " + platform::NumberText(static_cast<long long>(measure.Requeued() - (measure.cutShort ? 1 : 0))) +
            " missing";
    if (measure.lastOpen) line += ", and its last one has no line break at its end (never queued again)";
    lines.push_back(line);
  }
  if (file.IsOpen()) {
    lines.push_back("interface file " + resolved + ": " + Count(EntriesIn(fileBytes), "entry", "entries") + ", " +
                    Count(fileBytes.size(), "byte", "bytes") + ", " + Age(fileInfo, network));
  } else {
    lines.push_back("interface file " + resolved + ": missing");
  }
  if (peers.empty() && untrusted.empty()) lines.push_back("no swap of another program holds entries of " + resolved);
  for (const std::string& line : lines) shown += (shown.empty() ? "" : "\n") + line;
  if (choice == SwapChoice::Show || (peers.empty() && untrusted.empty())) return platform::Outcome::Done();

  if (!untrusted.empty()) {
    return platform::Outcome::Failed(untrusted.front() + " cannot be trusted or opened: look at it yourself");
  }
  if (peers.size() > 1) {
    return platform::Outcome::Failed("more than one swap of another program: " + peers[0].path + " and " +
                                     peers[1].path + "; move all but one out of the temp folder and ask again");
  }
  PeerSwap& swap = peers.front();
  if (swap.held) return platform::Outcome::Failed(swap.path + " is held by a running program");
  if (choice == SwapChoice::RequeueMissing) {
    const double grace = platform::StaleSeconds(network);
    if (platform::AgeSeconds(swap.info, network) < grace) {
      return platform::Outcome::Failed(swap.path + " changed less than " +
                                       platform::NumberText(static_cast<long long>(grace)) +
                                       " s ago: its consumer may still be copying it back; ask again later");
    }
    // A missing file is made only now, when its entries go back into it: a refusal
    // leaves it missing.
    if (!file.IsOpen()) {
      file = internal::LockInterface(resolved, host, true, true, fileInfo, reason);
      if (!reason.empty()) return platform::Outcome::Failed(reason);
      if (!ReadAll(file.Descriptor(), fileBytes, error)) {
        return platform::Outcome::Failed(resolved + ": " + platform::ErrorText(error));
      }
    }
    const Measure measure = MeasureSwap(swap.content, fileBytes);
    if (measure.Requeued() > 0) {
      platform::ReplacementFile replacement(platform::ResolvedHostPath(host));
      if (!replacement.IsOpen() || !replacement.Write(Requeued(measure, fileBytes)) || !replacement.Commit(&fileInfo)) {
        return platform::Outcome::Failed("cannot queue the entries again in " + resolved + ": " +
                                         platform::ErrorText(replacement.Error()));
      }
    }
    const std::string done = "Queued again " + Count(measure.Requeued(), "entry", "entries") + " of swap " + swap.path +
                             " in " + resolved;
    LogDone(env, done);
    shown += "\n" + done;
  }
  const std::string kept = platform::SetAside(swap.host);
  if (kept.empty()) return platform::Outcome::Failed(swap.path + ": " + platform::ErrorText(errno));
  const std::string keptName = swap.path + kept.substr(swap.host.size());
  LogDone(env, "Kept swap " + swap.path + " as " + keptName);
  shown += "\nkept " + keptName;
  return platform::Outcome::Done();
}

}  // namespace File
