// status.cpp - module STATUS: registering programs in the STATUS databank, the tests
// for running and installed, and starting a program and waiting until it runs.
#include "status/status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "databank/data.h"
#include "log/logs.h"
#include "platform/activity.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/stop.h"
#include "platform/text.h"
#include "platform/whole_files.h"

namespace STATUS {
namespace {

constexpr std::string_view kLogName = "STATUS.log";
constexpr std::string_view kFileLoc = platform::kFileLocPath;
// A look that found the STATUS databank being rewritten is made again this soon.
constexpr int kReadAgainMilliseconds = 20;

std::string statusPath;

void Note(std::string_view message) {
  if (Log::StatusLogOn()) Log::WriteLog(kLogName, message);
}

// What the window's status line says of the companion: "VELT: running" and so on.
void ReportCompanion(std::string_view app, std::string_view state) {
  platform::ReportActivity(platform::Activity::Companion, std::string(app) + ": " + std::string(state));
}

std::string TruthText(bool value) { return value ? "True" : "False"; }

std::string Key(std::string_view app, std::string_view rest) {
  std::string key(app);
  key += " ";
  key += rest;
  return key;
}

void EnsureLocated() {
  if (statusPath.empty()) LocateStatus();
}

// A STATUS databank in a folder that others may write to (a shared temp folder) may have
// been planted there, as a link or another user's file, to make this program run, read
// or create what someone else chose: the databank layer itself refuses such a file.
std::string QueryStatus(std::string_view key) {
  EnsureLocated();
  return Data::Query(statusPath, key);
}

platform::Outcome SetStatus(std::string_view key, std::string_view value) {
  EnsureLocated();
  return Data::TrySetEntry(statusPath, key, value);
}

}  // namespace

void LocateStatus() {
  statusPath = Data::Query(kFileLoc, "STATUS");
  if (statusPath.empty()) {
    if (Data::TempDir().empty()) Data::InitDatabank();
    statusPath = Data::TempDir() + "\\STATUS";
    Data::SetEntry(kFileLoc, "STATUS", statusPath);
  }
  if (Log::StatusLogOn()) {
    Log::WriteLog(kLogName, "Located STATUS databank in [" + statusPath + "]");
    Log::WriteLog(kLogName, "");
  }
}

const std::string& StatusPath() { return statusPath; }

std::string RegisteredPath() { return platform::ProgramFolder() + "\\" + platform::ExecutableName() + ".EXE"; }

platform::Outcome TryRegisterApplication(std::string_view app) {
  EnsureLocated();
  const platform::Instant now = platform::Now();
  const std::string path = RegisteredPath();
  // Every entry is tried; the first failure is the one told.
  platform::Outcome outcome = SetStatus(Key(app, "running"), "Yes");
  for (const platform::Outcome& next : {SetStatus(Key(app, "last login date (DDMMMYYYY)"), platform::RegistrationDateText(now)),
                                        SetStatus(Key(app, "last login time (HH:MM:SS)"), platform::TimeText(now)),
                                        SetStatus(Key(app, "path"), path)}) {
    if (outcome && !next) outcome = next;
  }
  if (outcome) {
    Note("Registered application [" + std::string(app) + "] at [" + path + "]");
  } else {
    Note("Could not register application [" + std::string(app) + "]: " + outcome.reason);
  }
  return outcome;
}

void RegisterApplication(std::string_view app) { TryRegisterApplication(app); }

platform::Outcome TryRegisterInformation(std::string_view app, std::string_view information, std::string_view value) {
  EnsureLocated();
  const platform::Outcome outcome = SetStatus(Key(app, information), value);
  const std::string what = "additional information (" + std::string(information) + ") for [" + std::string(app) + "]";
  if (outcome) {
    Note("Registered " + what + ": [" + std::string(value) + "]");
  } else {
    Note("Could not register " + what + ": " + outcome.reason);
  }
  return outcome;
}

void RegisterInformation(std::string_view app, std::string_view information, std::string_view value) {
  TryRegisterInformation(app, information, value);
}

platform::Outcome TryUnregisterApplication(std::string_view app) {
  EnsureLocated();
  const platform::Outcome outcome = SetStatus(Key(app, "running"), "No");
  if (outcome) {
    Note("Unregistered application [" + std::string(app) + "]");
  } else {
    Note("Could not unregister application [" + std::string(app) + "]: " + outcome.reason);
  }
  return outcome;
}

void UnregisterApplication(std::string_view app) { TryUnregisterApplication(app); }

std::string RetrieveInformation(std::string_view app, std::string_view information) {
  const std::string value = QueryStatus(Key(app, information));
  Note("Retrieved additional information (" + std::string(information) + ") for [" + std::string(app) + "]: [" +
       value + "]");
  return value;
}

std::string RetrieveLocalID() {
  const std::string value = QueryStatus("Local ID");
  Note("Retrieved local ID as [" + value + "]");
  return value;
}

namespace {

// IsRunning as a step: false ("not yet") while a peer rewrites the STATUS databank, and
// nothing is noted; the blocking form waits that out.
bool RunningOrNotYet(std::string_view app, Data::ReadWait* wait, bool& running) {
  EnsureLocated();
  std::string value;
  if (wait == nullptr) {
    value = Data::Query(statusPath, Key(app, "running"));
  } else if (!Data::QueryStep(statusPath, Key(app, "running"), *wait, value)) {
    return false;
  }
  running = platform::Upper(platform::Trim(value)) == "YES";
  Note("Determined if [" + std::string(app) + "] is running as [" + TruthText(running) + "]");
  return true;
}

}  // namespace

bool IsRunning(std::string_view app) {
  bool running = false;
  RunningOrNotYet(app, nullptr, running);
  return running;
}

bool IsInstalled(std::string_view app) {
  const bool installed = !platform::IsBlank(QueryStatus(Key(app, "path")));
  Note("Determined if [" + std::string(app) + "] is installed as [" + TruthText(installed) + "]");
  return installed;
}

namespace {

// TryRunApplication; refused tells that the program file was refused, not merely missing.
platform::Outcome RunRegistered(std::string_view app, int windowState, bool& refusedFile) {
  const std::string path = QueryStatus(Key(app, "path"));
  // The registered path names one program file; it is started directly, never through
  // a shell, so nothing in the databank can become a command of its own. A file that
  // another user owns or may change is not started: anyone could have registered it.
  const std::string refused = platform::RefusedProgram(path);
  refusedFile = !refused.empty();
  platform::Outcome outcome;
  if (!refused.empty()) {
    Note("Refused to run [" + path + "]: " + refused);
    outcome = platform::Outcome::Failed("Refused to run [" + path + "]: " + refused);
  } else if (platform::IsBlank(path)) {
    outcome = platform::Outcome::Failed("no path is registered for " + std::string(app));
  } else if (!platform::StartProgram(path, windowState)) {
    outcome = platform::Outcome::Failed(platform::StartFailure());
  }
  Note("Running application [" + std::string(app) + "] (path is [" + path + "]) in state [" +
       platform::NumberText(windowState) + "]");
  if (!outcome && platform::StartFailedForWantOfWine()) {
    Note("Cannot run [" + path + "]: it is a Windows program and Wine is not installed");
  }
  return outcome;
}

}  // namespace

platform::Outcome TryRunApplication(std::string_view app, int windowState) {
  bool refused = false;
  return RunRegistered(app, windowState, refused);
}


RunningWait::RunningWait(std::string_view app, int windowState) : app_(app), windowState_(windowState) {}

void RunningWait::Begin() {
  EnsureLocated();
  Note("Supposed to make sure [" + app_ + "] is running...");
  if (!IsInstalled(app_)) {
    Note(" App not installed");
    ReportCompanion(app_, "not installed");
    outcome_ = platform::Outcome::Failed(app_ + " is not installed");
    return;
  }
  if (!IsRunning(app_)) {
    Note(" App found not to be running");
    bool refused = false;
    const platform::Outcome outcome = RunRegistered(app_, windowState_, refused);
    started_ = outcome.done;
    // A refused program is not waited for: nothing will start it, and the reason is
    // what the user must see.
    if (refused) {
      ReportCompanion(app_, outcome.reason);
      outcome_ = outcome;
      return;
    }
    if (!started_) ReportCompanion(app_, "cannot be started (" + outcome.reason + ")");
    if (!IsRunning(app_)) {
      // The wait goes on after a failed start too: the user may start the program by hand.
      Note(" App not yet running, waiting...");
      waiting_ = true;
      BeginPoll();
      return;
    }
  }
  Running();
}

// A poll lasts from the clock's second, rounded, until the clock has moved one second or
// more away from it: between half a second and one and a half.
void RunningWait::BeginPoll() {
  if (started_) ReportCompanion(app_, "starting (" + platform::NumberText(seconds_) + " s)");
  pollStart_ = static_cast<double>(platform::RoundHalfEven(platform::Timer()));
}

int RunningWait::MillisecondsToLook() const {
  if (!waiting_) return 0;
  if (readPending_) return kReadAgainMilliseconds;
  const double moved = std::fabs(static_cast<double>(platform::Timer()) - pollStart_);
  if (moved >= 1.0) return 0;
  return std::max(1, static_cast<int>(std::ceil((1.0 - moved) * 1000.0)));
}

bool RunningWait::Look() {
  if (!waiting_) return true;
  if (!readPending_) {
    // At midnight the clock starts again from 0, which makes the poll due at once.
    if (std::fabs(static_cast<double>(platform::Timer()) - pollStart_) < 1.0) return false;
    ++seconds_;
  }
  bool running = false;
  readPending_ = !RunningOrNotYet(app_, &read_, running);
  if (readPending_) return false;
  read_.since.reset();
  if (!running) {
    BeginPoll();
    return false;
  }
  waiting_ = false;
  Running();
  return true;
}

void RunningWait::Running() {
  Note(" App now running!");
  ReportCompanion(app_, "running");
  outcome_ = platform::Outcome::Done();
}

void RunningWait::Stop() {
  if (!waiting_) return;
  waiting_ = false;
  readPending_ = false;
  Note(" Stopped waiting: the program was asked to end");
  outcome_ = platform::Outcome::Failed("stopped while waiting for " + app_ + " to run");
}

platform::Outcome TryEnsureRunning(std::string_view app, int windowState) {
  RunningWait wait(app, windowState);
  wait.Begin();
  // Without a window: the looks are states here too, with sleeps between them.
  while (wait.Waiting()) {
    if (platform::StopRequested()) {
      wait.Stop();
      break;
    }
    if (wait.Look()) break;
    platform::WaitForEvents(wait.MillisecondsToLook());
  }
  return wait.Result();
}

void EnsureRunning(std::string_view app, int windowState) { TryEnsureRunning(app, windowState); }

std::string ApplicationRunTime(std::string_view app) {
  const std::string value = QueryStatus(Key(app, "last login time (HH:MM:SS)"));
  Note("Application [" + std::string(app) + "]'s run time determined to be [" + value + "]");
  return value;
}

std::string ApplicationRunDate(std::string_view app) {
  const std::string value = QueryStatus(Key(app, "last login date (DDMMMYYYY)"));
  Note("Application [" + std::string(app) + "]'s run date determined to be [" + value + "]");
  return value;
}

std::string ApplicationRunPath(std::string_view app) {
  const std::string value = QueryStatus(Key(app, "path"));
  Note("Application [" + std::string(app) + "]'s run path determined to be [" + value + "]");
  return value;
}

void ResetStateForTests() { statusPath.clear(); }

}  // namespace STATUS
