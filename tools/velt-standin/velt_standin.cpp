// velt_standin.cpp - a stand-in for the companion program, for demos and end-to-end
// tests. It is a peer written from the file formats: it registers "VELT" in the STATUS
// databank, takes the entries from the top of its PO input file every 100 ms and carries
// out the simple commands in them against its data-variables databank:
//
//   SET name = value      stores the value (an empty value removes the entry)
//   APPEND base = value   appends the value as the next serial entry of base
//   REMOVE name           removes the entry
//   SLEEP n               waits n milliseconds
//
// one command a line, keywords in any case; other lines are ignored. SIGTERM, SIGINT or
// SIGHUP marks "VELT" as no longer running and ends the program with status 0.
//
// Each pass takes the complete entries at the top (up to a few megabytes), carries them
// out in order and then removes them all in one rewrite, so a backlog drains in linear
// time. Nothing taken is dropped and nothing runs twice:
// - After each command line, the progress through the batch goes to a record of its own
//   in the program folder ("velt-standin.taken": the input file's device and inode, the
//   entries done and the lines done of the next). The input file is replaced by a new
//   file at each removal, so a record of another file says nothing is done. A start
//   after kill -9 skips what the record says is done: at most the line that was running
//   runs again.
// - A line whose change could not be made is tried again (after a wait, longer each
//   time, up to a second) and is never passed over unrun, unless its input is refused,
//   which no retry can mend: that is told on standard error and passed over.
// - A stop request ends the pass after the line that runs; a line that the stop kept
//   from being made stays queued with everything after it. The entries done are
//   removed; if that fails, the record keeps them from running again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "databank/data.h"
#include "interface/file.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/text.h"
#include "platform/whole_files.h"
#include "status/status.h"

