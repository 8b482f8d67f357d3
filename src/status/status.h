// status.h - module STATUS: the STATUS databank in which each program of the family
// registers that it runs, where its executable lies and when it last started.
//
// The STATUS databank lies where the entry "STATUS" of "C:\FileLoc" says; when that is
// empty, in the temp folder as "STATUS", and that path is registered for the others.
// Each program writes its own keys, "<app> running" (Yes/No), "<app> last login date
// (DDMMMYYYY)", "<app> last login time (HH:MM:SS)", "<app> path" (its executable, as a
// program path ending in ".EXE") and "<app> <information>"; it reads the others'. A
// program counts as running when its running value, trimmed and upper-cased, is "YES",
// and as installed when its path is not blank. Every access goes through Data's Query
// and SetEntry, under the databank lock.
#pragma once

#include <string>
#include <string_view>

#include "databank/data.h"
#include "platform/outcome.h"

namespace STATUS {

void LocateStatus(platform::Environment& env);
const std::string& StatusPath(const platform::Environment& env);

void RegisterApplication(platform::Environment& env, std::string_view app);
void RegisterInformation(platform::Environment& env, std::string_view app, std::string_view information, std::string_view value);
void UnregisterApplication(platform::Environment& env, std::string_view app);
// The inner forms: whether every entry was written, and why not.
platform::Outcome TryRegisterApplication(platform::Environment& env, std::string_view app);
platform::Outcome TryRegisterInformation(platform::Environment& env, std::string_view app, std::string_view information, std::string_view value);
platform::Outcome TryUnregisterApplication(platform::Environment& env, std::string_view app);
std::string RetrieveInformation(platform::Environment& env, std::string_view app, std::string_view information);
std::string RetrieveLocalID(platform::Environment& env);
bool IsRunning(platform::Environment& env, std::string_view app);
bool IsInstalled(platform::Environment& env, std::string_view app);
// Whether the program was started, and why not.
platform::Outcome TryRunApplication(platform::Environment& env, std::string_view app, int windowState);
// Makes sure the program runs, starting it when it does not, and returns once it is
// registered as running (or at once when it is not installed, or when a stop is asked).
// Blocks between its looks: for the tools. The window uses RunningWait.
void EnsureRunning(platform::Environment& env, std::string_view app, int windowState);
// The inner form: done once the program runs. Failed when it is not installed, when its
// program file is refused (not waited for: nothing would start it), or when a stop
// request ended the wait.
platform::Outcome TryEnsureRunning(platform::Environment& env, std::string_view app, int windowState);

// EnsureRunning as a state that the caller's timer moves on, so that nothing waits
// beneath it: Begin writes the first messages and starts the program when needed; while
// Waiting(), the caller calls Look() when MillisecondsToLook() have passed (earlier calls
// do nothing), and each due look asks IsRunning once; a look never waits for a peer's
// rewrite of the databank, it is made again at the next call instead. The messages are EnsureRunning's,
// in its order; the window's status line hears "<app>: starting (n s)" at each look and
// "<app>: running" at the end.
class RunningWait {
 public:
  RunningWait(platform::Environment& env, std::string_view app, int windowState);
  void Begin();
  bool Waiting() const { return waiting_; }
  int MillisecondsToLook() const;
  // True once the program runs (" App now running!" has been written), or no wait runs.
  bool Look();
  // Gives the wait up, as a stop request does; the log says so.
  void Stop();
  // What TryEnsureRunning returns, once the wait is over.
  const platform::Outcome& Result() const { return outcome_; }

 private:
  void BeginPoll();
  void Running();

  platform::Environment& env_;
  std::string app_;
  int windowState_;
  bool started_ = false;
  bool waiting_ = false;
  // A look whose read of the STATUS databank found a peer rewriting it: the look goes on
  // at the next call, soon, without waiting beneath the caller.
  bool readPending_ = false;
  Data::ReadWait read_;
  int seconds_ = 0;  // looks so far
  double pollStart_ = 0;
  platform::Outcome outcome_;
};
std::string ApplicationRunTime(platform::Environment& env, std::string_view app);
std::string ApplicationRunDate(platform::Environment& env, std::string_view app);
std::string ApplicationRunPath(platform::Environment& env, std::string_view app);

// The path of this program's executable as registered: program folder, "\", the
// executable's name without extension and ".EXE".
std::string RegisteredPath(const platform::Environment& env);

}  // namespace STATUS
