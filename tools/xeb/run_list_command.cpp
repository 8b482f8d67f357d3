// run_list_command.cpp - xeb run-list: an objectives list run without a window, by the
// window's own runners, for servers, timers, shell scripts and CI jobs.
//
// The objective runner ticks every 100 ms and the script runner on ticks of its own,
// half a tick apart, as the window's two timers do; between ticks the process sleeps in
// the kernel, so a long wait costs next to nothing. Before the first row VELT is made to
// run, as Korvan's start-up does (--no-start leaves that out). An AUTORUN first line is
// taken as the window takes it: a row that does nothing.
//
// What the run tells goes to standard error: a line for each objective as it begins
// ("row 4: WAIT FOR (DATA:greeting)"), while a wait lasts what it reads now, at most once
// every 5 s, and each script written; --quiet leaves only the failures.
//
// Exit status: 0 when the list ran to its end and its queue was written out. 1 when the
// list or a script could not be read or entries could not be written: the reason is told
// as it happens and the run goes on as the window's would; a list that ends while its
// queue is held that way, or with scripts queued that no EXECUTE follows, ends the run
// there. 124 when --timeout ran out. 128 + n when signal n stopped it: a stop is taken
// between ticks, so a script being written is written out first and no entry is half
// in the PO input file.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "databank/data.h"
#include "interface/file.h"
#include "log/logs.h"
#include "objectives/list_file.h"
#include "platform/activity.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/text.h"
#include "platform/whole_files.h"
#include "runner/objective_runner.h"
#include "runner/script_runner.h"
#include "runner/windowless_panels.h"
#include "status/status.h"

namespace xeb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFileLoc = "C:\\FileLoc";
constexpr std::string_view kUsage = "run-list [--no-start] [--timeout SECONDS] [--quiet] [--log] LIST";
// The window's two timers: 100 ms each. The script runner's ticks fall between the
// objective runner's, so that neither waits behind the other.
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kScriptPhase = std::chrono::milliseconds(50);
// A wait, or a lock wait of the queue, is told again at most this often.
constexpr auto kRetell = std::chrono::seconds(5);
// The window state Korvan's start-up starts VELT with.
constexpr int kCompanionWindowState = 4;
// "timeout" exits so when its time ran out; scripts test for it.
constexpr int kTimedOutStatus = 124;

struct Options {
  bool startCompanion = true;
  bool quiet = false;
  bool log = false;
  std::optional<double> timeoutSeconds;
  std::string list;
};

int Usage(const std::string& why) {
  std::fprintf(stderr, "usage: xeb %s%s%s\n", std::string(kUsage).c_str(), why.empty() ? "" : ": ", why.c_str());
  return 2;
}

// A number of seconds: finite, above 0, at most a year.
bool ParseSeconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds <= 366.0 * 86400;
}

// 0 when the words are options and one LIST, else the usage status.
int ParseOptions(const std::vector<std::string>& words, Options& options) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--no-start") {
      options.startCompanion = false;
    } else if (word == "--quiet") {
      options.quiet = true;
    } else if (word == "--log") {
      options.log = true;
    } else if (word == "--timeout") {
      double seconds = 0;
      if (i + 1 >= words.size() || !ParseSeconds(words[i + 1], seconds)) {
        return Usage("--timeout takes a number of seconds above 0");
      }
      options.timeoutSeconds = seconds;
      ++i;
    } else if (word.starts_with("--")) {
      return Usage("'" + word + "' is not an option of run-list");
    } else if (!options.list.empty()) {
      return Usage("one LIST at a time");
    } else {
      options.list = word;
    }
  }
  return options.list.empty() ? Usage("no LIST") : 0;
}

// A program path (C:\dir\Objectives.lst) as it is; a host path, relative to the current
// folder or not, as the program path of the same file.
std::string ListPath(const std::string& given) {
  const bool program = given.size() >= 2 && given[1] == ':' &&
                       ((given[0] >= 'A' && given[0] <= 'Z') || (given[0] >= 'a' && given[0] <= 'z'));
  if (program) return given;
  if (given.starts_with("/")) return platform::ProgramPath(given);
  char* folder = ::getcwd(nullptr, 0);
  const std::string host = std::string(folder ? folder : ".") + "/" + given;
  std::free(folder);
  return platform::ProgramPath(host);
}

// "cannot read C:\s\x.xeb" with what the system says of the file.
std::string WhyUnreadable(const std::string& heldWhy) {
  constexpr std::string_view kCannotRead = "cannot read ";
  if (!heldWhy.starts_with(kCannotRead)) return heldWhy;
  const std::string host = platform::HostPath(heldWhy.substr(kCannotRead.size()));
  if (!host.empty() && ::access(host.c_str(), R_OK) != 0) return heldWhy + ": " + platform::ErrorText(errno);
  return heldWhy + ": not an ordinary file that can be read";
}