namespace {

constexpr std::string_view kApp = "VELT";
constexpr std::string_view kFileLoc = platform::kFileLocPath;
constexpr int kTickMs = 100;
// The wait before another try of a removal that failed: doubled each time, up to a second.
constexpr int kFirstRetryMs = 10;
constexpr int kLongestRetryMs = 1000;
// The most entry text taken in one pass: a backlog of any size drains in few rewrites
// without being held in memory whole.
constexpr std::size_t kBatchBytes = 8u << 20;

// Waits in short steps so that a stop request is seen within one tick.
void Pause(double milliseconds) {
  while (milliseconds > 0 && !platform::StopRequested()) {
    const int step = milliseconds < kTickMs ? static_cast<int>(milliseconds) : kTickMs;
    platform::WaitForEvents(step > 0 ? step : 1);
    milliseconds -= step > 0 ? step : 1;
  }
}

// The path registered under key in C:\FileLoc; when there is none, the program folder
// and the default name, written back so that Korvan finds the same file.
std::string LocateFile(platform::Environment& env, std::string_view key, std::string_view defaultName) {
  std::string path = Data::Query(env, kFileLoc, key);
  if (path.empty()) {
    path = env.ProgramFolder() + "\\" + std::string(defaultName);
    Data::SetEntry(env, kFileLoc, key, path);
  }
  return path;
}

// The line's first word, upper-cased, and the rest of it, trimmed.
void SplitCommand(std::string_view line, std::string& keyword, std::string& rest) {
  const std::string_view trimmed = platform::TrimView(line);
  const std::size_t space = trimmed.find(' ');
  keyword = platform::Upper(trimmed.substr(0, space));
  rest = space == std::string_view::npos ? std::string() : platform::Trim(trimmed.substr(space + 1));
}

// Carries out one command line: done, or why its change could not be made. refused
// tells that the input itself is refused, so that no retry can make it.
platform::Outcome CarryOut(platform::Environment& env, std::string_view line, const std::string& variables, bool& refused) {
  std::string keyword;
  std::string rest;
  SplitCommand(line, keyword, rest);
  const std::size_t equals = rest.find('=');
  refused = false;
  platform::Outcome outcome;
  if (keyword == "SET" && equals != std::string::npos) {
    const std::string key = platform::Trim(rest.substr(0, equals));
    const std::string value = platform::Trim(rest.substr(equals + 1));
    refused = !Data::RefusedInput(key, value).empty();
    outcome = Data::TrySetEntry(env, variables, key, value);
  } else if (keyword == "APPEND" && equals != std::string::npos) {
    const std::string base = platform::Trim(rest.substr(0, equals));
    const std::string value = platform::Trim(rest.substr(equals + 1));
    refused = !Data::RefusedInput(base, value).empty();
    outcome = Data::TryAppendSerial(env, variables, base, value);
  } else if (keyword == "REMOVE" && !rest.empty()) {
    refused = !Data::RefusedInput(rest, "").empty();
    outcome = Data::TryRemoveEntry(env, variables, rest);
  } else if (keyword == "SLEEP") {
    Pause(platform::LeadingNumber(rest));  // cut short by a stop request, and done
  }
  return outcome;
}

// The body's lines end at CR LF, a lone CR or a lone LF, like the lines of any file.
std::vector<std::string_view> BodyLines(std::string_view body) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = body.size();
    lines.push_back(body.substr(start, end - start));
    if (end < body.size() && body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// Where the stand-in stands in the batch at the top of its input file. Kept in a record
// of its own so that a start after a kill goes on where the killed one was.
struct Progress {
  std::uint64_t device = 0;  // the input file the record speaks of
  std::uint64_t inode = 0;
  long entries = 0;          // entries at the top carried out whole
  long lines = 0;            // lines of the next entry carried out
};

// The record is one short line rewritten in place by a single write, which a kill cannot
// tear; a line cut short by a power failure reads as nothing done.
class ProgressRecord {
 public:
  explicit ProgressRecord(const std::string& hostPath)
      : file_(::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)) {
    if (!file_.IsOpen()) {
      std::fprintf(stderr, "velt-standin: cannot keep a record of progress in %s: %s\n", hostPath.c_str(),
                   platform::ErrorText(errno).c_str());
    }
  }

  Progress Load() const {
    Progress progress;
    char text[kLength + 1] = {};
    if (!file_.IsOpen() || ::pread(file_.Descriptor(), text, kLength, 0) <= 0) return progress;
    if (std::sscanf(text, "%" SCNu64 " %" SCNu64 " %ld %ld", &progress.device, &progress.inode, &progress.entries,
                    &progress.lines) != 4 ||
        progress.entries < 0 || progress.lines < 0) {
      return Progress{};
    }
    return progress;
  }

  void Save(const Progress& progress) {
    if (!file_.IsOpen()) return;
    char text[kLength + 1];
    const int length = std::snprintf(text, sizeof text, "%" PRIu64 " %" PRIu64 " %ld %ld", progress.device,
                                     progress.inode, progress.entries, progress.lines);
    if (length < 0 || length >= kLength) return;
    for (int i = length; i < kLength - 1; ++i) text[i] = ' ';
    text[kLength - 1] = '\n';
    if (::pwrite(file_.Descriptor(), text, kLength, 0) != kLength && !warned_) {
      warned_ = true;
      std::fprintf(stderr, "velt-standin: cannot record progress: %s\n", platform::ErrorText(errno).c_str());
    }
  }

 private:
  static constexpr int kLength = 80;
  platform::HostFile file_;
  bool warned_ = false;
};

// The input file's identity; zeros while it is missing.
void IdentifyInput(platform::Environment& env, const std::string& input, Progress& progress) {
  struct stat info;
  const std::string host = platform::HostPath(File::InterfacePath(env, input));
  if (host.empty() || ::stat(host.c_str(), &info) != 0) {
    progress.device = progress.inode = 0;
    return;
  }
  progress.device = static_cast<std::uint64_t>(info.st_dev);
  progress.inode = static_cast<std::uint64_t>(info.st_ino);
}

class Consumer {
 public:
  Consumer(platform::Environment& env, std::string input, std::string variables, ProgressRecord& record)
      : env_(env), input_(std::move(input)), variables_(std::move(variables)), record_(record), progress_(record.Load()) {
    // A record of another file (the input was replaced since) says nothing is done.
    Progress now;
    IdentifyInput(env_, input_, now);
    if (now.device != progress_.device || now.inode != progress_.inode) progress_ = Progress{};
  }

