// The script runner: script-file format, queue handling, continuous mode and its pause.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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
    runner::ScriptTick(panel, queue);
    EXPECT_EQ(Written(), c.entries);
    EXPECT_TRUE(panel.rows.empty()) << "the handled row is removed";
    EXPECT_TRUE(panel.execute);
    runner::ScriptTick(panel, queue);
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
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(panel.rows.size(), 1u);
  EXPECT_EQ(panel.selected, -1);
  EXPECT_TRUE(Written().empty());
}

TEST_F(ScriptRunnerTest, OneScriptPerTickThenStandby) {
  Queue("one.xeb", "*one\r\n");
  Queue("two.xeb", "*two\r\n");
  panel.execute = true;
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"one"}));
  EXPECT_EQ(panel.rows.size(), 1u);
  EXPECT_EQ(panel.selected, -1);
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"one", "two"}));
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_TRUE(panel.execute);
  runner::ScriptTick(panel, queue);
  EXPECT_FALSE(panel.execute);
}

TEST_F(ScriptRunnerTest, RunStartsAtTheSelectedRow) {
  Queue("a.xeb", "*a\r\n");
  Queue("b.xeb", "*b\r\n");
  Queue("c.xeb", "*c\r\n");
  panel.selected = 1;
  panel.execute = true;
  for (int tick = 0; tick < 3; ++tick) runner::ScriptTick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"b", "a", "c"}));
}

TEST_F(ScriptRunnerTest, UnreadableScriptHoldsItsRow) {
  panel.rows = {ProgramPathOf("missing.xeb"), ProgramPathOf("later.xeb")};
  WriteFile("later.xeb", "*later\r\n");
  std::filesystem::create_directory(HostPathOf("folder.xeb"));
  panel.execute = true;
  for (int tick = 0; tick < 3; ++tick) {
    runner::ScriptTick(panel, queue);
    EXPECT_EQ(panel.rows.size(), 2u);
    EXPECT_EQ(panel.selected, 0);
    EXPECT_TRUE(panel.execute);
  }
  EXPECT_TRUE(Written().empty());

  // A folder cannot be read as a script either.
  panel.rows[0] = ProgramPathOf("folder.xeb");
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(panel.rows.size(), 2u);
  EXPECT_EQ(panel.selected, 0);

  // Once the file is there, the same row is handled.
  WriteFile("missing.xeb", "*found\r\n");
  panel.rows[0] = ProgramPathOf("missing.xeb");
  runner::ScriptTick(panel, queue);
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"found", "later"}));
}

// Only regular files of at most 64 MB are read as scripts: a FIFO (which would block the
// window until a writer came), a device without end, and a too large file hold their
// row at once, and the window is told why.
TEST_F(ScriptRunnerTest, ScriptsThatAreNoRegularFilesOrTooLargeHoldTheirRow) {
  ASSERT_EQ(::mkfifo(HostPathOf("pipe.xeb").c_str(), 0600), 0);
  {
    std::ofstream large(HostPathOf("large.xeb"));
  }
  std::filesystem::resize_file(HostPathOf("large.xeb"), 64LL * 1024 * 1024 + 1);
  std::vector<std::string> reports;
  platform::InstallActivityObserver([&](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::ScriptQueue) reports.push_back(text);
  });
  panel.execute = true;
  for (const std::string& script : {ProgramPathOf("pipe.xeb"), std::string("Z:\\dev\\zero"), ProgramPathOf("large.xeb")}) {
    panel.rows = {script};
    reports.clear();
    runner::ScriptTick(panel, queue);
    EXPECT_EQ(panel.rows.size(), 1u) << script;
    EXPECT_EQ(reports, std::vector<std::string>({"held: cannot read " + script}));
  }
  platform::InstallActivityObserver(nullptr);
  EXPECT_TRUE(Written().empty());
}

// Entries that cannot be written (no such folder, a PO input file that is a folder or
// a FIFO) hold the row as an unreadable script does; the next tick tries again.
TEST_F(ScriptRunnerTest, EntriesThatCannotBeWrittenHoldTheRow) {
  std::filesystem::create_directory(HostPathOf("folder.txt"));
  ASSERT_EQ(::mkfifo(HostPathOf("pipe.txt").c_str(), 0600), 0);
  std::vector<std::string> reports;
  platform::InstallActivityObserver([&](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::ScriptQueue) reports.push_back(text);
  });
  panel.execute = true;
  // The entry that fails is the first of two, or the script's last and only one.
  for (const char* script : {"*one\r\n*two\r\n", "only\r\n"}) {
    Queue("one.xeb", script);
    for (const std::string& input : {ProgramPathOf("missing\\PO_Input.txt"), ProgramPathOf("folder.txt"),
                                     ProgramPathOf("pipe.txt")}) {
      reports.clear();
      runner::ScriptTick(panel, input);
      EXPECT_EQ(panel.rows.size(), 1u) << script << input;
      EXPECT_TRUE(panel.execute) << input;
      EXPECT_EQ(reports, std::vector<std::string>({"held: cannot write the PO input file"})) << script << input;
    }
    panel.rows.clear();
  }
  platform::InstallActivityObserver(nullptr);
  Queue("one.xeb", "*one\r\n*two\r\n");
  runner::ScriptTick(panel, queue);
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_EQ(Written(), Bodies({"one", "two"}));
}

