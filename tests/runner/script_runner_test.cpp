// The script runner: script-file format, queue handling, continuous mode and its pause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "platform/activity.h"
#include "runner/script_runner.h"

namespace runner_test {
namespace {

using Bodies = std::vector<std::string>;

class ScriptRunnerTest : public ::testing::Test, public RunnerTest {
 protected:
  FakeScriptPanel panel;
  std::string queue = ProgramPathOf("PO_Input.txt");

  void Queue(const std::string& name, const std::string& content) {
    WriteFile(name, content);
    panel.rows.push_back(ProgramPathOf(name));
  }
  Bodies Written() const { return EntryBodies("PO_Input.txt"); }

  // Ticks every 100 ms, as `JustDoIt` does, while the cycle pause lasts, running `step`
  // before each; the clock goes back to 0 at midnight. The number of ticks it took.
  int TickThroughPause(const std::function<void()>& step = nullptr) {
    int ticks = 0;
    while (scriptRunner.Pausing() && ticks < 1000) {
      now += 0.1;
      if (now >= 86400.0) now -= 86400.0;
      if (step) step();
      scriptRunner.Tick(panel, queue);
      ++ticks;
    }
    return ticks;
  }
};

struct ScriptCase {
  const char* what;
  const char* content;
  Bodies entries;
};

TEST_F(ScriptRunnerTest, ScriptFilesBecomeEntries) {
  const ScriptCase cases[] = {
      {"the alphaone and beta script", ";notes\r\n*alpha\r\none\r\n*beta\r\n'old\r\n", {"alphaone", "beta"}},
      {"no entry-start line: one entry", "a\r\nb\r\n c\r\n", {"ab c"}},
      {"lines before the first entry-start line", "pre\r\n*one\r\n", {"pre", "one"}},
      {"empty script", "", {}},
      {"comments and empty lines only", ";x\r\n\r\n'y\r\n\r\n", {}},
      {"a comment marker after a space is text", " ;kept\r\n", {" ;kept"}},
      {"entry-start lines with nothing after them", "*\r\n*\r\n", {}},
      {"an entry of spaces is blank", "*   \r\n*x\r\n", {"x"}},
      {"the rest of an entry-start line is kept unchanged", "*  spaced  \r\n", {"  spaced  "}},
      {"empty lines inside an entry add nothing", "*a\r\n\r\nb\r\n", {"ab"}},
      {"last line without a line break", "*a\r\n*b", {"a", "b"}},
      {"lines ended by LF alone", "*a\nb\n*c\n", {"ab", "c"}},
      {"comment first characters only", "*x\r\n;y\r\n'z\r\n*;\r\n", {"x", ";"}},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(HostPathOf("PO_Input.txt"));
    Queue("case.xeb", c.content);
    panel.execute = true;
    scriptRunner.Tick(panel, queue);
    EXPECT_EQ(Written(), c.entries);
    EXPECT_TRUE(panel.rows.empty()) << "the handled row is removed";
    EXPECT_TRUE(panel.execute);
    scriptRunner.Tick(panel, queue);
    EXPECT_FALSE(panel.execute) << "the tick after the last script goes back to Standby";
  }
}

TEST_F(ScriptRunnerTest, StandbyRule) {
  panel.execute = true;
  runner::ExecuteClick(panel);
  EXPECT_FALSE(panel.execute) << "Execute with an empty queue falls back to Standby";

  panel.rows = {"C:\\a.xeb"};
  panel.execute = true;
  runner::ExecuteClick(panel);
  EXPECT_TRUE(panel.execute);

  panel.execute = false;
  runner::ExecuteClick(panel);
  EXPECT_FALSE(panel.execute) << "the rule does nothing while on Standby";
}

TEST_F(ScriptRunnerTest, NothingHappensOnStandby) {
  Queue("one.xeb", "*one\r\n");
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(panel.rows.size(), 1u);
  EXPECT_EQ(panel.selected, -1);
  EXPECT_TRUE(Written().empty());
}

TEST_F(ScriptRunnerTest, OneScriptPerTickThenStandby) {
  Queue("one.xeb", "*one\r\n");
  Queue("two.xeb", "*two\r\n");
  panel.execute = true;
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"one"}));
  EXPECT_EQ(panel.rows.size(), 1u);
  EXPECT_EQ(panel.selected, -1);
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"one", "two"}));
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_TRUE(panel.execute);
  scriptRunner.Tick(panel, queue);
  EXPECT_FALSE(panel.execute);
}

