// Several real xeb processes on one databank at once.

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "databank/data.h"
#include "databank_fixture.h"
#include "lines.h"
#include "process.h"

using databank_testing::DatabankTest;

namespace {

class Processes : public DatabankTest {};

bool Succeeded(pid_t child) { return child > 0 && testing_support::Wait(child) == 0; }

TEST_F(Processes, EightWritersLoseNothing) {
  constexpr int kWriters = 8;
  constexpr int kKeys = 200;
  // A few entries to start with, so that every rewrite has something to copy.
  Write("shared", "first=1\r\nsecond=2\r\n");
  std::vector<std::unique_ptr<testing_support::Writer>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(testing_support::ShellWriter(
        "w" + std::to_string(w), "i=0; while [ $i -lt " + std::to_string(kKeys) + " ]; do \"" XEB_PATH
                                     "\" set 'C:\\korvan\\shared' w" + std::to_string(w) + "k$i v$i" +
                                     testing_support::kStepFailed + "; i=$((i+1)); done"));
  }
  for (auto& writer : writers) EXPECT_EQ(writer->Finish(), "");

  std::map<std::string, int> seen;
  for (const auto& line : testing_support::CrLfLines(Read("shared"))) ++seen[line];
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kKeys + 2));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kKeys; ++i) {
      // Built by appending: GCC 12 warns wrongly about "literal" + std::to_string(...).
      std::string line = "w";
      line.append(std::to_string(w)).append("k").append(std::to_string(i)).append("=v").append(std::to_string(i));
      EXPECT_EQ(seen[line], 1) << line;
    }
  }
  EXPECT_EQ(seen["first=1"], 1);
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
}

// Writers that replace the same keys and remove others, against readers: every key
// ends with one entry, and readers never see a key that a writer did not put.
TEST_F(Processes, WritersOnTheSameKeysAndReaders) {
  Write("shared", "keep=yes\r\n");
  std::vector<std::unique_ptr<testing_support::Writer>> children;
  for (int w = 0; w < 4; ++w) {
    children.push_back(testing_support::ShellWriter(
        "w" + std::to_string(w), "i=0; while [ $i -lt 40 ]; do \"" XEB_PATH "\" set shared k$((i % 5)) w" +
                                     std::to_string(w) + testing_support::kStepFailed + "; \"" XEB_PATH
                                     "\" append-serial shared L x" + testing_support::kStepFailed + "; i=$((i+1)); done"));
  }
  children.push_back(testing_support::ShellWriter(
      "reader", "i=0; while [ $i -lt 60 ]; do v=$(\"" XEB_PATH "\" query shared keep);"
                " [ \"$v\" = yes ] || [ -z \"$v\" ] || { echo \"query $i: keep=[$v]\" >&2; exit 1; }; i=$((i+1)); done"));
  for (auto& child : children) EXPECT_EQ(child->Finish(), "");
  std::map<std::string, int> keys;
  for (const auto& line : testing_support::CrLfLines(Read("shared"))) ++keys[line.substr(0, line.find('='))];
  EXPECT_EQ(keys["keep"], 1);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(keys[std::string("k").append(std::to_string(k))], 1) << k;
  // Two append-serials may pick the same number; the later one then replaces the
  // earlier, as SetEntry replaces every entry of its key. No key stands twice.
  int serials = 0;
  for (const auto& [key, count] : keys) {
    if (key.size() > 1 && key[0] == 'L') {
      EXPECT_EQ(count, 1) << key;
      ++serials;
    }
  }
  EXPECT_GT(serials, 0);
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
}

// Another program holds the lock: an xeb set waits, a query answers meanwhile, and the
// set finishes once the swap file is deleted.
TEST_F(Processes, SetWaitsForTheSwapFile) {
  Write("db", "a=1\r\n");
  const std::string swap = scratch_.Temp() + "/DSP.korvan.db.TMP";
  testing_support::Scratch::Write(swap, "a=1\r\n");
  const pid_t writer = testing_support::Start(XEB_PATH, {"set", "db", "b", "2"});
  // The writer has seen the swap file once it is waiting for it: by then it has taken
  // every step up to the lock, and a writer that ignored the lock would have finished.
  int status = -1;
  ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::SleepsInAWait(writer) || testing_support::HasEnded(writer, status); }));
  EXPECT_TRUE(testing_support::SleepsInAWait(writer)) << "the writer should still wait, not end with " << status;
  const testing_support::Result query = testing_support::Run(XEB_PATH, {"query", "db", "a"});
  EXPECT_EQ(query.status, 0);
  EXPECT_EQ(query.output, "1\n");
  EXPECT_EQ(Read("db"), "a=1\r\n");
  std::filesystem::remove(swap);
  EXPECT_TRUE(Succeeded(writer));
  EXPECT_EQ(Read("db"), "a=1\r\nb=2\r\n");
}