// A script that opens but fails when read (a link to /proc/self/mem, whose first page
// cannot be read) holds its row; nothing of it is written.
TEST_F(ScriptRunnerTest, ScriptThatFailsOnReadHoldsItsRow) {
  std::filesystem::create_symlink("/proc/self/mem", HostPathOf("mem.xeb"));
  panel.rows = {ProgramPathOf("mem.xeb")};
  panel.execute = true;
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(panel.rows.size(), 1u);
  EXPECT_TRUE(Written().empty());
}

TEST_F(ScriptRunnerTest, NoInputFileStillEmptiesTheQueue) {
  Queue("one.xeb", "*one\r\n");
  Queue("two.xeb", "*two\r\n");
  panel.execute = true;
  runner::ScriptTick(panel, "");
  runner::ScriptTick(panel, "");
  EXPECT_TRUE(panel.rows.empty());
  runner::ScriptTick(panel, "");
  EXPECT_FALSE(panel.execute);
}

TEST_F(ScriptRunnerTest, ContinuousModeCyclesWithAPause) {
  Queue("a.xeb", "*a\r\n");
  Queue("b.xeb", "*b\r\n");
  Queue("c.xeb", "*c\r\n");
  panel.keep = true;
  panel.execute = true;
  now = 1000.3;  // the pause counts from 1000
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(panel.selected, 1);
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(panel.selected, 2);
  EXPECT_EQ(passes, 0) << "no events are handled outside the pause";
  double before = now;
  runner::ScriptTick(panel, queue);
  EXPECT_GE(now - before, 9.5);
  EXPECT_LE(now - before, 10.5);
  EXPECT_GT(passes, 0);
  EXPECT_EQ(panel.selected, 0);
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(Written(), Bodies({"a", "b", "c", "a"}));
  EXPECT_EQ(panel.rows.size(), 3u) << "continuous mode removes no rows";
  EXPECT_EQ(panel.selected, 1);
}

TEST_F(ScriptRunnerTest, EmptyScriptsArePassedOverInContinuousMode) {
  Queue("empty.xeb", ";nothing\r\n");
  Queue("b.xeb", "*b\r\n");
  panel.keep = true;
  panel.execute = true;
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(panel.selected, 1);
  EXPECT_TRUE(Written().empty());
}

struct PauseCase {
  const char* waitText;
  double start;
  double shortest, longest;  // seconds the pause may take
  int checks;                // passes of event handling, 0 for any number
};

TEST_F(ScriptRunnerTest, PauseLengths) {
  const PauseCase cases[] = {
      {" 10", 1000.0, 10.0, 10.1, 0},
      {" 10", 1000.49, 9.51, 9.61, 0},
      {" 10", 1000.5, 9.5, 9.6, 0},    // 1000.5 rounds to the even 1000
      {" 10", 1001.5, 10.5, 10.6, 0},  // 1001.5 rounds to the even 1002
      {"2.5 s", 1000.0, 2.5, 2.6, 0},
      {"none", 1000.0, 0.001, 0.1, 2},  // w = 0: ends when the clock differs from t0
      {"none", 1000.3, 0.0, 0.0, 1},
      {"-5", 1000.0, 0.0, 0.0, 1},      // a negative pause ends at its first check
      {" 0", 86399.8, 0.0, 0.0, 1},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(std::string(c.waitText) + " from " + std::to_string(c.start));
    panel.rows.clear();
    Queue("a.xeb", "*a\r\n");
    panel.keep = true;
    panel.execute = true;
    panel.wait = c.waitText;
    now = c.start;
    passes = 0;
    runner::ScriptTick(panel, queue);
    EXPECT_GE(now - c.start, c.shortest - 1e-3);
    EXPECT_LE(now - c.start, c.longest + 1e-3);
    if (c.checks > 0) {
      EXPECT_EQ(passes, c.checks);
    }
    EXPECT_EQ(panel.selected, 0);
  }
}

TEST_F(ScriptRunnerTest, PauseEndsAtMidnight) {
  Queue("a.xeb", "*a\r\n");
  panel.keep = true;
  panel.execute = true;
  now = 86395.0;
  onEvents = [this] {
    if (now >= 86400.0) now -= 86400.0;
  };
  runner::ScriptTick(panel, queue);
  EXPECT_LT(now, 1.0) << "the clock went back to 0, far from t0";
}

TEST_F(ScriptRunnerTest, DuringThePause) {
  Queue("a.xeb", "*a\r\n");
  Queue("b.xeb", "*b\r\n");
  panel.keep = true;
  panel.execute = true;
  panel.selected = 1;

  // An edit of xWait counts at once; a tick due meanwhile is skipped.
  onEvents = [this] {
    panel.wait = " 1";
    runner::ScriptTick(panel, queue);
  };
  double before = now;
  runner::ScriptTick(panel, queue);
  EXPECT_LE(now - before, 1.6);
  EXPECT_EQ(Written(), Bodies({"b"}));
  EXPECT_EQ(panel.selected, 0);

  // A queue emptied during the pause: the first row cannot be selected, the tick ends,
  // and the next tick falls back to Standby.
  panel.selected = 1;
  onEvents = [this] {
    panel.rows.clear();
    panel.selected = -1;
  };
  runner::ScriptTick(panel, queue);
  EXPECT_EQ(panel.selected, -1);
  EXPECT_TRUE(panel.execute);
  onEvents = nullptr;
  runner::ScriptTick(panel, queue);
  EXPECT_FALSE(panel.execute);
}

}  // namespace
}  // namespace runner_test
