// The xeb tool as a shell sees it: usage, exit status, --help, --log and the results of
// the databank commands.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"

extern char** environ;

using testing_support::Scratch;

namespace {

struct Outcome {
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

// Runs xeb with the arguments; the outputs are small enough to be read one after the other.
Outcome Xeb(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{XEB_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  Outcome run;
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
  run.out = ReadAll(out[0]);
  run.err = ReadAll(err[0]);
  int status = 0;
  if (spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

class XebTool : public ::testing::Test {
 protected:
  std::string Home(const std::string& name) const { return scratch_.Home() + "/" + name; }
  Scratch scratch_;
};

TEST_F(XebTool, WrongCommandOrCountGivesOneUsageLine) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--log"}, {"nonsense"}, {"query", "db"}, {"set", "db", "k"}, {"count-lines", "a", "b"},
      {"simple-add-serial", "db", "B", "v", "five"}, {"query-line", "db", "x1"},
  };
  for (const auto& arguments : cases) {
    const Outcome run = Xeb(arguments);
    const std::string shown = arguments.empty() ? "(none)" : arguments[0];
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err.rfind("usage: xeb ", 0), 0u) << shown;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown;
  }
  EXPECT_EQ(Xeb({"query", "db"}).err, "usage: xeb query NAME KEY\n");
}

TEST_F(XebTool, HelpListsTheCommands) {
  const Outcome run = Xeb({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* command : {"query NAME KEY", "set NAME KEY VALUE", "remove NAME KEY", "next-serial NAME BASE",
                              "append-serial NAME BASE VALUE", "simple-add-serial NAME BASE VALUE NUMBER",
                              "find-serial NAME BASE VALUE", "find-serial-number NAME BASE VALUE",
                              "remove-serial-value NAME BASE VALUE", "remove-all-serials NAME BASE",
                              "find-entry NAME TEXT", "query-line NAME LINE", "count-lines NAME", "stamp NAME",
                              "delete NAME", "free-path FOLDER", "host-path PATH", "program-path HOSTPATH"}) {
    EXPECT_NE(run.out.find(std::string("  ") + command + "\n"), std::string::npos) << command;
  }
}

TEST_F(XebTool, LogOnlyWithTheLogSwitch) {
  EXPECT_EQ(Xeb({"set", "db", "k", "v"}).status, 0);
  EXPECT_FALSE(Scratch::Exists(Home("Database_IO.log")));
  EXPECT_EQ(Xeb({"--log", "query", "db", "k"}).out, "v\n");
  const std::string log = Scratch::Read(Home("Database_IO.log"));
  EXPECT_NE(log.find("| Innitialized databank access with tempdir [C:\\temp], runpath [C:\\korvan] and wait file []\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("| Database db serial 1 Query [k] ==>> [v]\r\n"), std::string::npos);
}

TEST_F(XebTool, ResultsOfTheDatabankCommands) {
  std::filesystem::create_directories(Home("numbered"));
  Scratch::Write(Home("numbered") + "/1", "");
  const struct {
    std::vector<std::string> arguments;
    const char* out;
  } steps[] = {
      {{"query", "db", "k"}, "\n"},  // a missing databank: exit 0, empty result
      {{"count-lines", "db"}, "0\n"},
      {{"set", "db", " Name ", " x "}, ""},
      {{"query", "db", "name"}, "x\n"},
      {{"append-serial", "db", "L", "a"}, ""},
      {{"append-serial", "db", "L", "b"}, ""},
      {{"next-serial", "db", "L"}, "3\n"},
      {{"find-serial", "db", "l", "B"}, "L2\n"},
      {{"find-serial-number", "db", "L", "b"}, "2\n"},
      {{"find-entry", "db", "x"}, "Name\n"},
      {{"query-line", "db", "2"}, "L1=a\n"},
      {{"query-line", "db", "9"}, "=\n"},
      {{"count-lines", "db"}, "3\n"},
      {{"remove-serial-value", "db", "L", "a"}, ""},
      {{"query", "db", "L1"}, "b\n"},
      {{"simple-add-serial", "db", "S", " v ", "5"}, ""},
      {{"query-line", "db", "3"}, "S5=v\n"},
      {{"remove-all-serials", "db", "s"}, ""},
      {{"count-lines", "db"}, "2\n"},
      {{"remove", "db", "name"}, ""},
      {{"query", "db", "name"}, "\n"},
      {{"stamp", "db"}, ""},
      {{"query", "db", "INTERNAL FLAG"}, "EXISTS!\n"},
      {{"delete", "db"}, ""},
      {{"count-lines", "db"}, "0\n"},
      {{"free-path", "C:\\korvan\\numbered"}, "C:\\korvan\\numbered\\2\n"},
  };
  for (const auto& step : steps) {
    const Outcome run = Xeb(step.arguments);
    EXPECT_EQ(run.status, 0) << step.arguments[0];
    EXPECT_EQ(run.out, step.out) << step.arguments[0] << " " << step.arguments[1];
    EXPECT_EQ(run.err, "") << step.arguments[0];
  }
  EXPECT_FALSE(Scratch::Exists(Home("db")));
}

TEST_F(XebTool, PathConversions) {
  EXPECT_EQ(Xeb({"host-path", "C:\\FileLoc"}).out, scratch_.DriveC() + "/FileLoc\n");
  EXPECT_EQ(Xeb({"host-path", "c:\\KORVAN\\x"}).out, scratch_.Home() + "/x\n");
  EXPECT_EQ(Xeb({"program-path", scratch_.Home()}).out, "C:\\korvan\n");
  EXPECT_EQ(Xeb({"program-path", "/usr"}).out, "Z:\\usr\n");
}

}  // namespace
