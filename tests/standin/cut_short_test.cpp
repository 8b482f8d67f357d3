// The stand-in at the edges of what it takes: an entry that a peer is still writing, a
// record of progress left by a killed stand-in whose input was replaced since, and an
// entry of several lines cut short by a stop request.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "databank/data.h"
#include "interface/file.h"
#include "platform/whole_files.h"
#include "process.h"
#include "scratch.h"

using testing_support::Scratch;
using testing_support::WaitWhileRunning;

namespace {

const std::string kStandin = VELT_STANDIN_PATH;
const std::string kQueue = "C:\\queue\\In.txt";
const std::string kVariables = "C:\\velt\\Data_Variables";

// A stand-in started by a test, with C:\velt as its program folder (where it keeps its
// record of progress); killed when the test ends with it still running.
class Standin {
 public:
  explicit Standin(const Scratch& scratch) {
    ::setenv("KORVAN_HOME", (scratch.DriveC() + "/velt").c_str(), 1);
    pid_ = testing_support::Start(kStandin, {});
    ::setenv("KORVAN_HOME", scratch.Home().c_str(), 1);
  }
  ~Standin() { Stop(SIGKILL); }
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  pid_t Pid() const { return pid_; }
  // Sends the signal and waits for the end: the exit status, -1 when ended by a signal.
  int Stop(int signal) {
    if (pid_ <= 0 || ::kill(pid_, signal) != 0) return -1;
    const int status = testing_support::Wait(pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

class CutShort : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch_.DriveC() + "/queue");
    std::filesystem::create_directories(scratch_.DriveC() + "/velt");
    Data::SetEntry(env, "C:\\FileLoc", "VELT PO Input", kQueue);
    Data::SetEntry(env, "C:\\FileLoc", "VELT Data variables", kVariables);
  }

  std::string QueueHost() const { return scratch_.DriveC() + "/queue/In.txt"; }
  std::string Variable(const std::string& key) const { return Data::Query(env, kVariables, key); }

  Scratch scratch_;
  platform::Environment& env = scratch_.env;
};

// Bytes appended as a peer that takes no lock writes them, in pieces of its own choosing.
void Append(const std::string& host, const std::string& bytes) {
  platform::HostFile file(::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(::write(file.Descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

}  // namespace

// A peer has written its entry up to "SET k = 12" of "SET k = 123": the stand-in takes
// the entry before it and leaves the half entry queued, then carries it out whole.
TEST_F(CutShort, AnEntryStillBeingWrittenIsTakenOnlyWhenComplete) {
  File::WriteEntry(env, kQueue, "SET a = 1");
  const std::string half = "--- Entry by a peer\r\nSET k = 12";
  Append(QueueHost(), half);
  Standin standin(scratch_);
  // The pass that carried out the first entry has read the half one too.
  ASSERT_EQ(WaitWhileRunning(standin.Pid(),
                             [&] {
                               return Variable("a") == "1" &&
                                      (Scratch::Read(QueueHost()) == half || !Variable("k").empty());
                             }),
            "");
  EXPECT_EQ(Variable("k"), "") << "a half-written entry was carried out";
  EXPECT_EQ(Scratch::Read(QueueHost()), half);

  Append(QueueHost(), "3\r\n");
  ASSERT_EQ(WaitWhileRunning(standin.Pid(), [&] { return !Variable("k").empty(); }), "");
  EXPECT_EQ(Variable("k"), "123");
  EXPECT_EQ(standin.Stop(SIGTERM), 0);
}

// A stand-in killed part-way through its batch leaves a record of what it carried out.
// When its input file is replaced before the next start, the record speaks of another
// file: every entry of the new one is carried out, none passed over as done.
TEST_F(CutShort, AKilledStandinsRecordSaysNothingOfAReplacedInput) {
  File::WriteEntry(env, kQueue, "SET a = 1");
  File::WriteEntry(env, kQueue, "SET b = 1\r\nSLEEP 600000");
  {
    Standin killed(scratch_);
    // The first entry and the first line of the second are done; it sleeps in the second.
    ASSERT_EQ(WaitWhileRunning(killed.Pid(), [&] { return Variable("b") == "1"; }), "");
    killed.Stop(SIGKILL);
  }
  const std::string other = "C:\\queue\\Other.txt";
  File::WriteEntry(env, other, "SET c = 1\r\nSET d = 1");
  File::WriteEntry(env, other, "SET e = 1");
  File::WriteEntry(env, other, "SET done = 1");
  std::filesystem::rename(scratch_.DriveC() + "/queue/Other.txt", QueueHost());

  Standin standin(scratch_);
  ASSERT_EQ(WaitWhileRunning(standin.Pid(), [&] { return Variable("done") == "1"; }), "");
  EXPECT_EQ(Variable("c"), "1");
  EXPECT_EQ(Variable("d"), "1");
  EXPECT_EQ(Variable("e"), "1");
  EXPECT_EQ(standin.Stop(SIGTERM), 0);
}

// SIGTERM while the stand-in is inside an entry of several lines, with the databank's
// lock held by another program so that the next line cannot be made: the entries done
// are removed and the stand-in ends. The next start goes on with the lines not yet run:
// the APPEND already made is not made again.
TEST_F(CutShort, AnEntryCutShortBySigtermGoesOnAfterTheLinesAlreadyRun) {
  File::WriteEntry(env, kQueue, "SET a = 1");
  File::WriteEntry(env, kQueue, "APPEND s = x\r\nSLEEP 600000\r\nSET z = 1");
  Standin stopped(scratch_);
  ASSERT_EQ(WaitWhileRunning(stopped.Pid(), [&] { return Variable("s1") == "x"; }), "");
  {
    // Another program's lock on the variables databank: a swap file that a live process
    // holds with flock().
    const std::string swap = scratch_.Temp() + "/DSP.velt.Data_Variables.TMP";
    Scratch::Write(swap, "Korvan lock marker\r\nholder: test\r\n");
    platform::HostFile held(::open(swap.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.Descriptor(), LOCK_EX), 0);
    EXPECT_EQ(stopped.Stop(SIGTERM), 0);
    std::filesystem::remove(swap);
  }
  EXPECT_EQ(Variable("z"), "") << "the line after the sleep was made under another program's lock";
  ASSERT_EQ(File::ReadTopEntries(env, kQueue), std::vector<std::string>{"APPEND s = x\r\nSLEEP 600000\r\nSET z = 1\r\n"})
      << "the entry done is removed, the one cut short stays";

  Standin standin(scratch_);
  ASSERT_EQ(WaitWhileRunning(standin.Pid(), [&] { return Variable("z") == "1" || !Variable("s2").empty(); }), "");
  EXPECT_EQ(Variable("s2"), "") << "the APPEND ran twice";
  EXPECT_EQ(Variable("z"), "1");
  EXPECT_EQ(standin.Stop(SIGTERM), 0);
}
