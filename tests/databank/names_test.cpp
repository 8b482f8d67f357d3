// Names through real xeb processes: no spelling leads out of its drive, ".." keeps its
// meaning in a relative name, the temp folder is found in any letter case; values that
// the next rewrite would drop and a grace that cannot be meant are refused.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "databank/data.h"
#include "databank_fixture.h"
#include "platform/whole_files.h"
#include "process.h"

using databank_testing::DatabankTest;
using testing_support::Scratch;

namespace {

class Names : public DatabankTest {
 protected:
  // Runs xeb through a shell (with the given environment words in front) and keeps what
  // it says on standard error. A run that hangs is ended by timeout and fails (124).
  int Xeb(const std::vector<std::string>& arguments, const std::string& environment = "") {
    std::string command = environment + " timeout 60 '" XEB_PATH "'";
    for (const auto& argument : arguments) command += " '" + argument + "'";
    return testing_support::Run("/bin/sh", {"-c", command + " 2>'" + scratch_.Root() + "/errors'"}).status;
  }
  std::string Errors() const { return Scratch::Read(scratch_.Root() + "/errors"); }
};

// Every way out of the drive: "/" for "\", ".." from the drive's root, and a bare name
// whose ".." climbs past the program folder's drive. None writes or deletes a file
// outside the drive (nor, being refused, inside it); each says why and exits 1.
TEST_F(Names, NoNameLeadsOutOfItsDrive) {
  const std::string unique = "escaped-" + std::to_string(::getpid());
  const std::string deep = "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\";
  for (const std::string& place : {scratch_.Root(), scratch_.Root() + "/prefix", scratch_.DriveC()}) {
    Scratch::Write(place + "/victim", "kept\r\n");
  }
  const struct {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{"set", "C:/../../" + unique, "k", "v"}, "C:/../../" + unique + " climbs above its drive's root"},
      {{"set", "C:/" + deep + unique, "k", "v"}, "C:/" + deep + unique + " climbs above its drive's root"},
      {{"set", "..\\..\\" + unique, "k", "v"}, "..\\..\\" + unique + " climbs above its drive's root"},
      {{"set", deep + unique, "k", "v"}, deep + unique + " climbs above its drive's root"},
      {{"append-serial", "C:/../" + unique, "L", "v"}, "C:/../" + unique + " climbs above its drive's root"},
      {{"write-entry", "C:/../../" + unique, "body"}, "C:/../../" + unique + " climbs above its drive's root"},
      {{"write-entry", deep + unique, "body"}, "C:\\korvan\\" + deep + unique + " climbs above its drive's root"},
      {{"write-entry", "..\\..\\..\\" + unique, "body"},
       "C:\\korvan\\..\\..\\..\\" + unique + " climbs above its drive's root"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Xeb(c.arguments), 1) << c.arguments[1];
    EXPECT_EQ(Errors(), "xeb: " + c.reason + "\n") << c.arguments[1];
  }
  for (const char* name : {"..\\..\\victim", "C:/../victim", "..\\..\\..\\..\\..\\..\\victim"}) {
    Xeb({"delete", name});
  }
  for (const std::string& place : {std::string(), scratch_.Root(), scratch_.Root() + "/prefix", scratch_.DriveC()}) {
    EXPECT_FALSE(Scratch::Exists(place + "/" + unique)) << place;
  }
  for (const std::string& place : {scratch_.Root(), scratch_.Root() + "/prefix", scratch_.DriveC()}) {
    EXPECT_EQ(Scratch::Read(place + "/victim"), "kept\r\n") << place;
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
}

// A relative name is taken from the program folder, C:\korvan: "..\f" is C:\f, never
// the program folder's own f.
TEST_F(Names, ADotDotActsOnTheParentsFile) {
  Scratch::Write(scratch_.DriveC() + "/f", "a=parent\r\n");
  Write("f", "a=home\r\n");
  Scratch::Write(scratch_.DriveC() + "/victim", "x=1\r\n");
  Write("victim", "x=1\r\n");

  EXPECT_EQ(Xeb({"set", "..\\f", "b", "2"}), 0) << Errors();
  EXPECT_EQ(Xeb({"set", "../F", "c", "3"}), 0) << Errors();
  EXPECT_EQ(Scratch::Read(scratch_.DriveC() + "/f"), "a=parent\r\nb=2\r\nc=3\r\n");
  EXPECT_EQ(Read("f"), "a=home\r\n");
  const auto parent = testing_support::Run(XEB_PATH, {"query", "..\\f", "a"});
  EXPECT_EQ(parent.status, 0);
  EXPECT_EQ(parent.output, "parent\n");

  Xeb({"delete", "..\\victim"});
  EXPECT_FALSE(Scratch::Exists(scratch_.DriveC() + "/victim"));
  EXPECT_EQ(Read("victim"), "x=1\r\n");

  EXPECT_EQ(Xeb({"write-entry", "..\\PO.txt", "body"}), 0) << Errors();
  EXPECT_NE(Scratch::Read(scratch_.DriveC() + "/PO.txt").find("\r\nbody\r\n"), std::string::npos);
  EXPECT_FALSE(Exists("PO.txt"));
}

// XEB=C:\TEMP names the temp folder drive_c/temp as a person would spell it: the lock is
// taken there, and a swap held there is waited for.
TEST_F(Names, TheTempFolderInAnyLetterCase) {
  Write("db", "a=1\r\n");
  EXPECT_EQ(Xeb({"set", "db", "b", "2"}, "XEB='C:\\TEMP'"), 0) << Errors();
  EXPECT_EQ(Read("db"), "a=1\r\nb=2\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));

  ::setenv("XEB", "C:\\TEMP", 1);
  Data::InitDatabank(env);
  const std::string swap = scratch_.Temp() + "/DSP.korvan.db.TMP";
  Scratch::Write(swap, "a=1\r\n");
  platform::HostFile held(::open(swap.c_str(), O_RDONLY));
  ASSERT_EQ(::flock(held.Descriptor(), LOCK_EX), 0);
  Data::LimitLockWaits(env, 0);
  const platform::Outcome outcome = Data::TrySetEntry(env, "db", "c", "3");
  Data::LimitLockWaits(env, -1);
  EXPECT_EQ(outcome.reason, "C:\\korvan\\db is still locked by another program (C:\\TEMP\\DSP.korvan.db.TMP)");
  EXPECT_EQ(Read("db"), "a=1\r\nb=2\r\n");
}

// A value whose trimmed text ends with "=" would be dropped by the next rewrite of any
// key: every write refuses it, says why, and logs the same reason.
TEST_F(Names, ValuesEndingInEqualsAreRefusedAndLogged) {
  Write("db", "a=1\r\n");
  const std::vector<std::string> refused[] = {
      {"set", "db", "tok", "YWJjZA=="},
      {"set", "db", "tok", " x= "},
      {"set", "db", "tok", "="},
      {"append-serial", "db", "L", "v="},
      {"simple-add-serial", "db", "L", " v= ", "1"},
  };
  for (const auto& arguments : refused) {
    std::vector<std::string> logged{"--log"};
    logged.insert(logged.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(Xeb(logged), 1) << arguments[3];
    EXPECT_EQ(Errors(), "xeb: a value may not end with \"=\"\n") << arguments[3];
    const std::string log = Scratch::Read(scratch_.Home() + "/Database_IO.log");
    EXPECT_NE(log.find("==>> refused: a value may not end with \"=\""), std::string::npos) << arguments[3];
    std::filesystem::remove(scratch_.Home() + "/Database_IO.log");
  }
  EXPECT_EQ(Read("db"), "a=1\r\n");
  // "=" inside a value is kept, as ever.
  EXPECT_EQ(Xeb({"set", "db", "tok", "a=b"}), 0) << Errors();
  EXPECT_EQ(Xeb({"set", "db", "other", "1"}), 0) << Errors();
  EXPECT_EQ(Read("db"), "a=1\r\ntok=a=b\r\nother=1\r\n");
}

// KORVAN_STALE_SECONDS is a number of seconds from 1 to 86,400; anything else is refused
// with a message (on standard error and in the log) and the default grace is used.
TEST_F(Names, StaleSecondsOutsideOneSecondToADayAreRefused) {
  const struct {
    const char* value;
    double grace;  // 0: refused, the default used
  } cases[] = {
      {"1", 1},   {"10", 10}, {"2.5", 2.5}, {"86400", 86400}, {"0", 0},     {"0.5", 0}, {"-5", 0},
      {"abc", 0}, {"nan", 0}, {"inf", 0},   {"1e9", 0},       {"86401", 0}, {"", 0},    {" 5", 0},
      {"5s", 0},  {"0x10", 0}, {"1.2.3", 0},
  };
  for (const auto& c : cases) {
    ::setenv("KORVAN_STALE_SECONDS", c.value, 1);
    EXPECT_EQ(platform::StaleSeconds(false), c.grace > 0 ? c.grace : 10) << c.value;
    EXPECT_EQ(platform::StaleSeconds(true), c.grace > 0 ? c.grace : 60) << c.value;
    const std::string message =
        std::string("KORVAN_STALE_SECONDS=") + c.value + " is not a number of seconds from 1 to 86400: the default grace is used";
    EXPECT_EQ(platform::StaleSecondsProblem(), c.grace > 0 ? "" : message) << c.value;

    // The setting does not stop the operation: it goes on with the default.
    EXPECT_EQ(Xeb({"--log", "set", "db", "k", c.value[0] ? c.value : "-"}), 0) << c.value;
    EXPECT_EQ(Errors(), c.grace > 0 ? "" : message + "\n") << c.value;
    const std::string log = Scratch::Read(scratch_.Home() + "/Database_IO.log");
    EXPECT_EQ(log.find(message) != std::string::npos, c.grace == 0) << c.value;
    std::filesystem::remove(scratch_.Home() + "/Database_IO.log");
  }
  ::unsetenv("KORVAN_STALE_SECONDS");
  EXPECT_EQ(platform::StaleSeconds(false), 10);
  EXPECT_EQ(platform::StaleSecondsProblem(), "");
}

// A FIFO or a device in a databank's place is never read or waited on.
TEST_F(Names, ReadersRefuseWhatIsNoRegularFile) {
  ASSERT_EQ(::mkfifo(Host("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", Host("zero").c_str()), 0);
  for (const std::string name : {"fifo", "zero"}) {
    const std::vector<std::string> commands[] = {
        {"query", name, "k"}, {"count-lines", name}, {"find-serial", name, "L", "v"}, {"read-top", name}};
    for (const auto& command : commands) {
      std::vector<std::string> arguments{"60", XEB_PATH};
      arguments.insert(arguments.end(), command.begin(), command.end());
      const auto result = testing_support::Run("/usr/bin/timeout", arguments);
      const int status = result.status;
      const std::string& output = result.output;
      EXPECT_NE(status, 124) << command[0] << " " << name << " hung";
      if (command[0] != "read-top") {
        EXPECT_EQ(status, 1) << command[0] << " " << name;
      }
      EXPECT_EQ(output, "") << command[0] << " " << name;
    }
  }
}

}  // namespace
