// The xeb tool as a shell sees it: usage, exit status, --help, --log and the results of
// the databank commands.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  for (const char* command : {"query NAME KEY", "set NAME KEY VALUE|-", "remove NAME KEY", "next-serial NAME BASE",
                              "append-serial NAME BASE VALUE", "simple-add-serial NAME BASE VALUE NUMBER",
                              "find-serial NAME BASE VALUE", "find-serial-number NAME BASE VALUE",
                              "remove-serial-value NAME BASE VALUE", "remove-all-serials NAME BASE",
                              "find-entry NAME TEXT", "query-line NAME LINE", "count-lines NAME", "stamp NAME",
                              "delete NAME", "free-path FOLDER", "host-path PATH", "program-path HOSTPATH",
                              "recover-entries PATH [--requeue-missing|--keep-file]"}) {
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
  // A name without a drive lies where set puts it, whatever the current folder.
  EXPECT_EQ(Xeb({"host-path", "db"}).output, scratch_.Home() + "/db\n");
  EXPECT_EQ(Xeb({"set", "placed", "k", "v"}).status, 0);
  const std::string placed = Xeb({"host-path", "placed"}).output;
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(Scratch::Read(placed.substr(0, placed.size() - 1)), "k=v\r\n");
  EXPECT_EQ(Xeb({"program-path", scratch_.Home()}).output, "C:\\korvan\n");
  EXPECT_EQ(Xeb({"program-path", "/usr"}).output, "Z:\\usr\n");
}

// "-" takes the value from standard input: a value longer than a command line may be,
// with the refusals of a value given as an argument.
TEST_F(XebTool, SetTakesTheValueFromStandardInput) {
  const std::string large(200 * 1024, 'v');
  const struct {
    std::string input;
    int status;
    const char* stored;  // the value then stored under k, nullptr: as before
  } cases[] = {
      {large + "\n", 0, nullptr},
      {"plain\r\n", 0, "plain"},
      {"no line end", 0, "no line end"},
      {"two\nlines\n", 1, nullptr},
      {"a\rb", 1, nullptr},
      {"padding==\n", 1, nullptr},
      {"  ends with = \n", 1, nullptr},
      {"\n", 0, ""},  // an empty value removes the key
  };
  std::string before;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    const Outcome run = testing_support::Run(XEB_PATH, {"set", "db", "k", "-"}, c.input);
    EXPECT_EQ(run.status, c.status) << run.error;
    if (c.status != 0) {
      EXPECT_EQ(run.error.rfind("xeb: a value may not ", 0), 0u) << run.error;
    }
    const std::string now = Scratch::DatabankValue(Home("db"), "k");
    if (c.stored != nullptr) {
      EXPECT_EQ(now, c.stored);
    } else if (c.status == 0) {
      EXPECT_EQ(now, large);
    } else {
      EXPECT_EQ(now, before);
    }
    before = now;
  }
  EXPECT_EQ(Xeb({"set", "db", "k", "text"}).status, 0);
  EXPECT_EQ(Xeb({"query", "db", "k"}).output, "text\n");
}

// A reader, as a writer, refuses a databank that it cannot trust: in a folder that
// others may write to, a symbolic link or another user's file. It says why and exits 1
// rather than print an empty result.
TEST_F(XebTool, ReadersRefuseAFileTheyCannotTrust) {
  const std::string shared = scratch_.DriveC() + "/shared";
  std::filesystem::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  Scratch::Write(Home("real"), "k=v\r\nL1=a\r\n");
  ASSERT_EQ(::symlink(Home("real").c_str(), (shared + "/linked").c_str()), 0);
  std::vector<std::string> names = {"C:\\shared\\linked"};
  if (::geteuid() == 0) {
    Scratch::Write(shared + "/theirs", "k=v\r\nL1=a\r\n");
    ASSERT_EQ(::chown((shared + "/theirs").c_str(), 65534, 65534), 0);
    names.push_back("C:\\shared\\theirs");
  }
  for (const std::string& name : names) {
    const std::vector<std::vector<std::string>> readers = {
        {"query", name, "k"},          {"next-serial", name, "L"}, {"find-serial", name, "L", "a"},
        {"find-serial-number", name, "L", "a"}, {"find-entry", name, "v"}, {"query-line", name, "1"},
        {"count-lines", name}};
    for (const auto& arguments : readers) {
      const Outcome run = Xeb(arguments);
      EXPECT_EQ(run.status, 1) << arguments[0] << " " << name;
      EXPECT_EQ(run.output, "") << arguments[0] << " " << name;
      EXPECT_EQ(run.error, "xeb: " + name + " is another user's file or a link in a shared folder\n") << arguments[0];
    }
    // The STATUS databank is read the same way.
    ASSERT_EQ(Xeb({"set", "C:\\FileLoc", "STATUS", name}).status, 0);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"info", "VELT", "path"}, {"is-running", "VELT"}, {"is-installed", "VELT"}}) {
      const Outcome run = Xeb(arguments);
      EXPECT_EQ(run.status, 1) << arguments[0] << " " << name;
      EXPECT_EQ(run.output, "") << arguments[0] << " " << name;
    }
  }
  // The same file through a trusted name is read.
  EXPECT_EQ(Xeb({"query", "real", "k"}).output, "v\n");
}

// Many commands in one start: each command's output, then 0x1E and its exit status;
// bytes a word cannot hold as they are come as %XX.
TEST_F(XebTool, BatchRunsCommandsFromStandardInput) {
  const Outcome run = testing_support::Run(
      XEB_PATH, {"batch"}, "set\tdb\tk\tv%0Aw\nset\tdb\tk\ta%25b\nquery\tdb\tk\nbogus\nquery\tdb\n%zz\n");
  EXPECT_EQ(run.output, "\x1e" "1\n" "\x1e" "0\n" "a%b\n\x1e" "0\n" "\x1e" "2\n" "\x1e" "2\n" "\x1e" "2\n");
  EXPECT_EQ(Scratch::Read(Home("db")), "k=a%b\r\n");
  // "-" would read the batch itself as the value or body: refused, and the batch goes on.
  const Outcome dash = testing_support::Run(XEB_PATH, {"batch"}, "set\tdb\tk\t-\nwrite-entry\tq\t-\nquery\tdb\tk\n");
  EXPECT_EQ(dash.output, "\x1e" "2\n" "\x1e" "2\n" "a%b\n\x1e" "0\n");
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
