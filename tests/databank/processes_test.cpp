// Several real xeb processes on one databank at once.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "databank_fixture.h"

extern char** environ;

using databank_testing::DatabankTest;

namespace {

class Processes : public DatabankTest {};

pid_t StartShell(const std::string& script) {
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  return child;
}

bool Succeeded(pid_t child) {
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Splits a databank into its lines.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < content.size()) {
    std::size_t end = content.find("\r\n", from);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

TEST_F(Processes, EightWritersLoseNothing) {
  constexpr int kWriters = 8;
  constexpr int kKeys = 200;
  // A few entries to start with, so that every rewrite has something to copy.
  Write("shared", "first=1\r\nsecond=2\r\n");
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const std::string script = "i=0; while [ $i -lt " + std::to_string(kKeys) + " ]; do \"" XEB_PATH "\" set 'C:\\korvan\\shared' w" +
                               std::to_string(w) + "k$i v$i || exit 1; i=$((i+1)); done";
    writers.push_back(StartShell(script));
  }
  for (pid_t writer : writers) EXPECT_TRUE(Succeeded(writer));

  std::map<std::string, int> seen;
  for (const auto& line : Lines(Read("shared"))) ++seen[line];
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
  std::vector<pid_t> children;
  for (int w = 0; w < 4; ++w) {
    children.push_back(StartShell("i=0; while [ $i -lt 40 ]; do \"" XEB_PATH "\" set shared k$((i % 5)) w" +
                                  std::to_string(w) + " || exit 1; \"" XEB_PATH "\" append-serial shared L x || exit 1;"
                                  " i=$((i+1)); done"));
  }
  children.push_back(StartShell("i=0; while [ $i -lt 60 ]; do v=$(\"" XEB_PATH "\" query shared keep);"
                                " [ \"$v\" = yes ] || [ -z \"$v\" ] || exit 1; i=$((i+1)); done"));
  for (pid_t child : children) EXPECT_TRUE(Succeeded(child));
  std::map<std::string, int> keys;
  for (const auto& line : Lines(Read("shared"))) ++keys[line.substr(0, line.find('='))];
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
  const pid_t writer = StartShell("\"" XEB_PATH "\" set db b 2");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer should still wait";
  std::string output;
  EXPECT_EQ(databank_testing::RunProgram({XEB_PATH, "query", "db", "a"}, &output), 0);
  EXPECT_EQ(output, "1\n");
  EXPECT_EQ(Read("db"), "a=1\r\n");
  std::filesystem::remove(swap);
  EXPECT_TRUE(Succeeded(writer));
  EXPECT_EQ(Read("db"), "a=1\r\nb=2\r\n");
}

}  // namespace