std::string Seconds(Clock::duration duration) {
  return platform::NumberText(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

// The panels of the run and what it tells: the progress lines (left out with --quiet),
// the failures (always), and whether any failure came.
class RunReport : public runner::WindowlessPanels {
 public:
  RunReport(std::vector<std::string> rows, bool quiet, std::string inputQueuePath)
      : WindowlessPanels(std::move(rows)), quiet_(quiet), inputQueuePath_(std::move(inputQueuePath)) {}

  void ObjectiveBegun(int row, std::string_view objective) override {
    row_ = row;
    objective_ = objective;
    begun_ = told_ = Clock::now();
    // The marker that starts a list in the window says nothing here: the command did.
    if (row == 0 && platform::Upper(objective) == "AUTORUN") return;
    Note(RowLabel() + objective_);
  }

  void WaitChecked(std::string_view found) override {
    const Clock::time_point now = Clock::now();
    if (now - told_ < kRetell) return;
    told_ = now;
    Note(RowLabel() + "still waiting after " + Seconds(now - begun_) + ": " + objective_ + " reads \"" +
         platform::Trim(found) + "\"");
  }

  // The runners' reports: a script written, the queue held and why, and a wait for
  // another program's lock on the PO input file or on a databank.
  void Heard(platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::ScriptQueue) {
      HeardOfQueue(text);
    } else if (kind == platform::Activity::LockWait) {
      HeardOfLock(text);
    }
  }

  void Note(const std::string& line) const {
    if (!quiet_) std::fprintf(stderr, "%s\n", line.c_str());
  }

  void Failure(const std::string& reason) {
    failed_ = true;
    std::fprintf(stderr, "xeb run-list: %s\n", reason.c_str());
  }

  bool Failed() const { return failed_; }
  // The queue stands on a script that cannot be read or whose entries cannot be written.
  bool QueueHeld() const { return !held_.empty(); }
  // "at row 4: WAIT FOR (DATA:x)", or "before the first row".
  std::string Where() const { return row_ < 0 ? "before the first row" : "at " + RowLabel() + objective_; }

 private:
  std::string RowLabel() const { return "row " + platform::NumberText(row_ + 1) + ": "; }

  void HeardOfQueue(const std::string& text) {
    constexpr std::string_view kHeld = "held: ";
    if (text.starts_with(kHeld)) {
      const std::string why = text.substr(kHeld.size());
      if (why != held_) Failure(WhyUnreadable(why));
      held_ = why;
      return;
    }
    // The end of a hold tells the last script written again: it is no news.
    const bool holdOver = !held_.empty() && text == lastWritten_;
    held_.clear();
    if (holdOver || text.empty()) return;
    lastWritten_ = text;
    Note("queue: " + text);
    // With no PO input file named, the window's runner works the queue through and
    // writes nothing; here that must not pass for done.
    if (platform::IsBlank(inputQueuePath_) && !text.ends_with("(0 entries)")) {
      Failure("no entry was written: C:\\FileLoc names no \"VELT PO Input\"");
    }
  }

  void HeardOfLock(const std::string& text) {
    if (text.empty()) {
      lockTold_.reset();
      return;
    }
    const Clock::time_point now = Clock::now();
    if (lockTold_ && now - *lockTold_ < kRetell) return;
    lockTold_ = now;
    Note(text);  // it names the file: the PO input file, or a databank a check reads
  }

  bool quiet_;
  std::string inputQueuePath_;
  bool failed_ = false;
  int row_ = -1;
  std::string objective_;
  Clock::time_point begun_;
  Clock::time_point told_;
  std::string held_;
  std::string lastWritten_;
  std::optional<Clock::time_point> lockTold_;
};

enum class End { Finished, TimedOut, Stopped };

// Sleeps in the kernel until the instant; a signal ends the sleep at once.
void SleepUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - Clock::now()).count();
  if (left <= 0) return;
  const timespec span{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
  ::nanosleep(&span, nullptr);  // EINTR on a signal: the caller looks at the stop request
}

class Deadline {
 public:
  explicit Deadline(std::optional<double> seconds) {
    if (seconds) at_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
  }
  bool Passed() const { return at_ && Clock::now() >= *at_; }
  Clock::time_point Bound(Clock::time_point when) const { return at_ ? std::min(when, *at_) : when; }

 private:
  std::optional<Clock::time_point> at_;
};

// Makes sure VELT runs, as Korvan's start-up does: started from its registered path when
// it does not, then looked for once a second until it is registered as running.
End StartCompanion(platform::Environment& env, RunReport& report, const Deadline& deadline) {
  STATUS::RunningWait wait(env, "VELT", kCompanionWindowState);
  wait.Begin();
  bool told = false;
  while (wait.Waiting()) {
    if (platform::StopRequested()) {
      wait.Stop();
      return End::Stopped;
    }
    if (deadline.Passed()) return End::TimedOut;
    if (wait.Look()) break;
    if (!told) report.Note("VELT: waiting for it to run");
    told = true;
    SleepUntil(deadline.Bound(Clock::now() + std::chrono::milliseconds(wait.MillisecondsToLook())));
  }
  // The window goes on without VELT, and so does the list; a wait for its replies will
  // show where that leads.
  if (!wait.Result()) {
    std::fprintf(stderr, "xeb run-list: %s; the list runs without it\n", wait.Result().reason.c_str());
  } else if (told) {
    report.Note("VELT: running");
  }
  return End::Finished;
}