  // One pass: the entries done are removed; otherwise a batch is taken and carried out.
  void Pass() {
    if (batchDone_) {
      RemoveDone();
      return;
    }
    const std::vector<std::string> entries = File::ReadTopEntries(env_, input_, kBatchBytes);
    if (entries.size() <= static_cast<std::size_t>(progress_.entries)) {
      // Only entries already done are at the top (a start after a kill): remove them.
      if (progress_.entries > 0) {
        batchDone_ = true;
        RemoveDone();
      } else {
        Pause(kTickMs);
      }
      return;
    }
    // Nobody but this consumer replaces the file, and it has entries: its identity now is
    // the one of the entries read.
    IdentifyInput(env_, input_, progress_);
    for (std::size_t e = static_cast<std::size_t>(progress_.entries); e < entries.size(); ++e) {
      const std::string body = File::SplitSource(entries[e]).body;
      const std::vector<std::string_view> lines = BodyLines(body);
      while (static_cast<std::size_t>(progress_.lines) < lines.size()) {
        if (!CarryOutLine(lines[static_cast<std::size_t>(progress_.lines)])) return;  // stopped
        ++progress_.lines;
        record_.Save(progress_);
      }
      ++progress_.entries;
      progress_.lines = 0;
      record_.Save(progress_);
    }
    batchDone_ = true;
    RemoveDone();
  }

  // At the end: the entries done go, so that the next start does not have to skip them.
  void Finish() {
    if (progress_.entries > 0) RemoveDone();
  }

 private:
  // False when the line's change was not made and a stop was asked for: the line stays
  // queued. Other failures are tried again until the change is made.
  bool CarryOutLine(std::string_view line) {
    int retryMs = kFirstRetryMs;
    for (;;) {
      bool refused = false;
      const platform::Outcome outcome = CarryOut(env_, line, variables_, refused);
      if (outcome) return true;
      if (refused) {
        std::fprintf(stderr, "velt-standin: passed over \"%.*s\": %s\n", static_cast<int>(line.size()), line.data(),
                     outcome.reason.c_str());
        return true;
      }
      if (platform::StopRequested()) return false;
      if (retryMs == kFirstRetryMs) {
        std::fprintf(stderr, "velt-standin: \"%.*s\" not carried out yet: %s\n", static_cast<int>(line.size()),
                     line.data(), outcome.reason.c_str());
      }
      Pause(retryMs);
      retryMs = std::min(kLongestRetryMs, retryMs * 2);
    }
  }

  // Removes the entries done from the top; on a failure, waits before the next try. The
  // record keeps them from running again meanwhile.
  void RemoveDone() {
    if (File::TryDeleteTopEntries(env_, input_, static_cast<int>(progress_.entries))) {
      const long lines = progress_.lines;
      progress_ = Progress{};
      progress_.lines = lines;  // of the entry now at the top, when a stop cut it short
      IdentifyInput(env_, input_, progress_);
      record_.Save(progress_);
      batchDone_ = false;
      removeRetryMs_ = kFirstRetryMs;
      return;
    }
    Pause(removeRetryMs_);
    removeRetryMs_ = std::min(kLongestRetryMs, removeRetryMs_ * 2);
  }

  platform::Environment& env_;
  const std::string input_;
  const std::string variables_;
  ProgressRecord& record_;
  Progress progress_;
  bool batchDone_ = false;  // the entries done wait only for their removal
  int removeRetryMs_ = kFirstRetryMs;
};

int Usage() {
  std::fprintf(stderr, "usage: velt-standin [--start-delay SECONDS]\n       velt-standin --version\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::Environment environment("velt-standin");
  platform::InstallStopSignals();

  double startDelay = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--version" && argc == 2) {
      std::printf("velt-standin %s\n", KORVAN_VERSION);
      return 0;
    }
    if (word == "--start-delay" && i + 1 < argc) {
      char* end = nullptr;
      startDelay = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(startDelay >= 0)) return Usage();
    } else {
      return Usage();
    }
  }

  const std::string input = LocateFile(environment, "VELT PO Input", "PO_Input.txt");
  const std::string variables = LocateFile(environment, "VELT Data variables", "Data_Variables");
  Pause(startDelay * 1000.0);
  if (platform::StopRequested()) return 0;  // never registered, so nothing to take back

  STATUS::RegisterApplication(environment, kApp);
  ProgressRecord record(platform::HostPath(environment.ProgramFolder() + "\\velt-standin.taken"));
  Consumer consumer(environment, input, variables, record);
  while (!platform::StopRequested()) consumer.Pass();
  consumer.Finish();
  // The stop request ends every wait at once; the last word in STATUS may wait for the
  // lock a moment, but a second signal, or a lock held longer, gives it up.
  platform::ClearStopRequest();
  Data::LimitLockWaits(environment, 1);
  STATUS::UnregisterApplication(environment, kApp);
  return 0;
}
