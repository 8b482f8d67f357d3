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
// Each pass takes every complete entry at the top, carries them out in order and then
// removes them all in one rewrite, so a backlog drains in linear time. An entry is
// carried out at most once: when the removal fails, the stand-in waits (longer each
// time, up to a second) and tries the removal again without running the entries again.
#include <algorithm>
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
#include "status/status.h"

namespace {

constexpr std::string_view kApp = "VELT";
constexpr std::string_view kFileLoc = "C:\\FileLoc";
constexpr int kTickMs = 100;
// The wait before another try of a removal that failed: doubled each time, up to a second.
constexpr int kFirstRetryMs = 10;
constexpr int kLongestRetryMs = 1000;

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
std::string LocateFile(std::string_view key, std::string_view defaultName) {
  std::string path = Data::Query(kFileLoc, key);
  if (path.empty()) {
    path = platform::ProgramFolder() + "\\" + std::string(defaultName);
    Data::SetEntry(kFileLoc, key, path);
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

void CarryOut(std::string_view line, const std::string& variables) {
  std::string keyword;
  std::string rest;
  SplitCommand(line, keyword, rest);
  const std::size_t equals = rest.find('=');
  if (keyword == "SET" && equals != std::string::npos) {
    Data::SetEntry(variables, platform::Trim(rest.substr(0, equals)), platform::Trim(rest.substr(equals + 1)));
  } else if (keyword == "APPEND" && equals != std::string::npos) {
    Data::AppendSerial(variables, platform::Trim(rest.substr(0, equals)), platform::Trim(rest.substr(equals + 1)));
  } else if (keyword == "REMOVE" && !rest.empty()) {
    Data::RemoveEntry(variables, rest);
  } else if (keyword == "SLEEP") {
    Pause(platform::LeadingNumber(rest));
  }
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

// The entries carried out but not yet removed from the top of the file.
struct Taken {
  int count = 0;
  int retryMs = kFirstRetryMs;
};

// Removes the entries already carried out; on a failure, waits before the next try.
void RemoveTaken(const std::string& input, Taken& taken) {
  if (File::TryDeleteTopEntries(input, taken.count)) {
    taken = Taken{};
    return;
  }
  Pause(taken.retryMs);
  taken.retryMs = std::min(kLongestRetryMs, taken.retryMs * 2);
}

// One pass: every complete entry at the top, carried out in order, then removed.
void TakeEntries(const std::string& input, const std::string& variables, Taken& taken) {
  if (taken.count > 0) {
    RemoveTaken(input, taken);
    return;
  }
  const std::vector<std::string> entries = File::ReadTopEntries(input);
  if (entries.empty()) {
    Pause(kTickMs);
    return;
  }
  // Entries taken from the file are carried out whole, also when a stop is requested
  // meanwhile (a SLEEP is cut short then).
  for (const std::string& entry : entries) {
    const std::string body = File::SplitSource(entry).body;
    for (std::string_view line : BodyLines(body)) CarryOut(line, variables);
  }
  taken.count = static_cast<int>(entries.size());
  RemoveTaken(input, taken);
}

int Usage() {
  std::fprintf(stderr, "usage: velt-standin [--start-delay SECONDS]\n       velt-standin --version\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetExecutableName("velt-standin");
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

  const std::string input = LocateFile("VELT PO Input", "PO_Input.txt");
  const std::string variables = LocateFile("VELT Data variables", "Data_Variables");
  Pause(startDelay * 1000.0);
  if (platform::StopRequested()) return 0;  // never registered, so nothing to take back

  STATUS::RegisterApplication(kApp);
  Taken taken;
  while (!platform::StopRequested()) TakeEntries(input, variables, taken);
  // Entries carried out are not left at the top to be run again by the next start.
  if (taken.count > 0) File::TryDeleteTopEntries(input, taken.count);
  // The stop request ends every wait at once; the last word in STATUS may wait for the
  // lock a moment, but a second signal, or a lock held longer, gives it up.
  platform::ClearStopRequest();
  Data::LimitLockWaits(1);
  STATUS::UnregisterApplication(kApp);
  return 0;
}
