// Module STATUS on a real STATUS databank in a scratch prefix (program folder C:\korvan,
// temp folder C:\temp), and the wait for a real second program.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "databank/data.h"
#include "log/logs.h"
#include "platform/activity.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "status/status.h"
#include "fixed_clock.h"
#include "lines.h"
#include "scratch.h"

using testing_support::At;
using testing_support::Scratch;

namespace {

constexpr const char* kStatus = "C:\\temp\\STATUS";

// A process that has ended may stay a zombie when nothing reaps it; it counts as gone.
bool IsAlive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  const std::string stat = Scratch::Read("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class Status : public ::testing::Test {
 protected:
  void SetUp() override {
    env.clock = [] { return At(73793.25); };
  }

  // Switches STATUS.log on, after the STATUS databank has been located.
  void LogFromHere() {
    STATUS::LocateStatus(env);
    Log::ResetStatusLog(env, false);
  }
  // What a program starting meanwhile leaves in the STATUS databank, written directly so
  // that no event handling of the databank's own comes in between.
  void RegisterBehindTheScenes() const {
    Scratch::Write(scratch_.Temp() + "/STATUS", "VELT path=C:\\nowhere\\VELT.EXE\r\nVELT running=Yes\r\n");
  }
  std::vector<std::string> LogMessages() const {
    return testing_support::LogMessages(Scratch::Read(scratch_.Home() + "/STATUS.log"));
  }
  std::string StatusFile() const { return Scratch::Read(scratch_.Temp() + "/STATUS"); }

  Scratch scratch_;
  platform::Environment& env = scratch_.env;
};

}  // namespace

TEST_F(Status, LocateStatusRegistersTheDefaultForTheNextProgram) {
  Log::ResetStatusLog(env, false);
  STATUS::LocateStatus(env);
  EXPECT_EQ(STATUS::StatusPath(env), kStatus);
  EXPECT_EQ(Scratch::Read(scratch_.DriveC() + "/FileLoc"), "STATUS=C:\\temp\\STATUS\r\n");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Located STATUS databank in [C:\\temp\\STATUS]", ""}));

  // A program with another temp folder started later uses the registered path.
  ::setenv("XEB", "D:\\elsewhere", 1);
  platform::Environment later;
  STATUS::IsRunning(later, "VELT");
  ::unsetenv("XEB");
  EXPECT_EQ(STATUS::StatusPath(later), kStatus);
}

TEST_F(Status, RegisterWritesTheFourEntriesAndUnregisterOnlyTheRunningOne) {
  LogFromHere();
  STATUS::RegisterApplication(env, "Korvan");
  EXPECT_EQ(STATUS::RegisteredPath(env), "C:\\korvan\\korvan.EXE");
  EXPECT_EQ(StatusFile(),
            "Korvan running=Yes\r\n"
            "Korvan last login date (DDMMMYYYY)=05Sep2002\r\n"
            "Korvan last login time (HH:MM:SS)=20:29:53\r\n"
            "Korvan path=C:\\korvan\\korvan.EXE\r\n");
  STATUS::UnregisterApplication(env, "Korvan");
  EXPECT_EQ(StatusFile(),
            "Korvan last login date (DDMMMYYYY)=05Sep2002\r\n"
            "Korvan last login time (HH:MM:SS)=20:29:53\r\n"
            "Korvan path=C:\\korvan\\korvan.EXE\r\n"
            "Korvan running=No\r\n");
  EXPECT_EQ(STATUS::ApplicationRunDate(env, "Korvan"), "05Sep2002");
  EXPECT_EQ(STATUS::ApplicationRunTime(env, "Korvan"), "20:29:53");
  EXPECT_EQ(STATUS::ApplicationRunPath(env, "Korvan"), "C:\\korvan\\korvan.EXE");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                               "Registered application [Korvan] at [C:\\korvan\\korvan.EXE]",
                               "Unregistered application [Korvan]",
                               "Application [Korvan]'s run date determined to be [05Sep2002]",
                               "Application [Korvan]'s run time determined to be [20:29:53]",
                               "Application [Korvan]'s run path determined to be [C:\\korvan\\korvan.EXE]",
                           }));
}