// The list has run to its end: true when nothing more will happen, the queue written
// out, held, or never to be executed.
bool QueueDone(RunReport& panels) {
  if (!panels.ExecuteOn()) {
    if (panels.RowCount() == 0) return true;
    panels.Failure("the list ended with " + platform::NumberText(panels.RowCount()) +
                   (panels.RowCount() == 1 ? " script" : " scripts") + " queued and no EXECUTE after them");
    return true;
  }
  return panels.QueueHeld();
}

// The next time a timer falls due; ticks missed while one ran long are skipped.
Clock::time_point NextTick(Clock::time_point due) {
  const Clock::time_point next = due + kTick;
  const Clock::time_point now = Clock::now();
  return next > now ? next : now + kTick;
}

// The window's two timers: each runner's tick when it falls due.
struct Runners {
  explicit Runners(platform::Environment& env) : scripts(env), objectives(env) {}
  runner::ScriptRunner scripts;
  runner::ObjectiveRunner objectives;
};

End RunTicks(Runners& runners, RunReport& panels, const std::string& inputQueuePath,
             const std::string& dataVariablesPath, const Deadline& deadline) {
  runners.objectives.Begin();
  panels.SetObjTimerEnabled(true);
  Clock::time_point nextObjective = Clock::now() + kTick;
  Clock::time_point nextScript = Clock::now() + kScriptPhase;
  for (;;) {
    if (platform::StopRequested()) return End::Stopped;
    if (deadline.Passed()) return End::TimedOut;
    if (panels.ObjTimerEnabled() && Clock::now() >= nextObjective) {
      runners.objectives.Tick(panels, panels, dataVariablesPath);
      nextObjective = NextTick(nextObjective);
    }
    if (!platform::StopRequested() && Clock::now() >= nextScript) {
      runners.scripts.Tick(panels, inputQueuePath);
      nextScript = NextTick(nextScript);
    }
    if (!panels.ObjTimerEnabled() && QueueDone(panels)) return End::Finished;
    Clock::time_point wake = nextScript;
    if (panels.ObjTimerEnabled()) wake = std::min(wake, nextObjective);
    SleepUntil(deadline.Bound(wake));
  }
}

int RunList(platform::Environment& env, const std::vector<std::string>& words) {
  Options options;
  if (const int status = ParseOptions(words, options)) return status;
  if (options.log) Log::SwitchAllOn(env);

  // Korvan's start-up, without the window's own parts: the two modules set up, STATUS
  // located, and the PO input file and the data-variables databank found in C:\FileLoc.
  File::InitInterfaceFiles(env);
  Data::InitDatabank(env);
  STATUS::LocateStatus(env);
  const std::string inputQueuePath = Data::Query(env, kFileLoc, "VELT PO Input");
  const std::string dataVariablesPath = Data::Query(env, kFileLoc, "VELT Data variables");

  const std::string listPath = ListPath(options.list);
  objectives::ListRead list = objectives::ReadObjectivesFile(listPath);
  if (list.outcome == objectives::ReadOutcome::Missing) {
    std::fprintf(stderr, "xeb run-list: no objectives list at %s\n", listPath.c_str());
    return 1;
  }
  if (list.outcome != objectives::ReadOutcome::Read) {
    std::fprintf(stderr, "xeb run-list: objectives list %s not read: it %s\n", listPath.c_str(),
                 objectives::ReadFailure(list.outcome).c_str());
    return 1;
  }

  RunReport report(std::move(list.rows), options.quiet, inputQueuePath);
  env.observer = [&report](platform::Activity kind, const std::string& text) { report.Heard(kind, text); };
  const Deadline deadline(options.timeoutSeconds);
  End end = End::Finished;
  if (options.startCompanion) end = StartCompanion(env, report, deadline);
  Runners runners(env);
  if (end == End::Finished) end = RunTicks(runners, report, inputQueuePath, dataVariablesPath, deadline);
  env.observer = nullptr;

  switch (end) {
    case End::Stopped: {
      // Entries already sent stay; the rest of a script the queue was held on does not follow.
      std::string left;
      if (runners.scripts.WritingScript() && report.SelectedRow() >= 0) {
        left = "; " + report.RowText(report.SelectedRow()) + " was not written out whole";
      }
      std::fprintf(stderr, "xeb run-list: stopped by signal %d %s%s\n", platform::StopSignal(),
                   report.Where().c_str(), left.c_str());
      return 128 + platform::StopSignal();
    }
    case End::TimedOut:
      std::fprintf(stderr, "xeb run-list: timed out after %g s %s\n", *options.timeoutSeconds,
                   report.Where().c_str());
      return kTimedOutStatus;
    case End::Finished:
      break;
  }
  return report.Failed() ? 1 : 0;
}

}  // namespace

std::vector<Command> RunListCommands() {
  // Options and the list: at most the four options, one value and the list.
  return {{"run-list", std::string(kUsage.substr(std::string_view("run-list ").size())), 1, 6, RunList}};
}

}  // namespace xeb