TEST_F(ScriptRunnerTest, RunStartsAtTheSelectedRow) {
  Queue("a.xeb", "*a\r\n");
  Queue("b.xeb", "*b\r\n");
  Queue("c.xeb", "*c\r\n");
  panel.selected = 1;
  panel.execute = true;
  for (int tick = 0; tick < 3; ++tick) scriptRunner.Tick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"b", "a", "c"}));
}

TEST_F(ScriptRunnerTest, UnreadableScriptHoldsItsRow) {
  panel.rows = {ProgramPathOf("missing.xeb"), ProgramPathOf("later.xeb")};
  WriteFile("later.xeb", "*later\r\n");
  std::filesystem::create_directory(HostPathOf("folder.xeb"));
  panel.execute = true;
  for (int tick = 0; tick < 3; ++tick) {
    scriptRunner.Tick(panel, queue);
    EXPECT_EQ(panel.rows.size(), 2u);
    EXPECT_EQ(panel.selected, 0);
    EXPECT_TRUE(panel.execute);
    EXPECT_FALSE(scriptRunner.WritingScript()) << "nothing of it is written: the row may go";
  }
  EXPECT_TRUE(Written().empty());

  // A folder cannot be read as a script either.
  panel.rows[0] = ProgramPathOf("folder.xeb");
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(panel.rows.size(), 2u);
  EXPECT_EQ(panel.selected, 0);

  // Once the file is there, the same row is handled.
  WriteFile("missing.xeb", "*found\r\n");
  panel.rows[0] = ProgramPathOf("missing.xeb");
  scriptRunner.Tick(panel, queue);
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"found", "later"}));
}

// Only regular files are read as scripts: a FIFO (which would block the window until a
// writer came) and a device without end hold their row at once, and the window is told
// why.
TEST_F(ScriptRunnerTest, ScriptsThatAreNoRegularFilesHoldTheirRow) {
  ASSERT_EQ(::mkfifo(HostPathOf("pipe.xeb").c_str(), 0600), 0);
  std::vector<std::string> reports;
  env.observer = [&](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::ScriptQueue) reports.push_back(text);
  };
  panel.execute = true;
  for (const std::string& script : {ProgramPathOf("pipe.xeb"), std::string("Z:\\dev\\zero")}) {
    panel.rows = {script};
    reports.clear();
    scriptRunner.Tick(panel, queue);
    EXPECT_EQ(panel.rows.size(), 1u) << script;
    EXPECT_EQ(reports, std::vector<std::string>({"held: cannot read " + script}));
  }
  env.observer = nullptr;
  EXPECT_TRUE(Written().empty());
}