TEST_F(Status, InformationAndLocalId) {
  LogFromHere();
  STATUS::RegisterInformation(env, "Korvan", "ID", "XEB Script Korvan v110");
  EXPECT_EQ(STATUS::RetrieveInformation(env, "Korvan", "ID"), "XEB Script Korvan v110");
  STATUS::RegisterInformation(env, "Korvan", "ID", "");
  EXPECT_EQ(STATUS::RetrieveInformation(env, "Korvan", "ID"), "");
  EXPECT_EQ(StatusFile(), "");
  Data::SetEntry(env, kStatus, "Local ID", "station 7");
  EXPECT_EQ(STATUS::RetrieveLocalID(env), "station 7");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                               "Registered additional information (ID) for [Korvan]: [XEB Script Korvan v110]",
                               "Retrieved additional information (ID) for [Korvan]: [XEB Script Korvan v110]",
                               "Registered additional information (ID) for [Korvan]: []",
                               "Retrieved additional information (ID) for [Korvan]: []",
                               "Retrieved local ID as [station 7]",
                           }));
}

TEST_F(Status, RunningAndInstalledTests) {
  LogFromHere();
  const struct {
    const char* value;
    bool running;
  } running[] = {{"Yes", true}, {"yes", true}, {"  YES  ", true}, {"Y", false},
                 {"True", false}, {"No", false}, {"", false},       {"YES!", false}};
  for (const auto& c : running) {
    Data::SetEntry(env, kStatus, "VELT running", c.value);
    EXPECT_EQ(STATUS::IsRunning(env, "VELT"), c.running) << "[" << c.value << "]";
  }
  const struct {
    const char* value;
    bool installed;
  } installed[] = {{"C:\\velt\\VELT.EXE", true}, {"x", true}, {"   ", false}, {"", false}};
  for (const auto& c : installed) {
    Data::SetEntry(env, kStatus, "VELT path", c.value);
    EXPECT_EQ(STATUS::IsInstalled(env, "VELT"), c.installed) << "[" << c.value << "]";
  }
  const auto messages = LogMessages();
  ASSERT_EQ(messages.size(), 12u);
  EXPECT_EQ(messages[0], "Determined if [VELT] is running as [True]");
  EXPECT_EQ(messages[3], "Determined if [VELT] is running as [False]");
  EXPECT_EQ(messages[8], "Determined if [VELT] is installed as [True]");
  EXPECT_EQ(messages[10], "Determined if [VELT] is installed as [False]");
}

TEST_F(Status, EnsureRunningWhenAlreadyRunningStartsNothing) {
  LogFromHere();
  const std::string marker = scratch_.Root() + "/started";
  Scratch::Write(scratch_.Root() + "/velt", "#!/bin/sh\ntouch " + marker + "\n");
  ::chmod((scratch_.Root() + "/velt").c_str(), 0755);
  Data::SetEntry(env, kStatus, "VELT path", platform::ProgramPath(scratch_.Root() + "/velt"));
  Data::SetEntry(env, kStatus, "VELT running", "Yes");
  STATUS::EnsureRunning(env, "VELT", 4);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                               "Supposed to make sure [VELT] is running...",
                               "Determined if [VELT] is installed as [True]",
                               "Determined if [VELT] is running as [True]",
                               " App now running!",
                           }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(Scratch::Exists(marker));
}

TEST_F(Status, EnsureRunningWithoutAPathEndsAtOnce) {
  Data::SetEntry(env, kStatus, "Ghost running", "No");
  Log::ResetStatusLog(env, false);
  STATUS::EnsureRunning(env, "Ghost", 4);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                               "Located STATUS databank in [C:\\temp\\STATUS]",
                               "",
                               "Supposed to make sure [Ghost] is running...",
                               "Determined if [Ghost] is installed as [False]",
                               " App not installed",
                           }));
}

