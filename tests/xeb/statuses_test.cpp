// xeb's exit status for every command under five conditions: it did what it was asked
// (0), its input is refused, a file or folder is missing, the disk is full (1 with a
// one-line reason), and a lock is held when SIGTERM comes (128 + 15, with the reason).
// Readers of a missing databank answer empty with 0, as the modules read it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lock_probe.h"
#include "scratch.h"

extern char** environ;

using testing_support::Scratch;

namespace {

constexpr int kStopped = 128 + SIGTERM;
constexpr int kNotApplicable = -1;

// What a wait for the lock looks like from outside, before the signal is sent.
enum class Held {
  None,       // the command takes no lock: it ends by itself
  Databank,   // the swap file of the databank is held
  Interface,  // the interface file's flock is held
  Waiting,    // ensure-running waits for a program that never registers
};

struct Row {
  std::vector<std::string> words;  // NAME, QUEUE and APP stand for the files of each condition
  std::vector<std::string> refused;
  int statuses[5];  // success, refused, missing, full disk, held lock + SIGTERM
  Held held;
};

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// The signal handlers are in place: a SIGTERM from now on is xeb's own to handle.
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  }
  return false;
}

class XebStatuses : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }

  // The files of one condition in the folder C:\<folder>.
  void Lay(const std::string& folder) {
    const std::string host = scratch_.DriveC() + "/" + folder;
    std::filesystem::create_directories(host);
    Scratch::Write(host + "/db", "k=v\r\nL1=a\r\nL2=b\r\n");
    Scratch::Write(host + "/queue", "--- Entry by DOD Default on 12-13-2026 10:00:00\r\none\r\n"
                                    "--- Entry by DOD Default on 12-13-2026 10:00:01\r\ntwo\r\n");
    Scratch::Write(host + "/STATUS", "Tool running=Yes\r\nApp path=" + program_ + "\r\nApp running=Yes\r\n"
                                     "Late path=" + program_ + "\r\nLate running=No\r\nShared path=" + shared_ + "\r\n");
  }

  // Sets the STATUS databank that the status commands find for this condition.
  void LocateStatusIn(const std::string& folder) {
    Scratch::Write(scratch_.DriveC() + "/FileLoc", "STATUS=C:\\" + folder + "\\STATUS\r\n");
  }

  static std::vector<std::string> Resolve(const std::vector<std::string>& words, const std::string& folder) {
    std::vector<std::string> resolved;
    for (const std::string& word : words) {
      if (word == "NAME") {
        resolved.push_back("C:\\" + folder + "\\db");
      } else if (word == "QUEUE") {
        resolved.push_back("C:\\" + folder + "\\queue");
      } else if (word == "LONG") {
        resolved.push_back(std::string(5000, 'x'));  // more than the room left in a file's last page
      } else {
        resolved.push_back(word);
      }
    }
    return resolved;
  }

  // Runs xeb; with held set, sends SIGTERM once xeb waits as held says.
  Ran Xeb(const std::vector<std::string>& arguments, Held held, const std::string& queueHost) {
    std::vector<std::string> words{XEB_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    Ran run;
    if (::pipe(out) != 0 || ::pipe(err) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) return run;
    if (held == Held::Interface) {
      EXPECT_TRUE(testing_support::WaitForLockWaiter(testing_support::InodeOf(queueHost)));
    } else if (held != Held::None) {
      while (!CatchesSigterm(child) && ::kill(child, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (held != Held::None) ::kill(child, SIGTERM);
    run.out = ReadAll(out[0]);
    run.err = ReadAll(err[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
  }

  void Check(const Row& row, int column, const std::vector<std::string>& words, const std::string& folder, Held held) {
    const int expected = row.statuses[column];
    if (expected == kNotApplicable) return;
    const Ran run = Xeb(words, held, scratch_.DriveC() + "/" + folder + "/queue");
    static const char* const kColumns[] = {"success", "refused", "missing", "full disk", "held + SIGTERM"};
    std::string shown = kColumns[column];
    for (const std::string& word : words) shown += " '" + word + "'";
    EXPECT_EQ(run.status, expected) << shown << "\n" << run.err;
    if (expected == 0) {
      EXPECT_EQ(run.err, "") << shown;
    } else {
      // One line, and a reason after "xeb: " that is not empty.
      EXPECT_EQ(run.err.rfind("xeb: ", 0), 0u) << shown << ": " << run.err;
      EXPECT_GT(run.err.size(), std::string("xeb: \n").size()) << shown;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << ": " << run.err;
      if (expected == kStopped) {
        EXPECT_NE(run.err.find("stopped by signal 15"), std::string::npos) << shown;
      }
      if (column == 3) {
        EXPECT_NE(run.err.find("no space left on device"), std::string::npos) << shown << run.err;
      }
    }
  }

  Scratch scratch_;
  std::string disk_ = scratch_.DriveC() + "/full";
  bool mounted_ = false;
  std::string program_;  // program paths of a program of our own and of one others may change
  std::string shared_;
};

}  // namespace

TEST_F(XebStatuses, EveryCommandUnderEveryCondition) {
  // A program of root's own that registers nothing.
  const std::string program = scratch_.Root() + "/app";
  Scratch::Write(program, "#!/bin/sh\nexit 0\n");
  ::chmod(program.c_str(), 0755);
  program_ = "Z:" + program;
  std::replace(program_.begin(), program_.end(), '/', '\\');
  const std::string shared = scratch_.Root() + "/shared";
  Scratch::Write(shared, "#!/bin/sh\nexit 0\n");
  ::chmod(shared.c_str(), 0777);
  shared_ = "Z:" + shared;
  std::replace(shared_.begin(), shared_.end(), '/', '\\');

  const int S = kStopped, X = kNotApplicable;
  // Columns: success, refused, missing, full disk, held lock + SIGTERM. The rows that
  // change a file come before those that would undo the state they need.
  const std::vector<Row> rows = {
      {{"set", "NAME", "k", "w"}, {"set", "NAME", "k=x", "w"}, {0, 1, 1, 1, S}, Held::Databank},
      {{"append-serial", "NAME", "L", "c"}, {"append-serial", "NAME", "L=", "c"}, {0, 1, 1, 1, S}, Held::Databank},
      {{"simple-add-serial", "NAME", "S", "v", "5"}, {"simple-add-serial", "NAME", "S=", "v", "5"}, {0, 1, 1, 1, S},
       Held::Databank},
      {{"remove-serial-value", "NAME", "L", "a"}, {}, {0, X, 0, 1, S}, Held::Databank},
      {{"remove", "NAME", "k"}, {"remove", "NAME", "a=b"}, {0, 1, 0, 1, S}, Held::Databank},
      {{"stamp", "NAME"}, {"stamp", "C:\\data"}, {0, 1, 1, 1, S}, Held::Databank},
      {{"remove-all-serials", "NAME", "L"}, {"remove-all-serials", "NAME", " "}, {0, 1, 0, 1, S}, Held::Databank},
      {{"query", "NAME", "k"}, {"query", "C:\\data", "k"}, {0, 1, 0, 0, 0}, Held::None},
      {{"count-lines", "NAME"}, {"count-lines", "Q:\\db"}, {0, 1, 0, 0, 0}, Held::None},
      {{"write-entry", "QUEUE", "LONG"}, {"write-entry", "QUEUE", " "}, {0, 1, 1, 1, S}, Held::Interface},
      {{"delete-top", "QUEUE"}, {"delete-top", "C:\\data"}, {0, 1, 0, 1, S}, Held::Interface},
      {{"register", "Tool"}, {"register", "Tool\nTool path=Z:\\x"}, {0, 1, 1, 1, S}, Held::Databank},
      {{"register-info", "Tool", "Author", "me"}, {"register-info", "Tool path=Z:\\bin\\sh", "x", "y"}, {0, 1, 1, 1, S},
       Held::Databank},
      {{"unregister", "Tool"}, {"unregister", "Tool=x"}, {0, 1, 1, 1, S}, Held::Databank},
      {{"run-app", "App"}, {"run-app", "Shared"}, {0, 1, 1, X, X}, Held::None},
      {{"ensure-running", "App"}, {"ensure-running", "Nobody"}, {0, 1, 1, X, X}, Held::None},
      {{"ensure-running", "Late"}, {}, {X, X, X, X, S}, Held::Waiting},
      {{"delete", "NAME"}, {"delete", "C:\\data"}, {0, 1, 0, 0, 0}, Held::None},
  };

  // Success and refused input, on files that are all there.
  Lay("data");
  LocateStatusIn("data");
  for (const Row& row : rows) Check(row, 0, Resolve(row.words, "data"), "data", Held::None);
  Lay("data");
  for (const Row& row : rows) {
    if (!row.refused.empty()) Check(row, 1, Resolve(row.refused, "data"), "data", Held::None);
  }

  // Missing: the folder of every file is not there (STATUS included).
  LocateStatusIn("nowhere");
  for (const Row& row : rows) Check(row, 2, Resolve(row.words, "nowhere"), "nowhere", Held::None);

  // Held: the databank's and STATUS's swap files held by this process, the interface
  // file's lock too.
  Lay("locked");
  LocateStatusIn("locked");
  const std::string temp = scratch_.Temp();
  std::vector<int> held;
  for (const std::string& swap : {temp + "/DSP.locked.db.TMP", temp + "/DSP.locked.STATUS.TMP"}) {
    Scratch::Write(swap, "");
    held.push_back(::open(swap.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
  }
  held.push_back(::open((scratch_.DriveC() + "/locked/queue").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
  for (const Row& row : rows) Check(row, 4, Resolve(row.words, "locked"), "locked", row.held);
  for (int fd : held) ::close(fd);
  for (const std::string& swap : {temp + "/DSP.locked.db.TMP", temp + "/DSP.locked.STATUS.TMP"}) {
    std::filesystem::remove(swap);
  }

  // Full disk: the files are there, and not a byte more fits.
  std::filesystem::create_directories(disk_);
  if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "needs root to mount a small disk";
  mounted_ = true;
  Lay("full");
  LocateStatusIn("full");
  {
    std::ofstream fill(disk_ + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
    }
  }
  for (const Row& row : rows) Check(row, 3, Resolve(row.words, "full"), "full", Held::None);
}