// The PO input file's disk fills while a script's entries are written, and frees later:
// the held row goes on at the entry that failed, so every entry of the script is in the
// file exactly once, in order, however many ticks found the disk full.
TEST_F(ScriptRunnerTest, DiskThatFillsPartWayThenFreesGetsEveryEntryOnce) {
  const std::string disk = HostPathOf("disk");
  std::filesystem::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "needs root to mount a small disk";
  struct Unmount {
    std::string folder;
    ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
  } unmount{disk};
  // The disk full, then a few pages freed: room for some of the entries only.
  const std::string filler = disk + "/filler";
  {
    std::ofstream fill(filler, std::ios::binary);
    const std::string block(4096, 'f');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
    }
  }
  std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 3 * 4096);

  std::string script;
  Bodies all;
  for (int i = 1; i <= 300; ++i) {
    all.push_back("entry " + std::to_string(i) + " " + std::string(40, 'x'));
    script += "*" + all.back() + "\r\n";
  }
  Queue("big.xeb", script);
  const std::string input = ProgramPathOf("disk/PO_Input.txt");
  panel.execute = true;
  scriptRunner.Tick(panel, input);
  ASSERT_EQ(panel.rows.size(), 1u) << "the row is held";
  const std::size_t first = EntryBodies("disk/PO_Input.txt").size();
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, all.size());
  scriptRunner.Tick(panel, input);  // still full: nothing more, nothing again
  EXPECT_EQ(EntryBodies("disk/PO_Input.txt").size(), first);

  std::filesystem::remove(filler);
  scriptRunner.Tick(panel, input);
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_EQ(EntryBodies("disk/PO_Input.txt"), all);
}

// Entries that cannot be written (no such folder, a PO input file that is a folder or
// a FIFO) hold the row as an unreadable script does; the next tick tries again.
TEST_F(ScriptRunnerTest, EntriesThatCannotBeWrittenHoldTheRow) {
  std::filesystem::create_directory(HostPathOf("folder.txt"));
  ASSERT_EQ(::mkfifo(HostPathOf("pipe.txt").c_str(), 0600), 0);
  std::vector<std::string> reports;
  env.observer = [&](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::ScriptQueue) reports.push_back(text);
  };
  panel.execute = true;
  // The entry that fails is the first of two, or the script's last and only one.
  for (const char* script : {"*one\r\n*two\r\n", "only\r\n"}) {
    Queue("one.xeb", script);
    for (const std::string& input : {ProgramPathOf("missing\\PO_Input.txt"), ProgramPathOf("folder.txt"),
                                     ProgramPathOf("pipe.txt")}) {
      reports.clear();
      scriptRunner.Tick(panel, input);
      EXPECT_EQ(panel.rows.size(), 1u) << script << input;
      EXPECT_TRUE(panel.execute) << input;
      // The reason names the file and what the system said of it.
      ASSERT_EQ(reports.size(), 1u) << script << input;
      EXPECT_TRUE(reports[0].starts_with("held: cannot write the PO input file: " + input)) << reports[0];
      EXPECT_GT(reports[0].size(), ("held: cannot write the PO input file: " + input).size() + 1) << reports[0];
    }
    panel.rows.clear();
  }
  env.observer = nullptr;
  Queue("one.xeb", "*one\r\n*two\r\n");
  scriptRunner.Tick(panel, queue);
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_EQ(Written(), Bodies({"one", "two"}));
}

