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

void Note(const platform::Environment& env, std::string_view message) {
  if (Log::StatusLogOn(env)) Log::WriteLog(env, kLogName, message);
}

// What the window's status line says of the companion: "VELT: running" and so on.
void ReportCompanion(const platform::Environment& env, std::string_view app, std::string_view state) {
  env.Report(platform::Activity::Companion, std::string(app) + ": " + std::string(state));
}

std::string TruthText(bool value) { return value ? "True" : "False"; }

std::string Key(std::string_view app, std::string_view rest) {
  std::string key(app);
  key += " ";
  key += rest;
  return key;
}

void EnsureLocated(platform::Environment& env) {
  if (env.statusPath.empty()) LocateStatus(env);
}

// A STATUS databank in a folder that others may write to (a shared temp folder) may have
// been planted there, as a link or another user's file, to make this program run, read
// or create what someone else chose: the databank layer itself refuses such a file.
std::string QueryStatus(platform::Environment& env, std::string_view key) {
  EnsureLocated(env);
  return Data::Query(env, env.statusPath, key);
}

platform::Outcome SetStatus(platform::Environment& env, std::string_view key, std::string_view value) {
  EnsureLocated(env);
  return Data::TrySetEntry(env, env.statusPath, key, value);
}

}  // namespace

void LocateStatus(platform::Environment& env) {
  env.statusPath = Data::Query(env, kFileLoc, "STATUS");
  if (env.statusPath.empty()) {
    if (Data::TempDir(env).empty()) Data::InitDatabank(env);
    env.statusPath = Data::TempDir(env) + "\\STATUS";
    Data::SetEntry(env, kFileLoc, "STATUS", env.statusPath);
  }
  if (Log::StatusLogOn(env)) {
    Log::WriteLog(env, kLogName, "Located STATUS databank in [" + env.statusPath + "]");
    Log::WriteLog(env, kLogName, "");
  }
}

const std::string& StatusPath(const platform::Environment& env) { return env.statusPath; }

std::string RegisteredPath(const platform::Environment& env) {
  return env.ProgramFolder() + "\\" + env.executableName + ".EXE";
}

platform::Outcome TryRegisterApplication(platform::Environment& env, std::string_view app) {
  EnsureLocated(env);
  const platform::Instant now = env.Now();
  const std::string path = RegisteredPath(env);
  // Every entry is tried; the first failure is the one told.
  platform::Outcome outcome = SetStatus(env, Key(app, "running"), "Yes");
  for (const platform::Outcome& next : {SetStatus(env, Key(app, "last login date (DDMMMYYYY)"), platform::RegistrationDateText(now)),
                                        SetStatus(env, Key(app, "last login time (HH:MM:SS)"), platform::TimeText(now)),
                                        SetStatus(env, Key(app, "path"), path)}) {
    if (outcome && !next) outcome = next;
  }
  if (outcome) {
    Note(env, "Registered application [" + std::string(app) + "] at [" + path + "]");
  } else {
    Note(env, "Could not register application [" + std::string(app) + "]: " + outcome.reason);
  }
  return outcome;
}

void RegisterApplication(platform::Environment& env, std::string_view app) { TryRegisterApplication(env, app); }

platform::Outcome TryRegisterInformation(platform::Environment& env, std::string_view app, std::string_view information, std::string_view value) {
  EnsureLocated(env);
  const platform::Outcome outcome = SetStatus(env, Key(app, information), value);
  const std::string what = "additional information (" + std::string(information) + ") for [" + std::string(app) + "]";
  if (outcome) {
    Note(env, "Registered " + what + ": [" + std::string(value) + "]");
  } else {
    Note(env, "Could not register " + what + ": " + outcome.reason);
  }
  return outcome;
}

void RegisterInformation(platform::Environment& env, std::string_view app, std::string_view information, std::string_view value) {
  TryRegisterInformation(env, app, information, value);
}

platform::Outcome TryUnregisterApplication(platform::Environment& env, std::string_view app) {
  EnsureLocated(env);
  const platform::Outcome outcome = SetStatus(env, Key(app, "running"), "No");
  if (outcome) {
    Note(env, "Unregistered application [" + std::string(app) + "]");
  } else {
    Note(env, "Could not unregister application [" + std::string(app) + "]: " + outcome.reason);
  }
  return outcome;
}

void UnregisterApplication(platform::Environment& env, std::string_view app) { TryUnregisterApplication(env, app); }

std::string RetrieveInformation(platform::Environment& env, std::string_view app, std::string_view information) {
  const std::string value = QueryStatus(env, Key(app, information));
  Note(env, "Retrieved additional information (" + std::string(information) + ") for [" + std::string(app) + "]: [" +
       value + "]");
  return value;
}

std::string RetrieveLocalID(platform::Environment& env) {
  const std::string value = QueryStatus(env, "Local ID");
  Note(env, "Retrieved local ID as [" + value + "]");
  return value;
}

namespace {

// IsRunning as a step: false ("not yet") while a peer rewrites the STATUS databank, and
// nothing is noted; the blocking form waits that out.
bool RunningOrNotYet(platform::Environment& env, std::string_view app, Data::ReadWait* wait, bool& running) {
  EnsureLocated(env);
  std::string value;
  if (wait == nullptr) {
    value = Data::Query(env, env.statusPath, Key(app, "running"));
  } else if (!Data::QueryStep(env, env.statusPath, Key(app, "running"), *wait, value)) {
    return false;
  }
  running = platform::Upper(platform::Trim(value)) == "YES";
  Note(env, "Determined if [" + std::string(app) + "] is running as [" + TruthText(running) + "]");
  return true;
}

}  // namespace