// The swap file at the path is held by a live program (its flock cannot be had).
bool HeldSwap(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

std::uintmax_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A writer that loses its swap path to a peer while it holds the lock (here: stopped
// inside its rewrite while the swap path is given to a peer's file) neither commits over
// the peer's lock nor deletes the peer's swap file when it lets go: it waits for the
// peer, then makes its change.
TEST_F(Processes, AWriterThatLostItsSwapLeavesThePeersSwapAlone) {
  std::string big;
  for (int i = 0; i < 400000; ++i) big += "entry" + std::to_string(i) + "=some value of forty bytes or so........\r\n";
  Write("db", big);
  const std::string swap = scratch_.Temp() + "/DSP.korvan.db.TMP";
  ::setenv("KORVAN_STALE_SECONDS", "600", 1);  // the peer's swap never counts as left behind here

  // Stop the writer while it holds the lock with the databank not yet replaced.
  pid_t writer = -1;
  int caught = -1;
  for (int attempt = 0; attempt < 20 && writer < 0; ++attempt) {
    const std::uintmax_t before = InodeOf(Host("db"));
    const pid_t started = testing_support::Start(XEB_PATH, {"set", "db", "added", std::to_string(attempt)});
    int status = -1;
    while (!testing_support::HasEnded(started, status) && !std::filesystem::exists(swap)) {
    }
    ::kill(started, SIGSTOP);
    if (HeldSwap(swap) && InodeOf(Host("db")) == before) {
      writer = started;
      caught = attempt;
      break;
    }
    ::kill(started, SIGCONT);
    testing_support::Wait(started);
  }
  ::unsetenv("KORVAN_STALE_SECONDS");
  ASSERT_GT(writer, 0) << "the writer was never caught inside its rewrite";
  const std::string before = Read("db");

  // A peer's swap file takes the swap path.
  std::filesystem::rename(swap, scratch_.Temp() + "/ours-aside");
  testing_support::Scratch::Write(swap, "the peer's swap\r\n");
  ::kill(writer, SIGCONT);

  int status = -1;
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] { return testing_support::SleepsInAWait(writer) || testing_support::HasEnded(writer, status); }, 60));
  EXPECT_EQ(status, -1) << "the writer ended while a peer held the lock";
  EXPECT_EQ(testing_support::Scratch::Read(swap), "the peer's swap\r\n") << "the peer's swap file was touched";
  EXPECT_TRUE(Read("db") == before) << "the writer committed while a peer held the lock";

  // The peer lets go: the writer makes its change.
  std::filesystem::remove(swap);
  if (status == -1) status = testing_support::Finish(writer, 120);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Data::Query(env, "db", "added"), std::to_string(caught));
  EXPECT_FALSE(std::filesystem::exists(swap));
}

// The new databank cannot be renamed into place (the rename is refused, injected by
// strace): the set is reported as failed, and the databank, its folder and the temp
// folder are as they were.
TEST_F(Processes, ACommitThatFailsIsReportedAndChangesNothing) {
  if (testing_support::Run("/usr/bin/strace", {"-V"}).status != 0) GTEST_SKIP() << "needs strace";
  Write("db", "a=1\r\n");
  ASSERT_EQ(testing_support::Run(XEB_PATH, {"query", "db", "a"}).output, "1\n");  // the drives are made
  const testing_support::Result set = testing_support::Run(
      "/usr/bin/strace", {"-f", "-o", "/dev/null", "-e", "inject=rename,renameat,renameat2:error=EIO", XEB_PATH, "set",
                          "db", "k", "v"});
  EXPECT_EQ(set.status, 1);
  EXPECT_NE(set.error.find("input/output error"), std::string::npos) << set.error;
  EXPECT_EQ(Read("db"), "a=1\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.Home()), {}), 1) << "a new file was left";
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
}

}  // namespace