// Another process that takes the PO input file's lock as soon as the file holds
// something, and keeps it until told to let go (or, should the tick under test block on
// the lock, after a few seconds, so that the test fails instead of hanging).
class LockHolder {
 public:
  explicit LockHolder(const std::string& host) {
    if (::pipe(taken_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) {
      ::close(taken_[1]);
      ::close(release_[0]);
      return;
    }
    ::close(taken_[0]);
    ::close(release_[1]);
    int fd = -1;
    for (;;) {
      fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info;
      if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > 0) break;
      if (fd >= 0) ::close(fd);
      ::usleep(50);
    }
    ::flock(fd, LOCK_EX);
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(taken_[1], &byte, 1);
    struct pollfd released {release_[0], POLLIN, 0};
    ::poll(&released, 1, 5000);
    ::_exit(0);
  }
  ~LockHolder() { Release(); }
  // Blocks until the holder has the lock.
  bool WaitTaken() {
    char byte = 0;
    return ::read(taken_[0], &byte, 1) == 1;
  }
  void Release() {
    if (pid_ <= 0) return;
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int taken_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The tick never waits for the PO input file's lock: a script whose entries meet the
// lock of another program holds its row, the window is told of a lock wait, and a later
// tick goes on after the entries already written, so each entry is written once.
TEST_F(ScriptRunnerTest, ALockedInputFileHoldsTheRowWithoutWaiting) {
  std::string script;
  constexpr int kEntries = 20000;
  for (int entry = 1; entry <= kEntries; ++entry) script += "*e" + std::to_string(entry) + "\r\n";
  Queue("many.xeb", script);
  Queue("after.xeb", "*after\r\n");
  panel.execute = true;
  std::vector<std::string> lockWaits;
  env.observer = [&](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::LockWait) lockWaits.push_back(text);
  };
  LockHolder holder(HostPathOf("PO_Input.txt"));
  scriptRunner.Tick(panel, queue);
  ASSERT_TRUE(holder.WaitTaken());
  ASSERT_EQ(lockWaits.size(), 1u) << "the other program took the lock while the script was written";
  EXPECT_EQ(lockWaits[0], "waiting for " + queue + ", locked by another program for 0 s");
  EXPECT_EQ(panel.rows.size(), 2u);
  EXPECT_EQ(panel.selected, 0);
  const std::size_t before = Written().size();
  EXPECT_GT(before, 0u);
  EXPECT_LT(before, static_cast<std::size_t>(kEntries));
  // A row added meanwhile (by an objective's LOAD SCRIPT, say) changes nothing for it.
  Queue("added.xeb", "*added\r\n");
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(Written().size(), before) << "still locked: nothing written, the row held";
  EXPECT_EQ(panel.rows.size(), 3u);

  holder.Release();
  for (int tick = 0; tick < 3; ++tick) scriptRunner.Tick(panel, queue);
  env.observer = nullptr;
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_EQ(lockWaits.back(), "") << "the lock wait is over";
  const Bodies bodies = Written();
  ASSERT_EQ(bodies.size(), static_cast<std::size_t>(kEntries) + 2);
  for (int entry = 1; entry <= kEntries; ++entry) {
    ASSERT_EQ(bodies[entry - 1], "e" + std::to_string(entry)) << "each entry once, in order";
  }
  EXPECT_EQ(bodies[kEntries], "after");
  EXPECT_EQ(bodies[kEntries + 1], "added");
}

// A script replaced at its path while its row is held is another script: its entries
// are written from the first, none passed over as written by the held try.
TEST_F(ScriptRunnerTest, AHeldScriptReplacedAtItsPathIsWrittenWhole) {
  std::string script;
  constexpr int kEntries = 20000;
  for (int entry = 1; entry <= kEntries; ++entry) script += "*old" + std::to_string(entry) + "\r\n";
  Queue("held.xeb", script);
  panel.execute = true;
  LockHolder holder(HostPathOf("PO_Input.txt"));
  scriptRunner.Tick(panel, queue);
  ASSERT_TRUE(holder.WaitTaken());
  const std::size_t before = Written().size();
  ASSERT_GT(before, 0u) << "the other program took the lock before the first entry";
  ASSERT_LT(before, static_cast<std::size_t>(kEntries)) << "the other program took the lock after the last entry";
  ASSERT_EQ(panel.rows.size(), 1u) << "the row is held";

  WriteFile("held.xeb.new", "*new1\r\n*new2\r\n");
  std::filesystem::rename(HostPathOf("held.xeb.new"), HostPathOf("held.xeb"));
  holder.Release();
  scriptRunner.Tick(panel, queue);
  EXPECT_TRUE(panel.rows.empty());
  const Bodies bodies = Written();
  ASSERT_EQ(bodies.size(), before + 2);
  EXPECT_EQ(bodies[before], "new1");
  EXPECT_EQ(bodies[before + 1], "new2");
}

// A script that opens but fails when read (a link to /proc/self/mem, whose first page
// cannot be read) holds its row; nothing of it is written.
// A queue emptied under a script held by the lock: the lock wait is over for the window.
TEST_F(ScriptRunnerTest, AnEmptiedQueueEndsTheLockWait) {
  WriteFile("PO_Input.txt", "--- earlier entry\r\n");
  Queue("one.xeb", "*one\r\n");
  panel.execute = true;
  std::vector<std::string> lockWaits;
  env.observer = [&](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::LockWait) lockWaits.push_back(text);
  };
  LockHolder holder(HostPathOf("PO_Input.txt"));
  ASSERT_TRUE(holder.WaitTaken());
  scriptRunner.Tick(panel, queue);
  ASSERT_EQ(lockWaits, std::vector<std::string>{"waiting for " + queue + ", locked by another program for 0 s"});
  panel.rows.clear();
  panel.selected = -1;
  scriptRunner.Tick(panel, queue);
  env.observer = nullptr;
  EXPECT_EQ(lockWaits.back(), "");
}