bool IsRunning(platform::Environment& env, std::string_view app) {
  bool running = false;
  RunningOrNotYet(env, app, nullptr, running);
  return running;
}

bool IsInstalled(platform::Environment& env, std::string_view app) {
  const bool installed = !platform::IsBlank(QueryStatus(env, Key(app, "path")));
  Note(env, "Determined if [" + std::string(app) + "] is installed as [" + TruthText(installed) + "]");
  return installed;
}

namespace {

// TryRunApplication; refused tells that the program file was refused, not merely missing.
platform::Outcome RunRegistered(platform::Environment& env, std::string_view app, int windowState, bool& refusedFile) {
  const std::string path = QueryStatus(env, Key(app, "path"));
  // The registered path names one program file; it is started directly, never through
  // a shell, so nothing in the databank can become a command of its own. A file that
  // another user owns or may change is not started: anyone could have registered it.
  const std::string refused = platform::RefusedProgram(path);
  refusedFile = !refused.empty();
  platform::Outcome outcome;
  platform::Started started;
  if (!refused.empty()) {
    Note(env, "Refused to run [" + path + "]: " + refused);
    outcome = platform::Outcome::Failed("Refused to run [" + path + "]: " + refused);
  } else if (platform::IsBlank(path)) {
    outcome = platform::Outcome::Failed("no path is registered for " + std::string(app));
  } else if (!(started = platform::StartProgram(path, windowState))) {
    outcome = platform::Outcome::Failed(started.failure);
  }
  Note(env, "Running application [" + std::string(app) + "] (path is [" + path + "]) in state [" +
       platform::NumberText(windowState) + "]");
  if (!outcome && started.wineMissing) {
    Note(env, "Cannot run [" + path + "]: it is a Windows program and Wine is not installed");
  }
  return outcome;
}

}  // namespace

platform::Outcome TryRunApplication(platform::Environment& env, std::string_view app, int windowState) {
  bool refused = false;
  return RunRegistered(env, app, windowState, refused);
}


RunningWait::RunningWait(platform::Environment& env, std::string_view app, int windowState)
    : env_(env), app_(app), windowState_(windowState) {}

void RunningWait::Begin() {
  EnsureLocated(env_);
  Note(env_, "Supposed to make sure [" + app_ + "] is running...");
  if (!IsInstalled(env_, app_)) {
    Note(env_, " App not installed");
    ReportCompanion(env_, app_, "not installed");
    outcome_ = platform::Outcome::Failed(app_ + " is not installed");
    return;
  }
  if (!IsRunning(env_, app_)) {
    Note(env_, " App found not to be running");
    bool refused = false;
    const platform::Outcome outcome = RunRegistered(env_, app_, windowState_, refused);
    started_ = outcome.done;
    // A refused program is not waited for: nothing will start it, and the reason is
    // what the user must see.
    if (refused) {
      ReportCompanion(env_, app_, outcome.reason);
      outcome_ = outcome;
      return;
    }
    if (!started_) ReportCompanion(env_, app_, "cannot be started (" + outcome.reason + ")");
    if (!IsRunning(env_, app_)) {
      // The wait goes on after a failed start too: the user may start the program by hand.
      Note(env_, " App not yet running, waiting...");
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
  if (started_) ReportCompanion(env_, app_, "starting (" + platform::NumberText(seconds_) + " s)");
  pollStart_ = static_cast<double>(platform::RoundHalfEven(env_.Timer()));
}

int RunningWait::MillisecondsToLook() const {
  if (!waiting_) return 0;
  if (readPending_) return kReadAgainMilliseconds;
  const double moved = std::fabs(static_cast<double>(env_.Timer()) - pollStart_);
  if (moved >= 1.0) return 0;
  return std::max(1, static_cast<int>(std::ceil((1.0 - moved) * 1000.0)));
}

bool RunningWait::Look() {
  if (!waiting_) return true;
  if (!readPending_) {
    // At midnight the clock starts again from 0, which makes the poll due at once.
    if (std::fabs(static_cast<double>(env_.Timer()) - pollStart_) < 1.0) return false;
    ++seconds_;
  }
  bool running = false;
  readPending_ = !RunningOrNotYet(env_, app_, &read_, running);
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
  Note(env_, " App now running!");
  ReportCompanion(env_, app_, "running");
  outcome_ = platform::Outcome::Done();
}

void RunningWait::Stop() {
  if (!waiting_) return;
  waiting_ = false;
  readPending_ = false;
  Note(env_, " Stopped waiting: the program was asked to end");
  outcome_ = platform::Outcome::Failed("stopped while waiting for " + app_ + " to run");
}

platform::Outcome TryEnsureRunning(platform::Environment& env, std::string_view app, int windowState) {
  RunningWait wait(env, app, windowState);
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

void EnsureRunning(platform::Environment& env, std::string_view app, int windowState) { TryEnsureRunning(env, app, windowState); }

std::string ApplicationRunTime(platform::Environment& env, std::string_view app) {
  const std::string value = QueryStatus(env, Key(app, "last login time (HH:MM:SS)"));
  Note(env, "Application [" + std::string(app) + "]'s run time determined to be [" + value + "]");
  return value;
}

std::string ApplicationRunDate(platform::Environment& env, std::string_view app) {
  const std::string value = QueryStatus(env, Key(app, "last login date (DDMMMYYYY)"));
  Note(env, "Application [" + std::string(app) + "]'s run date determined to be [" + value + "]");
  return value;
}

std::string ApplicationRunPath(platform::Environment& env, std::string_view app) {
  const std::string value = QueryStatus(env, Key(app, "path"));
  Note(env, "Application [" + std::string(app) + "]'s run path determined to be [" + value + "]");
  return value;
}

}  // namespace STATUS