// The program registers itself while the first poll runs: one "Determined if" for the
// wait. The poll sleeps between its looks and lasts until the clock has left the rounded
// start second by one second: the clock is read a few times, never without end.
TEST_F(Status, EnsureRunningPollsAboutOneSecondWithoutSpinning) {
  Data::SetEntry(env, kStatus, "VELT path", "C:\\nowhere\\VELT.EXE");
  LogFromHere();
  double seconds = 100.0;
  int readings = 0;
  bool registered = false;
  env.clock = [&] {
    if (!registered && LogMessages().back() == " App not yet running, waiting...") {
      RegisterBehindTheScenes();
      registered = true;
    }
    ++readings;
    const auto when = At(seconds);
    seconds += 0.125;
    return when;
  };
  STATUS::EnsureRunning(env, "VELT", 4);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                               "Supposed to make sure [VELT] is running...",
                               "Determined if [VELT] is installed as [True]",
                               "Determined if [VELT] is running as [False]",
                               " App found not to be running",
                               "Running application [VELT] (path is [C:\\nowhere\\VELT.EXE]) in state [4]",
                               "Determined if [VELT] is running as [False]",
                               " App not yet running, waiting...",
                               "Determined if [VELT] is running as [True]",
                               " App now running!",
                           }));
  EXPECT_TRUE(registered);
  EXPECT_LE(readings, 40);
}

// The window's form of the wait: a state that its timer moves on. A look before its time
// does nothing; each look that is due asks once; nothing blocks or handles events.
TEST_F(Status, RunningWaitIsMovedOnByItsCaller) {
  Data::SetEntry(env, kStatus, "VELT path", "C:\\nowhere\\VELT.EXE");
  LogFromHere();
  double seconds = 100.25;
  env.clock = [&seconds] { return At(seconds); };
  STATUS::RunningWait wait(env, "VELT", 4);
  wait.Begin();
  ASSERT_TRUE(wait.Waiting());
  const std::size_t begun = LogMessages().size();
  EXPECT_EQ(LogMessages().back(), " App not yet running, waiting...");
  EXPECT_EQ(wait.MillisecondsToLook(), 750) << "the poll runs from the rounded second 100";
  seconds = 100.9;
  EXPECT_FALSE(wait.Look());
  EXPECT_EQ(LogMessages().size(), begun) << "a look before its time asks nothing";
  seconds = 101.0;
  EXPECT_EQ(wait.MillisecondsToLook(), 0);
  EXPECT_FALSE(wait.Look());
  EXPECT_EQ(LogMessages().size(), begun + 1);
  EXPECT_EQ(LogMessages().back(), "Determined if [VELT] is running as [False]");
  EXPECT_EQ(wait.MillisecondsToLook(), 1000);
  RegisterBehindTheScenes();
  seconds = 101.5;
  EXPECT_FALSE(wait.Look());
  seconds = 102.0;
  EXPECT_TRUE(wait.Look());
  EXPECT_FALSE(wait.Waiting());
  const auto messages = LogMessages();
  ASSERT_EQ(messages.size(), begun + 3);
  EXPECT_EQ(messages[begun + 1], "Determined if [VELT] is running as [True]");
  EXPECT_EQ(messages.back(), " App now running!");
}

TEST_F(Status, PollOverMidnightEndsAtOnce) {
  Data::SetEntry(env, kStatus, "VELT path", "C:\\nowhere\\VELT.EXE");
  // The start second rounds to 86400; the next reading is just after midnight.
  int readings = 0;
  env.clock = [this, &readings] {
    if (readings == 1) RegisterBehindTheScenes();
    return At(readings++ == 0 ? 86399.625 : 0.25);
  };
  STATUS::EnsureRunning(env, "VELT", 4);
  EXPECT_EQ(readings, 2) << "the first look, due at once, found it running: no wait was measured";
}