// A script held by the lock is being written until it is done, Standby gives it up, or
// its queue is emptied.
TEST_F(ScriptRunnerTest, AHeldScriptIsBeingWrittenUntilItEnds) {
  const std::vector<std::pair<const char*, std::function<void(LockHolder&)>>> endings = {
      {"done", [](LockHolder& holder) { holder.Release(); }},
      {"Standby", [this](LockHolder&) { panel.execute = false; }},
      {"emptied", [this](LockHolder&) { panel.rows.clear(); panel.selected = -1; }},
  };
  for (const auto& [ending, end] : endings) {
    SCOPED_TRACE(ending);
    WriteFile("PO_Input.txt", "--- earlier entry\r\n");
    Queue("one.xeb", "*one\r\n");
    panel.execute = true;
    EXPECT_FALSE(scriptRunner.WritingScript());
    LockHolder holder(HostPathOf("PO_Input.txt"));
    ASSERT_TRUE(holder.WaitTaken());
    scriptRunner.Tick(panel, queue);
    scriptRunner.Tick(panel, queue);
    EXPECT_TRUE(scriptRunner.WritingScript());
    end(holder);
    scriptRunner.Tick(panel, queue);
    EXPECT_FALSE(scriptRunner.WritingScript());
    panel.rows.clear();
    panel.selected = -1;
  }
}

TEST_F(ScriptRunnerTest, ScriptThatFailsOnReadHoldsItsRow) {
  std::filesystem::create_symlink("/proc/self/mem", HostPathOf("mem.xeb"));
  panel.rows = {ProgramPathOf("mem.xeb")};
  panel.execute = true;
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(panel.rows.size(), 1u);
  EXPECT_TRUE(Written().empty());
}

TEST_F(ScriptRunnerTest, NoInputFileStillEmptiesTheQueue) {
  Queue("one.xeb", "*one\r\n");
  Queue("two.xeb", "*two\r\n");
  panel.execute = true;
  scriptRunner.Tick(panel, "");
  scriptRunner.Tick(panel, "");
  EXPECT_TRUE(panel.rows.empty());
  scriptRunner.Tick(panel, "");
  EXPECT_FALSE(panel.execute);
}

TEST_F(ScriptRunnerTest, ContinuousModeCyclesWithAPause) {
  Queue("a.xeb", "*a\r\n");
  Queue("b.xeb", "*b\r\n");
  Queue("c.xeb", "*c\r\n");
  panel.keep = true;
  panel.execute = true;
  now = 1000.3;  // the pause counts from 1000
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(panel.selected, 1);
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(panel.selected, 2);
  EXPECT_FALSE(scriptRunner.Pausing());
  const double before = now;
  scriptRunner.Tick(panel, queue);
  EXPECT_TRUE(scriptRunner.Pausing()) << "the tick of the last row begins the pause and returns";
  TickThroughPause([this] { EXPECT_EQ(Written(), Bodies({"a", "b", "c"})) << "nothing is written during the pause"; });
  EXPECT_GE(now - before, 9.5);
  EXPECT_LE(now - before, 10.5);
  EXPECT_EQ(panel.selected, 0);
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"a", "b", "c", "a"}));
  EXPECT_EQ(panel.rows.size(), 3u) << "continuous mode removes no rows";
  EXPECT_EQ(panel.selected, 1);
}

