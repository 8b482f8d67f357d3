/*
 * Checks the logging helpers against a fixed clock: how a timestamped line is formatted, how a log
 * name becomes a file path, and how the resets keep or delete a log and switch it on. Each test
 * writes into a Scratch home and reads the files back whole.
 */
#include <gtest/gtest.h>

#include "log/logs.h"
#include "platform/clock.h"
#include "fixed_clock.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

class Logs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts at 73793.25 seconds, which the expectations show as 20:29:53.25 (20*3600 +
    // 29*60 + 53 = 73793).
    SetTime(73793.25);
  }
  void SetTime(double seconds) {
    // The clock returns the same instant on every call, so each line until the next SetTime
    // carries that stamp.
    env.clock = [seconds] { return testing_support::At(seconds); };
  }
  std::string LogFile(const std::string& name) const { return Scratch::Read(scratch_.Home() + "/" + name); }

  Scratch scratch_;
  platform::Environment& env = scratch_.env;
};

}  // namespace

TEST_F(Logs, LineFormatWithAndWithoutAFraction) {
  Log::WriteDatabaseLog(env, "Database x Query");
  // A whole second drops the fraction: 73793.0 stamps 20:29:53, with no ".0".
  SetTime(73793.0);
  Log::WriteDatabaseLog(env, "");
  Log::WriteDatabaseLog(env, "two\r\nlines");
  // An empty message still gets "| ", and an embedded CRLF is kept as it is, with one CRLF added
  // at the end.
  EXPECT_EQ(LogFile("Database_IO.log"),
            "09-05-2002 20:29:53.25| Database x Query\r\n"
            "09-05-2002 20:29:53| \r\n"
            "09-05-2002 20:29:53| two\r\nlines\r\n");
}

TEST_F(Logs, WriteLogNameRules) {
  Log::WriteLog(env, "DOD_use.log", "a");
  Log::WriteLog(env, "STATUS", "b");  // no "." anywhere: ".log" is added
  Log::WriteLog(env, "C:\\elsewhere.txt", "c");  // a ":" makes it a full path
  EXPECT_EQ(LogFile("DOD_use.log"), "09-05-2002 20:29:53.25| a\r\n");
  EXPECT_EQ(LogFile("STATUS.log"), "09-05-2002 20:29:53.25| b\r\n");
  EXPECT_EQ(Scratch::Read(scratch_.DriveC() + "/elsewhere.txt"), "09-05-2002 20:29:53.25| c\r\n");
  // AppendLine adds no timestamp; the full path C:\temp lands in the scratch Temp folder.
  Log::AppendLine(env, "plain.txt", "line");
  Log::AppendLine(env, "C:\\temp\\full.txt", "full");
  EXPECT_EQ(LogFile("plain.txt"), "line\r\n");
  EXPECT_EQ(Scratch::Read(scratch_.Temp() + "/full.txt"), "full\r\n");
}

TEST_F(Logs, ResetsKeepOrDeleteAndSwitchOn) {
  Scratch::Write(scratch_.Home() + "/Database_IO.log", "current");
  Scratch::Write(scratch_.Home() + "/Database_IO.log.x", "old");
  Scratch::Write(scratch_.Home() + "/STATUS.log", "current");
  Scratch::Write(scratch_.Home() + "/STATUS.log.x", "old");
  Scratch::Write(scratch_.Home() + "/DOD_use.log.x", "old");
  // All three logs start off; only the resets below switch them on.
  EXPECT_FALSE(Log::DatabaseLogOn(env) || Log::InterfaceLogOn(env) || Log::StatusLogOn(env));

  Log::ResetDatabaseLog(env, true);   // both present: the log becomes the previous copy
  Log::ResetInterfaceLog(env, true);  // no current log: the previous copy goes all the same
  Log::ResetStatusLog(env, false);    // delete: the previous copy survives

  // The current database log was renamed over the old ".x" copy, so the old content is gone.
  EXPECT_EQ(LogFile("Database_IO.log.x"), "current");
  EXPECT_FALSE(Scratch::Exists(scratch_.Home() + "/Database_IO.log"));
  EXPECT_FALSE(Scratch::Exists(scratch_.Home() + "/DOD_use.log.x"));
  EXPECT_FALSE(Scratch::Exists(scratch_.Home() + "/DOD_use.log"));
  EXPECT_FALSE(Scratch::Exists(scratch_.Home() + "/STATUS.log"));
  EXPECT_EQ(LogFile("STATUS.log.x"), "old");
  EXPECT_TRUE(Log::DatabaseLogOn(env) && Log::InterfaceLogOn(env) && Log::StatusLogOn(env));
}