// The registered path names one program: spaces and ";" are part of its name, and a
// missing file is not looked for through a shell.
TEST_F(Status, RunApplicationStartsTheOneProgramItNames) {
  const std::string folder = scratch_.Root() + "/apps";
  std::filesystem::create_directories(folder);
  const std::string marker = scratch_.Root() + "/started";
  const std::string pwned = scratch_.Root() + "/pwned";
  // Written under another name and renamed: the marker appears with its content.
  Scratch::Write(folder + "/my app; echo x",
                 "#!/bin/sh\necho \"$@\" > " + marker + ".new && mv " + marker + ".new " + marker + "\n");
  ::chmod((folder + "/my app; echo x").c_str(), 0755);

  Data::SetEntry(env, kStatus, "Odd path", platform::ProgramPath(folder) + "\\my app; echo x.EXE");
  EXPECT_TRUE(STATUS::TryRunApplication(env, "Odd", 4));
  for (int i = 0; i < 500 && !Scratch::Exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Scratch::Read(marker), "\n") << "started once, without arguments";
  EXPECT_FALSE(Scratch::Exists(pwned));

  // Nothing is started at all: the start reports that no program ran.
  Data::SetEntry(env, kStatus, "Bad path", "C:\\nowhere.EXE & touch " + pwned);
  const platform::Outcome bad = STATUS::TryRunApplication(env, "Bad", 4);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.reason, "no program file at C:\\nowhere.EXE & touch " + pwned);
}

// A program file that another user owns, or that others may write to, is not started:
// whoever could change it could run anything under this user's rights.
TEST_F(Status, RunApplicationRefusesFilesOthersCanChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string folder = scratch_.Root() + "/apps";
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    const char* reason;  // empty: started
  };
  // Group 65534 is the own group of user 65534; group 0 has no member but root, as a
  // user's private group has no member but its user.
  const Case cases[] = {
      {"theirs", 65534, 0, 0755, "owned by another user (uid 65534)"},
      {"shared", 0, 0, 0777, "writable by others"},
      {"group", 0, 65534, 0775, "writable by others (group 65534)"},
      {"private", 0, 0, 0775, ""},
      {"ours", 0, 0, 0755, ""},
  };
  Log::ResetStatusLog(env, true);
  for (const Case& c : cases) {
    const std::string file = folder + "/" + c.name;
    const std::string marker = scratch_.Root() + "/ran-" + c.name;
    Scratch::Write(file, "#!/bin/sh\ntouch " + marker + "\n");
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const std::string path = platform::ProgramPath(file) + ".EXE";
    Data::SetEntry(env, kStatus, std::string(c.name) + " path", path);
    const platform::Outcome outcome = STATUS::TryRunApplication(env, c.name, 4);
    if (*c.reason == '\0') {
      EXPECT_TRUE(outcome) << c.name << ": " << outcome.reason;
      for (int i = 0; i < 500 && !Scratch::Exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(Scratch::Exists(marker)) << c.name;
      continue;
    }
    const std::string refusal = "Refused to run [" + path + "]: " + c.reason;
    EXPECT_EQ(outcome.reason, refusal) << c.name;
    EXPECT_NE(Scratch::Read(scratch_.Home() + "/STATUS.log").find("| " + refusal + "\r\n"), std::string::npos) << c.name;
    // Refused before anything is started, so no marker can come later.
    EXPECT_FALSE(Scratch::Exists(marker)) << c.name;
  }
}