TEST_F(ScriptRunnerTest, EmptyScriptsArePassedOverInContinuousMode) {
  Queue("empty.xeb", ";nothing\r\n");
  Queue("b.xeb", "*b\r\n");
  panel.keep = true;
  panel.execute = true;
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(panel.selected, 1);
  EXPECT_TRUE(Written().empty());
}

struct PauseCase {
  const char* waitText;
  double start;
  double shortest, longest;  // seconds the pause may take, checked every 0.1 s
};

TEST_F(ScriptRunnerTest, PauseLengths) {
  const PauseCase cases[] = {
      {" 10", 1000.0, 10.0, 10.1},
      {" 10", 1000.49, 9.51, 9.61},
      {" 10", 1000.5, 9.5, 9.6},    // 1000.5 rounds to the even 1000
      {" 10", 1001.5, 10.5, 10.6},  // 1001.5 rounds to the even 1002
      {"2.5 s", 1000.0, 2.5, 2.6},
      {"none", 1000.0, 0.1, 0.1},   // w = 0: ends when the clock differs from t0
      {"none", 1000.3, 0.1, 0.1},
      {"-5", 1000.0, 0.1, 0.1},     // a negative pause ends at its first check
      {" 0", 86399.8, 0.1, 0.1},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(std::string(c.waitText) + " from " + std::to_string(c.start));
    panel.rows.clear();
    Queue("a.xeb", "*a\r\n");
    panel.keep = true;
    panel.execute = true;
    panel.wait = c.waitText;
    now = c.start;
    scriptRunner.Tick(panel, queue);
    TickThroughPause();
    EXPECT_GE(now - c.start, c.shortest - 1e-3);
    EXPECT_LE(now - c.start, c.longest + 1e-3);
    EXPECT_EQ(panel.selected, 0);
  }
}

TEST_F(ScriptRunnerTest, PauseEndsAtMidnight) {
  Queue("a.xeb", "*a\r\n");
  panel.keep = true;
  panel.execute = true;
  now = 86395.0;
  scriptRunner.Tick(panel, queue);
  TickThroughPause();
  EXPECT_LT(now, 1.0) << "the clock went back to 0, far from t0";
}

TEST_F(ScriptRunnerTest, DuringThePause) {
  Queue("a.xeb", "*a\r\n");
  Queue("b.xeb", "*b\r\n");
  panel.keep = true;
  panel.execute = true;
  panel.selected = 1;

  // An edit of xWait counts at once.
  const double before = now;
  scriptRunner.Tick(panel, queue);
  TickThroughPause([this] { panel.wait = " 1"; });
  EXPECT_LE(now - before, 1.6);
  EXPECT_EQ(Written(), Bodies({"b"}));
  EXPECT_EQ(panel.selected, 0);

  // Standby pressed during the pause: the pause still ends with the first row selected,
  // and nothing more is written.
  panel.selected = 1;
  scriptRunner.Tick(panel, queue);
  TickThroughPause([this] { panel.execute = false; });
  EXPECT_EQ(panel.selected, 0);
  scriptRunner.Tick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"b", "b"}));
  panel.execute = true;

  // A queue emptied during the pause: the first row cannot be selected, the tick ends,
  // and the next tick falls back to Standby.
  panel.selected = 1;
  scriptRunner.Tick(panel, queue);
  TickThroughPause([this] {
    panel.rows.clear();
    panel.selected = -1;
  });
  EXPECT_EQ(panel.selected, -1);
  EXPECT_TRUE(panel.execute);
  scriptRunner.Tick(panel, queue);
  EXPECT_FALSE(panel.execute);
}

}  // namespace
}  // namespace runner_test
