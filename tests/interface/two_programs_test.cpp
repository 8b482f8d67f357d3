// Two programs of the family in one process, each on its own Environment: a writer that
// sets keys and queues entries, and a consumer that takes them and carries them out. They
// meet only in the files they share; folders, log switches and clocks stay each its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "databank/data.h"
#include "fixed_clock.h"
#include "interface/file.h"
#include "lines.h"
#include "log/logs.h"
#include "scratch.h"
#include "status/status.h"

using testing_support::Scratch;

namespace {

constexpr const char* kQueue = "C:\\shared\\PO.txt";
constexpr const char* kData = "C:\\shared\\Data";

// A program started with its own program folder and temp folder (TEMP as it was when
// the program started) at a clock of its own.
void Start(platform::Environment& env, const Scratch& scratch, const std::string& folder, double seconds) {
  std::filesystem::create_directories(scratch.DriveC() + "/" + folder);
  std::filesystem::create_directories(scratch.DriveC() + "/" + folder + "-temp");
  env.programFolder = "C:\\" + folder;
  env.clock = [seconds] { return testing_support::At(seconds); };
  ::setenv("TEMP", (scratch.DriveC() + "/" + folder + "-temp").c_str(), 1);
  Data::InitDatabank(env);
  File::InitInterfaceFiles(env);
  ::setenv("TEMP", scratch.Temp().c_str(), 1);
}

}  // namespace

TEST(TwoPrograms, AWriterAndAConsumerShareFilesAndNothingElse) {
  Scratch scratch(Scratch::Drives::Linked);
  std::filesystem::create_directories(scratch.DriveC() + "/shared");
  platform::Environment writer("xeb");
  platform::Environment consumer("velt-standin");
  Start(writer, scratch, "writer", 73793.25);
  Start(consumer, scratch, "consumer", 3600.5);
  Log::ResetDatabaseLog(writer, false);
  Log::ResetInterfaceLog(writer, false);
  std::vector<std::string> writerHeard, consumerHeard;
  writer.observer = [&writerHeard](platform::Activity, const std::string& text) { writerHeard.push_back(text); };
  consumer.observer = [&consumerHeard](platform::Activity, const std::string& text) { consumerHeard.push_back(text); };

  // The writer sets a key and queues two entries; the consumer takes them and carries
  // them out into the same databank, and answers in a file of its own program folder.
  Data::SetEntry(writer, kData, "k", "1");
  File::WriteEntry(writer, kQueue, "SET k = 2");
  File::WriteEntry(writer, kQueue, "SET j = 3");
  const std::vector<std::string> taken = File::ReadTopEntries(consumer, kQueue);
  ASSERT_EQ(taken, (std::vector<std::string>{"SET k = 2\r\n", "SET j = 3\r\n"}));
  Data::SetEntry(consumer, kData, "k", "2");
  Data::SetEntry(consumer, kData, "j", "3");
  File::DeleteTopEntries(consumer, kQueue, 2);
  File::WriteEntry(consumer, "Done.txt", "taken 2");

  // The shared files: each sees the other's work.
  EXPECT_EQ(Data::Query(writer, kData, "k"), "2");
  EXPECT_EQ(Data::Query(writer, kData, "j"), "3");
  EXPECT_EQ(File::ReadTopEntry(writer, kQueue), "");
  EXPECT_EQ(Scratch::Read(scratch.DriveC() + "/shared/PO.txt"), "");
  STATUS::RegisterApplication(writer, "xeb");
  STATUS::RegisterApplication(consumer, "VELT");
  EXPECT_EQ(STATUS::ApplicationRunPath(consumer, "xeb"), "C:\\writer\\xeb.EXE");
  EXPECT_EQ(STATUS::ApplicationRunPath(writer, "VELT"), "C:\\consumer\\velt-standin.EXE");
  EXPECT_TRUE(STATUS::TryEnsureRunning(consumer, "VELT", 4));
  EXPECT_EQ(consumerHeard, std::vector<std::string>{"VELT: running"});
  EXPECT_TRUE(writerHeard.empty());

  // Each its own temp folder, program folder and clock.
  EXPECT_EQ(Data::TempDir(writer), "C:\\writer-temp");
  EXPECT_EQ(Data::TempDir(consumer), "C:\\consumer-temp");
  EXPECT_EQ(File::InterfaceTempDir(writer), "C:\\writer-temp");
  EXPECT_EQ(File::InterfaceTempDir(consumer), "C:\\consumer-temp");
  EXPECT_EQ(Scratch::Read(scratch.DriveC() + "/consumer/Done.txt"),
            "--- Entry by DOD Default on 09-05-2002 01:00:00.5\r\ntaken 2\r\n");
  EXPECT_EQ(File::ReadTopEntry(writer, "Done.txt"), "") << "a bare name lies in the writer's own folder";
  EXPECT_EQ(STATUS::StatusPath(consumer), "C:\\writer-temp\\STATUS") << "located where the first registered it";
  EXPECT_TRUE(std::filesystem::is_empty(scratch.DriveC() + "/consumer-temp")) << "no swap left behind";

  // The writer logs, at its clock, only what it did; the consumer, its logs off, nothing.
  const std::vector<std::string> databaseLog =
      testing_support::LogMessages(Scratch::Read(scratch.DriveC() + "/writer/Database_IO.log"));
  for (const char* line : {"Database C:\\shared\\Data serial 0 Set [k], [1]",
                           "Database C:\\shared\\Data serial 1 Query [k] ==>> [2]"}) {
    EXPECT_EQ(std::count(databaseLog.begin(), databaseLog.end(), line), 1) << line;
  }
  for (const std::string& line : databaseLog) EXPECT_EQ(line.find("Set [k], [2]"), std::string::npos) << line;
  const std::string interfaceLog = Scratch::Read(scratch.DriveC() + "/writer/DOD_use.log");
  EXPECT_EQ(interfaceLog.rfind("09-05-2002 20:29:53.25| Wrote down (C:\\shared\\PO.txt, ", 0), 0u) << interfaceLog;
  EXPECT_EQ(interfaceLog.find("Deleted top entry"), std::string::npos) << interfaceLog;
  EXPECT_EQ(interfaceLog.find("Read ("), std::string::npos) << interfaceLog;
  for (const char* log : {"Database_IO.log", "DOD_use.log", "STATUS.log"}) {
    EXPECT_FALSE(Scratch::Exists(scratch.DriveC() + "/consumer/" + log)) << log;
  }
}