// A real second program: the stand-in, started from its registered path, registers
// itself two seconds later with its own program folder. A small launcher gives it the
// delay and tells the test its process id.
TEST_F(Status, EnsureRunningWaitsForARealProgramThatRegistersLater) {
  const std::string folder = scratch_.DriveC() + "/velt";
  std::filesystem::create_directories(folder);
  const std::string pidFile = scratch_.Root() + "/velt.pid";
  Scratch::Write(folder + "/VELT", "#!/bin/sh\necho $$ > " + pidFile + "\nKORVAN_HOME=" + folder +
                                       " exec " VELT_STANDIN_PATH " --start-delay 2\n");
  ::chmod((folder + "/VELT").c_str(), 0755);
  Data::SetEntry(env, kStatus, "VELT path", "C:\\velt\\VELT.EXE");
  Data::SetEntry(env, kStatus, "VELT running", "No");
  LogFromHere();
  env.clock = nullptr;
  // Stops the stand-in for good should the test end early.
  struct Leftover {
    std::string pidFile;
    ~Leftover() {
      const std::string pid = Scratch::Read(pidFile);
      if (!pid.empty() && IsAlive(std::stoi(pid))) ::kill(std::stoi(pid), SIGKILL);
    }
  } leftover{pidFile};

  const auto started = std::chrono::steady_clock::now();
  STATUS::EnsureRunning(env, "VELT", 4);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(waited, 1.5);

  const auto messages = LogMessages();
  ASSERT_GE(messages.size(), 9u);
  EXPECT_EQ(messages[4], "Running application [VELT] (path is [C:\\velt\\VELT.EXE]) in state [4]");
  EXPECT_EQ(messages[6], " App not yet running, waiting...");
  EXPECT_EQ(messages.back(), " App now running!");
  EXPECT_EQ(messages[messages.size() - 2], "Determined if [VELT] is running as [True]");
  EXPECT_GE(messages.size(), 10u) << "at least two polls for a two-second delay";
  EXPECT_EQ(Data::Query(env, kStatus, "VELT path"), "C:\\velt\\velt-standin.EXE");

  const pid_t pid = std::stoi(Scratch::Read(pidFile));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  for (int i = 0; i < 250 && IsAlive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(IsAlive(pid)) << "the stand-in ends on SIGTERM";
  EXPECT_FALSE(STATUS::IsRunning(env, "VELT"));
  EXPECT_EQ(Data::Query(env, kStatus, "VELT running"), "No");
}

// The wait for a program ends without " App now running!" when a stop request ends it,
// and does not begin when the program file is refused: the refusal is what the status
// line shows, since nothing would ever start that file.
TEST_F(Status, EnsureRunningSaysRunningOnlyWhenItRuns) {
  std::vector<std::string> companion;
  env.observer = [&companion](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::Companion) companion.push_back(text);
  };
  Data::SetEntry(env, kStatus, "VELT path", "C:\\nowhere\\VELT.EXE");
  LogFromHere();
  platform::RequestStop();
  const platform::Outcome stopped = STATUS::TryEnsureRunning(env, "VELT", 4);
  platform::ClearStopRequest();
  EXPECT_FALSE(stopped);
  EXPECT_EQ(stopped.reason, "stopped while waiting for VELT to run");
  std::vector<std::string> messages = LogMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), " App now running!"), 0);
  EXPECT_EQ(messages.back(), " Stopped waiting: the program was asked to end");

  if (::geteuid() == 0) {
    const std::string file = scratch_.Root() + "/velt";
    const std::string marker = scratch_.Root() + "/ran";
    Scratch::Write(file, "#!/bin/sh\ntouch " + marker + "\n");
    ASSERT_EQ(::chown(file.c_str(), 0, 65534), 0);  // the group of another user
    ASSERT_EQ(::chmod(file.c_str(), 0775), 0);
    Data::SetEntry(env, kStatus, "VELT path", platform::ProgramPath(file));
    const platform::Outcome refused = STATUS::TryEnsureRunning(env, "VELT", 4);
    EXPECT_FALSE(refused);
    const std::string reason = "Refused to run [" + platform::ProgramPath(file) + "]: writable by others (group 65534)";
    EXPECT_EQ(refused.reason, reason);
    ASSERT_FALSE(companion.empty());
    EXPECT_EQ(companion.back(), "VELT: " + reason);
    messages = LogMessages();
    EXPECT_EQ(messages.back(), "Running application [VELT] (path is [" + platform::ProgramPath(file) + "]) in state [4]");
    EXPECT_FALSE(Scratch::Exists(marker));
  }
  env.observer = nullptr;
}
