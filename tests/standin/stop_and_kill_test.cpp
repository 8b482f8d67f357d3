// The stand-in stopped or killed in the middle of a backlog: every entry it took is
// either carried out once or still queued, and a kill -9 runs at most one entry again.
// The moments are random; the test waits until the stand-in has carried out a chosen
// number of entries and stops it there.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "databank/data.h"
#include "interface/file.h"
#include "process.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

const std::string kStandin = VELT_STANDIN_PATH;
const std::string kQueue = "C:\\queue\\In.txt";
const std::string kVariables = "C:\\velt\\Data_Variables";
constexpr int kEntries = 2000;

// What became of each queued APPEND: how often it was carried out, whether it is queued.
struct Fate {
  int stored = 0;
  bool queued = false;
};

class StoppedStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    // A killed writer's swap file is taken back after a second, not ten.
    ::setenv("KORVAN_STALE_SECONDS", "1", 1);
    std::filesystem::create_directories(scratch_.DriveC() + "/queue");
    std::filesystem::create_directories(scratch_.DriveC() + "/velt");
    Data::SetEntry(env, "C:\\FileLoc", "VELT PO Input", kQueue);
    Data::SetEntry(env, "C:\\FileLoc", "VELT Data variables", kVariables);
    // Each entry appends to a list of its own, so that an entry run twice shows as a
    // second item of its list.
    for (int i = 1; i <= kEntries; ++i) File::WriteEntry(env, kQueue, "APPEND e" + std::to_string(i) + "x = v");
  }
  void TearDown() override { ::unsetenv("KORVAN_STALE_SECONDS"); }

  pid_t StartStandin() {
    ::setenv("KORVAN_HOME", (scratch_.DriveC() + "/velt").c_str(), 1);
    const pid_t pid = testing_support::Start(kStandin, {});
    ::setenv("KORVAN_HOME", scratch_.Home().c_str(), 1);
    return pid;
  }

  // Lines of the variables databank: one per item appended.
  int Carried() const { return Data::CountLines(env, kVariables); }

  // Waits until the stand-in has carried out at least target items: "" then, otherwise
  // why not (it ended first, or did not get there in time and is ended now).
  std::string Reached(pid_t pid, int target) const {
    const std::string failure =
        testing_support::WaitWhileRunning(pid, [this, target] { return Data::CountLines(env, kVariables) >= target; });
    if (failure.empty()) return failure;
    if (::kill(pid, SIGKILL) == 0) testing_support::Wait(pid);
    return "the stand-in did not carry out " + std::to_string(target) + " items (" +
           std::to_string(Data::CountLines(env, kVariables)) + " carried out): " + failure;
  }

  std::map<int, Fate> Fates() const {
    std::map<int, Fate> fates;
    for (int line = 1;; ++line) {
      const Data::KeyValue entry = Data::QueryByLineNumber(env, kVariables, line);
      if (entry.key.empty()) break;
      // e<number>x<item>
      const int number = std::atoi(entry.key.c_str() + 1);
      const int item = std::atoi(entry.key.c_str() + entry.key.find('x') + 1);
      fates[number].stored = std::max(fates[number].stored, item);
    }
    int previous = 0;
    for (const std::string& entry : File::ReadTopEntries(env, kQueue)) {
      const int number = std::atoi(File::SplitSource(entry).body.c_str() + std::string("APPEND e").size());
      EXPECT_GT(number, previous) << "the queue keeps its order";
      previous = number;
      fates[number].queued = true;
    }
    return fates;
  }

  Scratch scratch_;
  platform::Environment& env = scratch_.env;
};

}  // namespace

TEST_F(StoppedStandin, SigtermAtRandomMomentsStoresEachEntryOnceOrLeavesItQueued) {
  std::mt19937 random(std::random_device{}());
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int before = Carried();
    const pid_t standin = StartStandin();
    const int target = before + std::uniform_int_distribution<int>(1, 150)(random);
    ASSERT_EQ(Reached(standin, target), "");
    ::kill(standin, SIGTERM);
    EXPECT_EQ(testing_support::Wait(standin), 0);
    int stored = 0;
    for (const auto& [number, fate] : Fates()) {
      ASSERT_TRUE(number >= 1 && number <= kEntries) << number;
      EXPECT_LE(fate.stored, 1) << "entry " << number << " carried out twice";
      EXPECT_NE(fate.stored == 1, fate.queued) << "entry " << number << (fate.queued ? " stored and queued" : " lost");
      stored += fate.stored;
    }
    EXPECT_EQ(Fates().size(), static_cast<std::size_t>(kEntries));
    EXPECT_GT(stored, before) << "the stand-in made progress";
  }
}

TEST_F(StoppedStandin, KillDuringADrainRunsAtMostOneEntryAgain) {
  std::mt19937 random(std::random_device{}());
  int doubledBefore = 0;
  for (int kill = 1; kill <= 10; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const int before = Carried();
    const pid_t standin = StartStandin();
    ASSERT_EQ(Reached(standin, before + std::uniform_int_distribution<int>(1, 150)(random)), "");
    ::kill(standin, SIGKILL);
    testing_support::Wait(standin);
    int doubled = 0;
    for (const auto& [number, fate] : Fates()) {
      EXPECT_TRUE(fate.stored > 0 || fate.queued) << "entry " << number << " lost";
      EXPECT_LE(fate.stored, 2) << "entry " << number;
      if (fate.stored == 2) ++doubled;
    }
    EXPECT_LE(doubled - doubledBefore, 1) << "more than the running entry ran again";
    doubledBefore = doubled;
  }
  // The rest drains; nothing more runs twice but the entry that ran at the last kill.
  const pid_t standin = StartStandin();
  EXPECT_TRUE(testing_support::WaitUntil([this] { return File::ReadTopEntries(env, kQueue).empty(); }, 300));
  ::kill(standin, SIGTERM);
  EXPECT_EQ(testing_support::Wait(standin), 0);
  const auto fates = Fates();
  EXPECT_EQ(fates.size(), static_cast<std::size_t>(kEntries));
  int doubled = 0;
  for (const auto& [number, fate] : fates) {
    EXPECT_GE(fate.stored, 1) << "entry " << number;
    if (fate.stored == 2) ++doubled;
  }
  EXPECT_LE(doubled - doubledBefore, 1);
  EXPECT_LE(doubled, 10) << "more entries ran twice than there were kills";
}
