// The xeb tool as a shell sees it: usage, exit status, --help, --log and the results of
// the databank commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

using Outcome = testing_support::Result;

// Runs xeb with the arguments.
Outcome Xeb(const std::vector<std::string>& arguments) { return testing_support::Run(XEB_PATH, arguments); }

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
    EXPECT_EQ(run.output, "") << shown;
    EXPECT_EQ(run.error.rfind("usage: xeb ", 0), 0u) << shown;
    EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << shown;
  }
  EXPECT_EQ(Xeb({"query", "db"}).error, "usage: xeb query NAME KEY\n");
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
    EXPECT_NE(run.output.find(std::string("  ") + command + "\n"), std::string::npos) << command;
  }
}

TEST_F(XebTool, LogOnlyWithTheLogSwitch) {
  EXPECT_EQ(Xeb({"set", "db", "k", "v"}).status, 0);
  EXPECT_FALSE(Scratch::Exists(Home("Database_IO.log")));
  EXPECT_EQ(Xeb({"--log", "query", "db", "k"}).output, "v\n");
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
    EXPECT_EQ(run.output, step.out) << step.arguments[0] << " " << step.arguments[1];
    EXPECT_EQ(run.error, "") << step.arguments[0];
  }
  EXPECT_FALSE(Scratch::Exists(Home("db")));
}

TEST_F(XebTool, PathConversions) {
  EXPECT_EQ(Xeb({"host-path", "C:\\FileLoc"}).output, scratch_.DriveC() + "/FileLoc\n");
  EXPECT_EQ(Xeb({"host-path", "c:\\KORVAN\\x"}).output, scratch_.Home() + "/x\n");
  EXPECT_EQ(Xeb({"program-path", scratch_.Home()}).output, "C:\\korvan\n");
  EXPECT_EQ(Xeb({"program-path", "/usr"}).output, "Z:\\usr\n");
}

// Many commands in one start: each command's output, then 0x1E and its exit status;
// bytes a word cannot hold as they are come as %XX.
TEST_F(XebTool, BatchRunsCommandsFromStandardInput) {
  const Outcome run = testing_support::Run(
      XEB_PATH, {"batch"}, "set\tdb\tk\tv%0Aw\nset\tdb\tk\ta%25b\nquery\tdb\tk\nbogus\nquery\tdb\n%zz\n");
  EXPECT_EQ(run.output, "\x1e" "1\n" "\x1e" "0\n" "a%b\n\x1e" "0\n" "\x1e" "2\n" "\x1e" "2\n" "\x1e" "2\n");
  EXPECT_EQ(Scratch::Read(Home("db")), "k=a%b\r\n");
}

// The batch exits with the status of its last command, so that a script that ends on a
// failed command sees the failure.
TEST_F(XebTool, BatchExitsWithItsLastCommandsStatus) {
  const struct {
    const char* input;
    int status;
  } cases[] = {
      {"set\tdb\tk\tv\nset\tdb\tk\tv%0Aw\n", 1},  // a value refused last
      {"set\tdb\tk\tv\nbogus\n", 2},               // an unknown command last
      {"set\tdb\tk\tv\nquery\tdb\n", 2},           // a usage error last
      {"set\tdb\tk\tv\n%zz\n", 2},                 // a line that cannot be split last
      {"bogus\nset\tdb\tk\tv\n", 0},               // a failure followed by a success
      {"set\tdb\tk\tv\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(testing_support::Run(XEB_PATH, {"batch"}, c.input).status, c.status) << c.input;
}

}  // namespace
