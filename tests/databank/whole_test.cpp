// Databanks stay whole for real processes: many writers and readers at once, writers
// killed at random points, peers that move the databank and die, full disks, two
// spellings of one file, and input that would break the file.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>

#include "databank/data.h"
#include "databank_fixture.h"
#include "lines.h"
#include "process.h"
#include "platform/paths.h"
#include "platform/whole_files.h"

using databank_testing::DatabankTest;
using testing_support::Finish;
using testing_support::Result;
using testing_support::Start;
using testing_support::StartShell;
using testing_support::Scratch;

namespace {

using Clock = std::chrono::steady_clock;

std::string Xeb() { return XEB_PATH; }

// xeb locks: its exit status, and what it listed in output.
int Locks(std::string& output) {
  const Result locks = testing_support::Run(Xeb(), {"locks"});
  output = locks.output;
  return locks.status;
}

// key -> every value it holds, line by line.
std::map<std::string, std::vector<std::string>> Entries(const std::string& content) {
  std::map<std::string, std::vector<std::string>> entries;
  for (const std::string& line : testing_support::CrLfLines(content)) {
    const std::size_t equals = line.find('=');
    entries[line.substr(0, equals)].push_back(equals == std::string::npos ? "" : line.substr(equals + 1));
  }
  return entries;
}

std::string Numbered(const char* prefix, int count, const char* value) {
  std::string content;
  for (int i = 0; i < count; ++i) content.append(prefix).append(std::to_string(i)).append("=").append(value).append("\r\n");
  return content;
}

// xeb's exit status; output, when given, receives what it printed.
int RunXeb(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  const Result result = testing_support::Run(Xeb(), arguments);
  if (output != nullptr) *output = result.output;
  return result.status;
}

// The one swap file (DSP.*.TMP) in a folder, or empty.
std::string SwapIn(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.rfind("DSP.", 0) == 0 && name.size() > 8 && name.compare(name.size() - 4, 4, ".TMP") == 0) {
      return entry.path();
    }
  }
  return {};
}

// The process whose lock marker stands at the swap path; 0 when there is none.
pid_t MarkerHolder(const std::string& swap) {
  const std::string content = swap.empty() ? std::string() : Scratch::Read(swap);
  const std::size_t at = content.find("\r\nholder: ");
  if (content.rfind("Korvan lock marker\r\n", 0) != 0 || at == std::string::npos) return 0;
  const std::size_t pid = content.find(' ', at + 10);
  return pid == std::string::npos ? 0 : static_cast<pid_t>(std::atol(content.c_str() + pid + 1));
}

// Waits until the writer's marker stands in the folder's swap path; false (the writer
// reaped) when it ended first.
bool WaitForMarkerOf(pid_t writer, const std::string& folder) {
  for (;;) {
    if (MarkerHolder(SwapIn(folder)) == writer) return true;
    if (::waitpid(writer, nullptr, WNOHANG) == writer) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

double AgeOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return -1;
  return platform::AgeSeconds(info, false);
}

// A writer that sets the keys <prefix>k0 .. <prefix>k<rounds - 1> to "v" one by one
// through the given name, and ends with 1 at the first set that fails, saying which.
std::unique_ptr<testing_support::Writer> StartSetter(const std::string& name, const std::string& prefix, int rounds) {
  return testing_support::ShellWriter(name, "i=0; while [ $i -lt " + std::to_string(rounds) + " ]; do \"" + Xeb() +
                                                "\" set '" + name + "' " + prefix + "k$i v" +
                                                testing_support::kStepFailed + "; i=$((i+1)); done");
}

// xeb started as its own process (exec'd, so the pid is xeb's) with its standard error
// going to a file, for what it tells a person while it waits.
pid_t StartXebTelling(const std::vector<std::string>& arguments, const std::string& errorFile) {
  std::string script = "exec '" + Xeb() + "'";
  for (const std::string& argument : arguments) script += " '" + argument + "'";
  return StartShell(script + " 2>'" + errorFile + "'");
}

// The process waits (sleeps between looks) and has said on standard error what holds it.
bool WaitsAndSays(pid_t pid, const std::string& errorFile, const std::string& said) {
  return testing_support::WaitUntil(
      [&] {
        return testing_support::SleepsInAWait(pid) && Scratch::Read(errorFile).find(said) != std::string::npos;
      },
      20);
}

// The files of a folder, by name.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The layout of the files, which ctest chooses through KORVAN_TEST_LAYOUT, so that the
// same cases run over each way of taking the lock:
//   (unset)         drive C and the temp folder on one local file system: a hard link;
//   bindfs          drive C on a FUSE file system that refuses rename flags;
//   temp-elsewhere  the temp folder on another file system: a whole copy.
class Whole : public DatabankTest {
 protected:
  void SetUp() override {
    DatabankTest::SetUp();
    ::setenv("KORVAN_STALE_SECONDS", "1", 1);
    const std::string layout = platform::EnvironmentValue("KORVAN_TEST_LAYOUT");
    if (layout == "bindfs") {
      const std::string under = scratch_.Root() + "/under";
      std::filesystem::create_directories(under);
      if (testing_support::Run("/usr/bin/bindfs", {"-o", "nonempty", under, scratch_.DriveC()}).status != 0) {
        GTEST_SKIP() << "bindfs cannot mount here";
      }
      mounted_ = scratch_.DriveC();
      std::filesystem::create_directories(scratch_.Home());
      std::filesystem::create_directories(scratch_.Temp());
    } else if (layout == "temp-elsewhere") {
      const std::string temp = scratch_.Root() + "/other-disk";
      std::filesystem::create_directories(temp);
      if (!databank_testing::MountSmallDisk(temp, "256m")) GTEST_SKIP() << "no tmpfs can be mounted here";
      mounted_ = temp;
      ::setenv("TEMP", temp.c_str(), 1);
      Data::InitDatabank(env);
    }
  }
  void TearDown() override {
    if (!mounted_.empty()) databank_testing::Unmount(mounted_);
    ::unsetenv("KORVAN_STALE_SECONDS");
    DatabankTest::TearDown();
  }
  // The temp folder as the programs see it.
  std::string Temp() const { return platform::HostPath(Data::TempDir(env)); }

  std::string mounted_;
};

TEST_F(Whole, ReadersFindEveryKeyWhileSixteenWritersSet) {
  Write("shared", Numbered("old", 5000, "kept"));
  std::vector<std::unique_ptr<testing_support::Writer>> writers;
  std::vector<pid_t> readers;
  for (int w = 0; w < 16; ++w) {
    writers.push_back(testing_support::ShellWriter(
        "w" + std::to_string(w), "i=0; while [ $i -lt 200 ]; do \"" + Xeb() + "\" set shared w" + std::to_string(w) +
                                     "k$i v$i" + testing_support::kStepFailed + "; i=$((i+1)); done"));
  }
  // Each reader asks for keys that are there before and after, until the writers end.
  const std::string stop = scratch_.Root() + "/writers-done";
  for (int r = 0; r < 4; ++r) {
    readers.push_back(StartShell("n=0; while [ ! -e '" + stop + "' ]; do k=old$(( (n * 37 + " + std::to_string(r) +
                                 ") % 5000 )); v=$(\"" + Xeb() + "\" query shared $k); [ \"$v\" = kept ] || "
                                 "{ echo \"$k read [$v]\" >&2; exit 1; }; n=$((n+1)); done; [ $n -gt 0 ]"));
  }
  for (auto& writer : writers) EXPECT_EQ(writer->Finish(), "");
  Scratch::Write(stop, "");
  for (pid_t reader : readers) EXPECT_EQ(Finish(reader), 0);

  auto entries = Entries(Read("shared"));
  EXPECT_EQ(entries.size(), 5000u + 16u * 200u);
  for (int w = 0; w < 16; ++w) {
    for (int i = 0; i < 200; ++i) {
      std::string key = "w";
      key.append(std::to_string(w)).append("k").append(std::to_string(i));
      ASSERT_EQ(entries[key].size(), 1u) << key;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(Temp()));
}

TEST_F(Whole, ConcurrentAppendSerialsNumberEveryValueOnce) {
  Write("list", "other=1\r\n");
  std::vector<std::unique_ptr<testing_support::Writer>> writers;
  for (int w = 0; w < 8; ++w) {
    writers.push_back(testing_support::ShellWriter(
        "w" + std::to_string(w), "i=0; while [ $i -lt 50 ]; do \"" + Xeb() + "\" append-serial list L w" +
                                     std::to_string(w) + "-$i" + testing_support::kStepFailed + "; i=$((i+1)); done"));
  }
  for (auto& writer : writers) EXPECT_EQ(writer->Finish(), "");
  auto entries = Entries(Read("list"));
  std::map<std::string, int> values;
  for (int n = 1; n <= 400; ++n) {
    const auto& held = entries["L" + std::to_string(n)];
    ASSERT_EQ(held.size(), 1u) << n;
    ++values[held[0]];
  }
  EXPECT_EQ(values.size(), 400u);
  EXPECT_TRUE(entries["L401"].empty());
  EXPECT_EQ(entries.size(), 402u);  // "other", the 400 serials, and L401 looked up above
}

// A writer killed at a random point of its rewrite loses nothing of anybody else's: the
// databank stays whole for readers, the next writer goes on after the grace, and the
// killed writer's key holds its old or its new value.
TEST_F(Whole, WritersKilledAtRandomPointsLeaveTheDatabankWhole) {
  std::string content = Numbered("entry", 400000, "some value of forty bytes or so........");
  Write("big", content + "victim=old\r\n");
  const std::string sample = Read("big");
  ASSERT_GT(sample.size(), 20u * 1000 * 1000);

  // How long one rewrite takes here, so that the kills fall inside it.
  const auto started = Clock::now();
  ASSERT_EQ(Finish(Start(Xeb(), {"set", "big", "probe", "1"})), 0);
  const auto rewrite = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  std::mt19937 random(12345);
  std::uniform_int_distribution<long> when(0, rewrite.count() / 2);

  int landed = 0;
  for (int round = 0; landed < 30 && round < 300; ++round) {
    const pid_t victim = Start(Xeb(), {"set", "big", "victim", "new" + std::to_string(round)});
    if (!WaitForMarkerOf(victim, Temp())) continue;  // done before it could be caught
    std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
    ::kill(victim, SIGKILL);
    int status = 0;
    ::waitpid(victim, &status, 0);
    if (!WIFSIGNALED(status)) continue;  // it had finished
    // Killed inside its rewrite: its marker still stands.
    ASSERT_EQ(MarkerHolder(SwapIn(Temp())), victim) << round;
    ++landed;

    const Result query = testing_support::Run(Xeb(), {"query", "big", "entry399999"});
    ASSERT_EQ(query.status, 0) << round;
    ASSERT_EQ(query.output, "some value of forty bytes or so........\n") << round;
    // The grace is one second: the next writer goes on after it instead of waiting for
    // ever (the minute only tells "for ever" from a slow machine).
    ASSERT_EQ(Finish(Start(Xeb(), {"set", "big", "round", std::to_string(round)}), 60), 0) << round;
  }
  EXPECT_EQ(landed, 30);
  auto entries = Entries(Read("big"));
  EXPECT_EQ(entries.size(), 400000u + 3u);
  for (const auto& [key, values] : entries) ASSERT_EQ(values.size(), 1u) << key;
  EXPECT_FALSE(entries["round"].empty());
  EXPECT_TRUE(entries["victim"][0] == "old" || entries["victim"][0].rfind("new", 0) == 0);
  EXPECT_EQ(entries["entry123456"][0], "some value of forty bytes or so........");
  // A killed writer's marker goes with the next writer's recovery.
  EXPECT_TRUE(std::filesystem::is_empty(Temp()));
}

// Two databanks of one swap name (C:\a\data\vars and C:\b\data\vars): a writer of one killed
// in its rewrite leaves only a marker, which the other's writer deletes; it never puts
// one databank in the place of the other, and readers of each answer from its own file.
TEST_F(Whole, TwoDatabanksOfOneSwapNameKeepTheirOwnKeys) {
  for (const char* folder : {"/a/data", "/b/data"}) std::filesystem::create_directories(scratch_.DriveC() + folder);
  const std::string a = scratch_.DriveC() + "/a/data/vars", b = scratch_.DriveC() + "/b/data/vars";
  Scratch::Write(a, Numbered("a", 300000, "a value of a few bytes"));
  Scratch::Write(b, Numbered("b", 50, "mine"));
  int landed = 0;
  for (int round = 0; landed < 3 && round < 100; ++round) {
    const pid_t victim = Start(Xeb(), {"set", "C:\\a\\data\\vars", "killed", std::to_string(round)});
    if (!WaitForMarkerOf(victim, Temp())) continue;
    ::kill(victim, SIGKILL);
    ::waitpid(victim, nullptr, 0);
    ASSERT_EQ(MarkerHolder(Temp() + "/DSP.data.vars.TMP"), victim) << "killed inside its rewrite";
    ++landed;
    std::string value;
    ASSERT_EQ(RunXeb({"query", "C:\\b\\data\\vars", "a7"}, &value), 0);
    EXPECT_EQ(value, "\n");
    ASSERT_EQ(RunXeb({"query", "C:\\b\\data\\vars", "b7"}, &value), 0);
    EXPECT_EQ(value, "mine\n");
    EXPECT_EQ(Finish(Start(Xeb(), {"set", "C:\\b\\data\\vars", "new" + std::to_string(landed), "1"}),
                     10),
              0);
    EXPECT_FALSE(Scratch::Exists(Temp() + "/DSP.data.vars.TMP"));
  }
  ASSERT_EQ(landed, 3);
  auto entries = Entries(Scratch::Read(b));
  EXPECT_EQ(entries.size(), 53u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(entries["b" + std::to_string(i)], std::vector<std::string>{"mine"}) << i;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(entries["new" + std::to_string(i)], std::vector<std::string>{"1"}) << i;
  std::string value;
  ASSERT_EQ(RunXeb({"query", "C:\\a\\data\\vars", "a299999"}, &value), 0);
  EXPECT_EQ(value, "a value of a few bytes\n");
  EXPECT_TRUE(std::filesystem::is_empty(Temp()));
}

// A writer stopped (SIGSTOP) while it holds the lock, for longer than the grace: its live
// lock is never taken for a stopped writer's, and once it goes on, it makes its change
// again if its lease ran out. Every set that exited 0 is stored, with eight writers.
TEST_F(Whole, AWriterStoppedPastTheGraceLosesNoSet) {
  Write("shared", Numbered("old", 200000, "kept"));
  std::vector<std::unique_ptr<testing_support::Writer>> writers;
  for (int w = 0; w < 8; ++w) {
    writers.push_back(testing_support::ShellWriter(
        "w" + std::to_string(w), "i=0; while [ $i -lt 25 ]; do \"" + Xeb() + "\" set shared w" + std::to_string(w) +
                                     "k$i v$i" + testing_support::kStepFailed + "; i=$((i+1)); done"));
  }
  int stopped = 0;
  while (stopped < 3) {
    const std::string swap = SwapIn(Temp());
    const pid_t holder = MarkerHolder(swap);
    if (holder <= 0 || ::kill(holder, SIGSTOP) != 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    if (MarkerHolder(swap) != holder) {  // stopped after it let go: not inside its rewrite
      ::kill(holder, SIGCONT);
      continue;
    }
    ++stopped;
    // Held past two graces while seven writers wait: the marker stays the stopped one's.
    while (AgeOf(swap) >= 0 && AgeOf(swap) < 2.0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(MarkerHolder(swap), holder);
    ::kill(holder, SIGCONT);
  }
  for (auto& writer : writers) EXPECT_EQ(writer->Finish(), "");
  auto entries = Entries(Read("shared"));
  EXPECT_EQ(entries.size(), 200000u + 8u * 25u);
  for (int w = 0; w < 8; ++w) {
    for (int i = 0; i < 25; ++i) {
      const std::string key = "w" + std::to_string(w) + "k" + std::to_string(i);
      EXPECT_EQ(entries[key], std::vector<std::string>{"v" + std::to_string(i)}) << key;
    }
  }
}

// The counters of /proc/PID/io that tell reading and writing.
struct ProcessIo {
  long long rchar = -1, wchar = -1, writeBytes = -1;
};
ProcessIo IoOf(pid_t pid) {
  std::istringstream lines(Scratch::Read("/proc/" + std::to_string(pid) + "/io"));
  ProcessIo io;
  std::string name;
  long long value = 0;
  while (lines >> name >> value) {
    if (name == "rchar:") io.rchar = value;
    if (name == "wchar:") io.wchar = value;
    if (name == "write_bytes:") io.writeBytes = value;
  }
  return io;
}

// A writer that waits for a lock held on a databank of 38 MB reads and writes nothing
// while it waits, and goes on as soon as the lock is free.
TEST_F(Whole, AWaiterOnAHeldDatabankReadsAndWritesNothing) {
  std::filesystem::create_directories(scratch_.DriveC() + "/data");
  const std::string databank = scratch_.DriveC() + "/data/big";
  Scratch::Write(databank, Numbered("entry", 1000000, "a value of some more bytes"));
  ASSERT_GT(Scratch::Read(databank).size(), 37u * 1000 * 1000);
  const std::string swap = Temp() + "/DSP.data.big.TMP";
  Scratch::Write(swap, "Korvan lock marker\r\nholder: test 1 on here\r\n");
  platform::HostFile held(::open(swap.c_str(), O_RDONLY));
  ASSERT_EQ(::flock(held.Descriptor(), LOCK_EX), 0);

  const pid_t waiter = Start(Xeb(), {"set", "C:\\data\\big", "waited", "yes"});
  // It finds the lock taken before it makes anything, and waits.
  ASSERT_TRUE(testing_support::WaitUntil([waiter] { return testing_support::SleepsInAWait(waiter); }));
  const ProcessIo before = IoOf(waiter);
  // Until the held swap is two graces old: the waiter has looked at it as a stale one.
  while (AgeOf(swap) < 2.0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const ProcessIo after = IoOf(waiter);
  ASSERT_GE(before.rchar, 0);
  EXPECT_EQ(after.rchar, before.rchar);
  EXPECT_EQ(after.wchar, before.wchar);
  EXPECT_EQ(after.writeBytes, before.writeBytes);
  EXPECT_EQ(::waitpid(waiter, nullptr, WNOHANG), 0);

  ::unlink(swap.c_str());
  held = platform::HostFile();
  EXPECT_EQ(Finish(waiter, 30), 0);
  std::string value;
  ASSERT_EQ(RunXeb({"query", "C:\\data\\big", "waited"}, &value), 0);
  EXPECT_EQ(value, "yes\n");
}

// A databank and an interface file that are symbolic links stay links; the files they
// name change.
TEST_F(Whole, LinkedDatabankAndInterfaceFileStayLinks) {
  std::filesystem::create_directories(scratch_.DriveC() + "/real");
  Scratch::Write(scratch_.DriveC() + "/real/bank", "a=1\r\n");
  Scratch::Write(scratch_.DriveC() + "/real/queue.txt", "");
  ASSERT_EQ(::symlink("real/bank", (scratch_.DriveC() + "/bank").c_str()), 0);
  ASSERT_EQ(::symlink("real/queue.txt", (scratch_.DriveC() + "/queue.txt").c_str()), 0);
  EXPECT_EQ(RunXeb({"set", "C:\\bank", "b", "2"}), 0);
  EXPECT_EQ(RunXeb({"remove", "C:\\bank", "a"}), 0);
  for (const char* body : {"first", "second"}) {
    EXPECT_EQ(RunXeb({"write-entry", "C:\\queue.txt", body}), 0);
  }
  EXPECT_EQ(RunXeb({"delete-top", "C:\\queue.txt"}), 0);
  for (const char* link : {"/bank", "/queue.txt"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(scratch_.DriveC() + link)) << link;
  }
  EXPECT_EQ(Scratch::Read(scratch_.DriveC() + "/real/bank"), "b=2\r\n");
  const std::string queue = Scratch::Read(scratch_.DriveC() + "/real/queue.txt");
  EXPECT_EQ(queue.find("first"), std::string::npos) << queue;
  EXPECT_NE(queue.find("second"), std::string::npos) << queue;
}

// A peer consumer moves the interface file to its swap and is killed before it copies
// the rest back. Its swap may hold this queue or another file's of the same name, and
// nothing tells which: the next consumer, past the grace, leaves it where it is, byte
// for byte, and says so (the file missing, or writers having made a new one meanwhile).
TEST_F(Whole, APeerConsumerKilledBetweenItsMoveAndItsCopyBackIsLeftAloneAndTold) {
  const std::string queue = scratch_.DriveC() + "/queue.txt";
  const std::string swap = Temp() + "/DOD.queue.txt.1.A3F.TMP";
  const std::string swapPath = Data::TempDir(env) + "\\DOD.queue.txt.1.A3F.TMP";
  for (bool writtenMeanwhile : {false, true}) {
    SCOPED_TRACE(writtenMeanwhile ? "a writer made a new file" : "the file missing");
    for (const char* body : {"one", "two", "three"}) {
      ASSERT_EQ(RunXeb({"write-entry", "C:\\queue.txt", body}), 0);
    }
    const std::string moved = Scratch::Read(queue);
    EXPECT_EQ(Finish(StartShell("mv '" + queue + "' '" + swap + "' && kill -9 $$")), -1);
    ASSERT_FALSE(Scratch::Exists(queue));  // killed after its move, before any copy back
    ASSERT_TRUE(Scratch::Exists(swap));
    if (writtenMeanwhile) {
      ASSERT_EQ(RunXeb({"write-entry", "C:\\queue.txt", "four"}), 0);
    }
    while (AgeOf(swap) < 1.0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Result consumer = testing_support::Run(Xeb(), {"delete-top", "C:\\queue.txt"});
    EXPECT_EQ(consumer.status, 0);
    EXPECT_NE(consumer.error.find("swap " + swapPath + " of another program"), std::string::npos) << consumer.error;
    EXPECT_EQ(Scratch::Read(swap), moved) << "never moved, deleted or set aside";
    if (!writtenMeanwhile) {
      EXPECT_FALSE(Scratch::Exists(queue));
    } else {
      EXPECT_EQ(Scratch::Read(queue), "");  // "four" was the top entry of the new file
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(Temp())) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::string>{swap});
    for (const auto& entry : std::filesystem::directory_iterator(Temp())) std::filesystem::remove(entry.path());
    std::filesystem::remove(queue);
  }
}

// Two databanks share a swap name (the rule uses only the last folder). A peer moved
// C:\one\data\vars onto it and died. A writer of C:\two\data\vars, present or missing,
// moves, deletes and sets aside nothing: it waits and says why, and xeb recover shows
// both files and does what a person chooses.
TEST_F(Whole, APeersLeftSwapIsNeverTouchedAndAPersonDecides) {
  for (const char* folder : {"/one/data", "/two/data"}) std::filesystem::create_directories(scratch_.DriveC() + folder);
  const std::string two = scratch_.DriveC() + "/two/data/vars";
  const std::string swap = Temp() + "/DSP.data.vars.TMP";
  const std::string said = scratch_.Root() + "/said";
  const std::string ones = Numbered("one", 20, "first");
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "databank present" : "databank missing");
    Scratch::Write(swap, ones);
    std::filesystem::remove(two);
    if (present) Scratch::Write(two, "b0=mine\r\n");
    // Left behind: past the grace before the writer comes.
    while (AgeOf(swap) < 1.5) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const pid_t writer = StartXebTelling({"--log", "set", "C:\\two\\data\\vars", "b1", "B"}, said);
    ASSERT_TRUE(WaitsAndSays(writer, said, "xeb recover 'C:\\two\\data\\vars'")) << Scratch::Read(said);
    EXPECT_NE(Scratch::Read(said).find(Data::TempDir(env) + "\\DSP.data.vars.TMP"), std::string::npos);
    EXPECT_EQ(Scratch::Read(swap), ones);
    EXPECT_EQ(Scratch::Read(two), present ? "b0=mine\r\n" : "<missing>");
    EXPECT_EQ(FilesIn(Temp()), std::vector<std::string>{"DSP.data.vars.TMP"});
    EXPECT_NE(Scratch::Read(scratch_.Home() + "/Database_IO.log").find("xeb recover"), std::string::npos);
    std::string listed;
    ASSERT_EQ(RunXeb({"locks"}, &listed), 0);
    EXPECT_NE(listed.find("\tleft by another program: writers wait (xeb recover)\n"), std::string::npos) << listed;
    // Shown: the swap and the databank, and nothing done.
    std::string shown;
    ASSERT_EQ(RunXeb({"recover", "C:\\two\\data\\vars"}, &shown), 0);
    EXPECT_NE(shown.find("swap " + Data::TempDir(env) + "\\DSP.data.vars.TMP: 20 lines, " + std::to_string(ones.size()) +
                         " bytes, changed "),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(present ? "databank C:\\two\\data\\vars: 1 lines, 9 bytes"
                                 : "databank C:\\two\\data\\vars: missing"),
              std::string::npos)
        << shown;
    EXPECT_EQ(Scratch::Read(swap), ones);
    EXPECT_EQ(::waitpid(writer, nullptr, WNOHANG), 0);
    if (present) {
      // This swap is not two's: set aside, and the writer goes on with two as it is.
      ASSERT_EQ(RunXeb({"recover", "C:\\two\\data\\vars", "--keep-databank"}, &shown), 0);
      EXPECT_EQ(Finish(writer, 20), 0);
      EXPECT_EQ(Scratch::Read(two), "b0=mine\r\nb1=B\r\n");
      const std::vector<std::string> left = FilesIn(Temp());
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0].rfind("DSP.data.vars.TMP.kept-", 0), 0u) << left[0];
      EXPECT_EQ(Scratch::Read(Temp() + "/" + left[0]), ones);
      ASSERT_EQ(RunXeb({"locks"}, &listed), 0);
      EXPECT_NE(listed.find(Data::TempDir(env) + "\\" + left[0] + "\t"), std::string::npos) << listed;
      EXPECT_NE(listed.find("\tkept aside\n"), std::string::npos) << listed;
      std::filesystem::remove(Temp() + "/" + left[0]);
    } else {
      // A person says the swap is this databank's: it goes back, and the set follows.
      ASSERT_EQ(RunXeb({"recover", "C:\\two\\data\\vars", "--restore-swap"}, &shown), 0);
      EXPECT_EQ(Finish(writer, 20), 0);
      EXPECT_EQ(Scratch::Read(two), ones + "b1=B\r\n");
      EXPECT_TRUE(FilesIn(Temp()).empty());
    }
    std::filesystem::remove(scratch_.Home() + "/Database_IO.log");
  }
  EXPECT_FALSE(Scratch::Exists(scratch_.DriveC() + "/one/data/vars"));
}

// A peer that moves the databank, writes half of it anew and pauses for three graces:
// its live rewrite is never taken for a stopped writer's. Its own change arrives, and
// the set that waited for it follows.
TEST_F(Whole, APeerPausingMidRewriteKeepsItsRewrite) {
  std::filesystem::create_directories(scratch_.DriveC() + "/data");
  const std::string databank = scratch_.DriveC() + "/data/vars.dat";
  const std::string swap = Temp() + "/DSP.data.vars.dat.TMP";
  const std::string go = scratch_.Root() + "/go";
  Scratch::Write(databank, Numbered("k", 100, "v"));
  // The peer's steps, as the family's protocol goes: move, write anew, let go.
  const pid_t peer = StartShell("mv '" + databank + "' '" + swap + "' && head -c 400 '" + swap + "' > '" + databank +
                                "' && touch '" + go + "' && sleep 3 && { cat '" + swap +
                                "'; printf 'peer=1\\r\\n'; } > '" + databank + ".new' && mv '" + databank + ".new' '" +
                                databank + "' && rm '" + swap + "'");
  ASSERT_TRUE(testing_support::WaitUntil([&] { return Scratch::Exists(go); }));
  const pid_t writer = Start(Xeb(), {"set", "C:\\data\\vars.dat", "mine", "1"});
  ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::SleepsInAWait(writer); }));
  ASSERT_TRUE(Scratch::Exists(swap)) << "the writer came while the peer was mid-rewrite";
  EXPECT_EQ(Finish(peer, 20), 0);
  EXPECT_EQ(Finish(writer, 20), 0);
  EXPECT_EQ(Scratch::Read(databank), Numbered("k", 100, "v") + "peer=1\r\nmine=1\r\n");
  EXPECT_TRUE(FilesIn(Temp()).empty());
}

// A peer that spells the folder in another letter case (the folder is "Data" on disk)
// holds "DSP.DATA.vars.dat.TMP": it is the swap of this databank all the same, and the
// writer waits for it.
TEST_F(Whole, APeerSpellingTheFolderInAnotherCaseHoldsTheLock) {
  std::filesystem::create_directories(scratch_.DriveC() + "/Apps/Data");
  const std::string databank = scratch_.DriveC() + "/Apps/Data/vars.dat";
  const std::string swap = Temp() + "/DSP.DATA.vars.dat.TMP";
  Scratch::Write(databank, "a=1\r\nb=2\r\nc=3\r\n");
  // The peer took the lock first (moving it, a copy where the temp folder lies on
  // another disk) and writes the databank anew.
  Scratch::Write(swap, Scratch::Read(databank));
  Scratch::Write(databank, "a=1\r\n");
  const pid_t writer = Start(Xeb(), {"set", "C:\\Apps\\Data\\vars.dat", "mine", "1"});
  ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::SleepsInAWait(writer); }));
  EXPECT_EQ(Scratch::Read(databank), "a=1\r\n");
  EXPECT_EQ(::waitpid(writer, nullptr, WNOHANG), 0);
  Scratch::Write(databank, "a=1\r\nb=2\r\nc=3\r\npeer=1\r\n");
  std::filesystem::remove(swap);
  EXPECT_EQ(Finish(writer, 20), 0);
  EXPECT_EQ(Scratch::Read(databank), "a=1\r\nb=2\r\nc=3\r\npeer=1\r\nmine=1\r\n");
}

// One file under three names: a link to it, its real place, and a drive whose root is
// its data folder. Every writer excludes every other: no set is lost.
TEST_F(Whole, WritersThroughALinkItsTargetAndASecondDriveLoseNothing) {
  std::filesystem::create_directories(scratch_.DriveC() + "/data/real");
  const std::string target = scratch_.DriveC() + "/data/real/c15target";
  Scratch::Write(target, Numbered("old", 2000, "kept"));
  ASSERT_EQ(::symlink("real/c15target", (scratch_.DriveC() + "/data/c15link").c_str()), 0);
  const std::string drives = scratch_.Root() + "/prefix/dosdevices";
  platform::EnsureDrives();
  ASSERT_EQ(::symlink((scratch_.DriveC() + "/data").c_str(), (drives + "/f:").c_str()), 0);
  const char* names[] = {"C:\\data\\c15link", "C:\\data\\real\\c15target", "F:\\real\\c15target",
                         "C:\\data\\c15link", "C:\\data\\real\\c15target", "F:\\real\\c15target"};
  const int rounds = 40;
  std::vector<std::unique_ptr<testing_support::Writer>> writers;
  for (int w = 0; w < 6; ++w) writers.push_back(StartSetter(names[w], "w" + std::to_string(w), rounds));
  for (auto& writer : writers) EXPECT_EQ(writer->Finish(), "");
  auto entries = Entries(Scratch::Read(target));
  EXPECT_EQ(entries.size(), 2000u + 6u * rounds);
  for (int w = 0; w < 6; ++w) {
    for (int i = 0; i < rounds; ++i) EXPECT_EQ(entries.count("w" + std::to_string(w) + "k" + std::to_string(i)), 1u);
  }
  struct stat info;
  ASSERT_EQ(::lstat((scratch_.DriveC() + "/data/c15link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// While a peer rewrites another databank of the same swap name, readers of this one
// answer from this one: no value, serial number or key found comes from the swap.
TEST_F(Whole, ReadersAnswerFromTheirOwnDatabankWhileAnothersSwapExists) {
  for (const char* folder : {"/a/Data", "/b/Data"}) std::filesystem::create_directories(scratch_.DriveC() + folder);
  const std::string a = scratch_.DriveC() + "/a/Data/vars";
  const std::string swap = Temp() + "/DSP.Data.vars.TMP";
  Scratch::Write(a, "NAME1=a\r\nNAME2=b\r\n");
  Scratch::Write(swap, "done=yes\r\nNAME1=a\r\nNAME2=b\r\nNAME3=x\r\n");  // b's, moved there
  std::string value;
  for (const char* name : {"C:\\a\\Data\\vars", "C:\\c\\Data\\vars"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(RunXeb({"query", name, "done"}, &value), 0);
    EXPECT_EQ(value, "\n");
    ASSERT_EQ(RunXeb({"find-entry", name, "yes"}, &value), 0);
    EXPECT_EQ(value, "\n");
  }
  ASSERT_EQ(RunXeb({"count-lines", "C:\\a\\Data\\vars"}, &value), 0);
  EXPECT_EQ(value, "2\n");
  ASSERT_EQ(RunXeb({"query-line", "C:\\a\\Data\\vars", "4"}, &value), 0);
  EXPECT_EQ(value, "=\n");
  // The append waits for the lock that the swap holds; its number comes from a alone.
  const pid_t writer = Start(Xeb(), {"append-serial", "C:\\a\\Data\\vars", "NAME", "c"});
  ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::SleepsInAWait(writer); }));
  ASSERT_TRUE(Scratch::Exists(swap));
  std::filesystem::remove(swap);
  EXPECT_EQ(Finish(writer, 20), 0);
  EXPECT_EQ(Scratch::Read(a), "NAME1=a\r\nNAME2=b\r\nNAME3=c\r\n");
}

// A writer whose every write is slower than half the grace (a slow disk) still holds
// its lock by its flock, and commits; a writer that comes meanwhile waits and follows.
TEST_F(Whole, ASlowWriterCommits) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace";
  Write("slow", Numbered("old", 10, "kept"));
  const std::string swap = Temp() + "/DSP.korvan.slow.TMP";
  const pid_t slow = Start("/usr/bin/strace", {"-f", "-o", "/dev/null", "-e", "inject=write:delay_enter=700000", Xeb(),
                                               "set", "slow", "slowly", "1"});
  // Its marker has stood past the grace while it writes.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return MarkerHolder(swap) > 0 && AgeOf(swap) > 1.2; }, 30));
  const pid_t other = Start(Xeb(), {"set", "slow", "other", "2"});
  // On a FUSE file system, whose names can lag a change, a writer that stalls past half
  // the grace starts again, and after five starts gives up with exit 1.
  const int status = Finish(slow, 90);
  const bool fuse = platform::EnvironmentValue("KORVAN_TEST_LAYOUT") == "bindfs";
  EXPECT_TRUE(status == 0 || (fuse && status == 1)) << status;
  EXPECT_EQ(Finish(other, 30), 0);
  EXPECT_EQ(Read("slow"), Numbered("old", 10, "kept") + (status == 0 ? "slowly=1\r\n" : "") + "other=2\r\n");
}

// The process is held at a rename (x86-64 numbers of /proc/PID/syscall: rename,
// renameat, renameat2), as strace's delay_enter holds it there.
bool HeldAtRename(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return (syscall >> number) && (number == 82 || number == 264 || number == 316);
}

// xeb under strace, each rename held back for the seconds: a window right before a
// writer puts its new databank in place.
pid_t StartXebHeldAtRename(const std::vector<std::string>& arguments, double seconds) {
  std::vector<std::string> all = {"-f", "-o", "/dev/null", "-e",
                                  "inject=rename,renameat,renameat2:delay_enter=" +
                                      std::to_string(static_cast<long>(seconds * 1e6)),
                                  Xeb()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return Start("/usr/bin/strace", all);
}

// A peer that checks that the swap path is free and then renames (as Samba answers a
// rename that must not replace) moves the databank over our marker just before our
// rename, and writes back what it read: the writer finds its marker gone after its
// rename, waits for the peer, and makes its change again. A peer that spells the folder
// in another letter case moves it beside our marker instead, to a swap of its spelling:
// the writer finds that swap after its rename and does the same.
TEST_F(Whole, AMarkerReplacedByAPeerMakesTheChangeAgain) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace";
  std::filesystem::create_directories(scratch_.DriveC() + "/data");
  const std::string databank = scratch_.DriveC() + "/data/vars.dat";
  const std::string swap = Temp() + "/DSP.data.vars.dat.TMP";
  const std::string old = Numbered("k", 50, "v");
  for (const std::string& peerSwap : {swap, Temp() + "/DSP.DATA.vars.dat.TMP"}) {
    SCOPED_TRACE(peerSwap == swap ? "over the marker" : "beside it, in another letter case");
    Scratch::Write(databank, old);
    const pid_t traced = StartXebHeldAtRename({"set", "C:\\data\\vars.dat", "mine", "1"}, 1.0);
    pid_t writer = 0;
    ASSERT_TRUE(testing_support::WaitUntil([&] { return (writer = MarkerHolder(swap)) > 0 && HeldAtRename(writer); }, 30));
    // The peer's move lands while the writer is about to rename (across disks a move is a
    // copy put in place, then the databank deleted).
    Scratch::Write(peerSwap + ".moving", Scratch::Read(databank));
    std::filesystem::rename(peerSwap + ".moving", peerSwap);
    std::filesystem::remove(databank);
    ASSERT_TRUE(
        testing_support::WaitUntil([&] { return Scratch::Read(databank).find("mine=1") != std::string::npos; }, 30))
        << "the writer's rename came after the peer's move";
    // The peer is slower than the writer's look after its rename: the writer has let go
    // of its marker (it looks before it lets go) when the peer writes back.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return MarkerHolder(swap) != writer; }, 30));
    // The peer writes back the databank it moved, with its own change, and lets go.
    Scratch::Write(databank + ".peer", Scratch::Read(peerSwap) + "peer=1\r\n");
    std::filesystem::rename(databank + ".peer", databank);
    std::filesystem::remove(peerSwap);
    EXPECT_EQ(Finish(traced, 30), 0);
    EXPECT_EQ(Scratch::Read(databank), old + "peer=1\r\nmine=1\r\n");
    EXPECT_TRUE(FilesIn(Temp()).empty());
  }
}

// A peer whose check-then-rename began before the writer's marker was linked may land its
// move as the writer lets go of the lock: the writer, held where it gives the marker back
// (x86-64: unlink, renameat2), must not delete the databank the peer moved there. The
// peer then writes back what it moved, and nothing is lost or left.
TEST_F(Whole, APeersMoveAsTheWriterLetsGoIsNotDeleted) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace";
  std::filesystem::create_directories(scratch_.DriveC() + "/data");
  const std::string databank = scratch_.DriveC() + "/data/vars";
  const std::string swap = Temp() + "/DSP.data.vars.TMP";
  const std::string old = Numbered("k", 20, "v");
  Scratch::Write(databank, old);
  const pid_t traced = Start("/usr/bin/strace", {"-f", "-o", "/dev/null", "-e", "inject=unlink,renameat2:delay_enter=1000000",
                                                 Xeb(), "set", "C:\\data\\vars", "mine", "1"});
  const auto heldAtRelease = [](pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return (syscall >> number) && (number == 87 || number == 316);
  };
  pid_t writer = 0;
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] {
        return (writer = MarkerHolder(swap)) > 0 && Scratch::Read(databank).find("mine=1") != std::string::npos &&
               heldAtRelease(writer);
      },
      30));
  // The peer's move replaces the marker, which the writer has not given back yet (across
  // disks a move is a copy put in place, then the databank deleted).
  Scratch::Write(swap + ".moving", Scratch::Read(databank));
  std::filesystem::rename(swap + ".moving", swap);
  std::filesystem::remove(databank);
  EXPECT_EQ(Finish(traced, 30), 0);
  ASSERT_EQ(Scratch::Read(swap), old + "mine=1\r\n") << "the peer's swap is gone";
  EXPECT_EQ(FilesIn(Temp()).size(), 1u) << "only the peer's swap stands in the temp folder";
  Scratch::Write(databank + ".peer", Scratch::Read(swap) + "peer=1\r\n");
  std::filesystem::rename(databank + ".peer", databank);
  std::filesystem::remove(swap);
  EXPECT_EQ(Scratch::Read(databank), old + "mine=1\r\npeer=1\r\n");
  EXPECT_TRUE(FilesIn(Temp()).empty());
}

// A writer killed after it named its new file and before the rename leaves that file
// beside the databank; the next writer removes it, and nothing else is left.
TEST_F(Whole, AKilledWritersNamedFileIsRemovedByTheNext) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace";
  std::filesystem::create_directories(scratch_.DriveC() + "/data");
  const std::string databank = scratch_.DriveC() + "/data/vars";
  Scratch::Write(databank, "a=1\r\n");
  const pid_t traced = StartXebHeldAtRename({"set", "C:\\data\\vars", "killed", "1"}, 30);
  pid_t writer = 0;
  const std::string swap = Temp() + "/DSP.data.vars.TMP";
  ASSERT_TRUE(testing_support::WaitUntil([&] { return (writer = MarkerHolder(swap)) > 0 && HeldAtRename(writer); }, 30));
  ::kill(writer, SIGKILL);
  ::kill(traced, SIGKILL);  // after the writer: a tracer gone first would let it go on
  Finish(traced, 30);
  ASSERT_TRUE(testing_support::WaitUntil([writer] { return ::kill(writer, 0) != 0; }));  // reaped
  const std::string named = ".vars.new." + std::to_string(writer) + ".";
  const std::vector<std::string> before = FilesIn(scratch_.DriveC() + "/data");
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].rfind(named, 0), 0u) << before[0];
  EXPECT_EQ(RunXeb({"set", "C:\\data\\vars", "next", "2"}), 0);
  EXPECT_EQ(FilesIn(scratch_.DriveC() + "/data"), std::vector<std::string>{"vars"});
  EXPECT_EQ(Scratch::Read(databank), "a=1\r\nnext=2\r\n");
  EXPECT_TRUE(FilesIn(Temp()).empty());
}

// Spellings of one databank in every letter case, with "/", "." and "..", relative or
// not, derive one swap name, so their writers exclude each other.
TEST_F(Whole, SpellingsOfOneDatabankShareItsLock) {
  std::filesystem::create_directories(scratch_.DriveC() + "/t4");
  const std::string databank = scratch_.DriveC() + "/t4/alias";
  Scratch::Write(databank, Numbered("old", 3000, "kept"));
  std::vector<std::unique_ptr<testing_support::Writer>> writers;
  const char* spellings[] = {"C:\\t4\\.\\alias", "c:\\T4\\ALIAS", "C:/t4/Alias",
                             "..\\T4\\alias", "C:\\t4\\\\alias\\", "c:/x/../t4/aLiAs"};
  const int rounds = 60;
  for (int w = 0; w < 6; ++w) writers.push_back(StartSetter(spellings[w], "s" + std::to_string(w), rounds));
  for (auto& writer : writers) EXPECT_EQ(writer->Finish(), "");
  auto entries = Entries(Scratch::Read(databank));
  EXPECT_EQ(entries.size(), 3000u + 6u * rounds);
  for (const auto& [key, values] : entries) ASSERT_EQ(values.size(), 1u) << key;
}

// Input that would break the file, or a file that is no databank: refused at once, with
// a reason, and nothing changes.
TEST_F(Whole, RefusedInputChangesNothingAndSaysWhy) {
  Write("db", "a=1\r\n");
  std::filesystem::create_directories(Host("folder"));
  ASSERT_EQ(::mkfifo(Host("fifo").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"set", "db", "k", "x\nINJECTED=evil"}, "a value may not hold a line break"},
      {{"set", "db", "k", "x\rINJECTED=evil"}, "a value may not hold a line break"},
      {{"set", "db", "a=b", "1"}, "a key may not hold \"=\""},
      {{"set", "db", "a\nb", "1"}, "a key may not hold a line break"},
      {{"append-serial", "db", "L", "x\ny"}, "a value may not hold a line break"},
      {{"simple-add-serial", "db", "L", "x\ny", "1"}, "a value may not hold a line break"},
      {{"set", "folder", "k", "v"}, "C:\\korvan\\folder is not a regular file"},
      {{"set", "fifo", "k", "v"}, "C:\\korvan\\fifo is not a regular file"},
      {{"stamp", "fifo"}, "C:\\korvan\\fifo is not a regular file"},
      {{"simple-add-serial", "fifo", "L", "v", "1"}, "C:\\korvan\\fifo is not a regular file"},
      {{"set", "C:\\..\\..\\x", "k", "v"}, "C:\\..\\..\\x climbs above its drive's root"},
      {{"set", "Q:\\db", "k", "v"}, "Q:\\db: no such drive"},
      {{"set", "C:\\missing\\db", "k", "v"}, "C:\\missing\\db: no such file or directory"},
  };
  const std::string errors = scratch_.Root() + "/errors";
  for (const auto& c : cases) {
    std::string command = "\"" + Xeb() + "\"";
    for (const auto& argument : c.arguments) command += " '" + argument + "'";
    const pid_t xeb = StartShell(command + " 2>'" + errors + "'");
    EXPECT_EQ(Finish(xeb, 10), 1) << command;
    EXPECT_EQ(Scratch::Read(errors), std::string("xeb: ") + c.reason + "\n") << command;
  }
  EXPECT_EQ(Read("db"), "a=1\r\n");
  EXPECT_FALSE(Scratch::Exists(scratch_.Root() + "/x"));
  EXPECT_TRUE(std::filesystem::is_empty(Temp()));
}

// However old a swap file is, a live program's flock keeps it from being taken for a
// stopped writer's; once the flock is gone it is recovered.
TEST_F(Whole, ALiveLockIsNeverRecovered) {
  ::setenv("KORVAN_STALE_SECONDS", "1", 1);
  std::filesystem::create_directories(scratch_.DriveC() + "/data");
  const std::string databank = scratch_.DriveC() + "/data/vars.dat";
  const std::string swap = Temp() + "/DSP.data.vars.dat.TMP";
  Scratch::Write(databank, "a=1\r\n");
  Scratch::Write(swap, "a=1\r\n");
  {
    platform::HostFile held(::open(swap.c_str(), O_RDONLY));
    ASSERT_EQ(::flock(held.Descriptor(), LOCK_EX), 0);
    Data::LimitLockWaits(env, 1);
    const platform::Outcome outcome = Data::TrySetEntry(env, "C:\\data\\vars.dat", "b", "2");
    Data::LimitLockWaits(env, -1);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.reason,
              "C:\\data\\vars.dat is still locked by another program (" + Data::TempDir(env) + "\\DSP.data.vars.dat.TMP)");
    EXPECT_TRUE(Scratch::Exists(swap));
  }
  // Its flock gone, it is a peer's swap left behind: still never taken.
  Data::LimitLockWaits(env, 1.5);
  EXPECT_FALSE(Data::TrySetEntry(env, "C:\\data\\vars.dat", "b", "2").done);
  Data::LimitLockWaits(env, -1);
  EXPECT_EQ(Scratch::Read(swap), "a=1\r\n");
  // A marker of ours that no flock holds was left by a stopped writer: it goes.
  Scratch::Write(swap, "Korvan lock marker\r\nholder: xeb 1 on here\r\n");
  EXPECT_TRUE(Data::TrySetEntry(env, "C:\\data\\vars.dat", "b", "2").done);
  EXPECT_EQ(Scratch::Read(databank), "a=1\r\nb=2\r\n");
  EXPECT_FALSE(Scratch::Exists(swap));
}

// One line of xeb locks: the path, the age in whole seconds, and whether it is held.
bool ListsOneLock(const std::string& output, const std::string& path, const std::string& state) {
  const std::string head = path + "\t";
  const std::string tail = " s\t" + state + "\n";
  return output.size() > head.size() + tail.size() && output.compare(0, head.size(), head) == 0 &&
         output.compare(output.size() - tail.size(), tail.size(), tail) == 0 &&
         output.find('\n') == output.size() - 1;
}

// What a person sees of the locks from the shell, and a recovery that a person chooses;
// a lock that a live program holds is listed as such and not recovered.
TEST_F(Whole, LocksAreListedAndRecoveredFromTheShell) {
  ::setenv("KORVAN_STALE_SECONDS", "3600", 1);
  std::filesystem::create_directories(scratch_.DriveC() + "/data");
  const std::string databank = scratch_.DriveC() + "/data/vars.dat";
  const std::string swap = Temp() + "/DSP.data.vars.dat.TMP";
  const std::string swapName = Data::TempDir(env) + "\\DSP.data.vars.dat.TMP";
  Scratch::Write(databank, "half");
  Scratch::Write(swap, "k=whole\r\n");  // a peer moved it there and died mid-rewrite
  std::string output;
  {
    platform::HostFile held(::open(swap.c_str(), O_RDONLY));
    ASSERT_EQ(::flock(held.Descriptor(), LOCK_EX), 0);
    ASSERT_EQ(Locks(output), 0);
    EXPECT_TRUE(ListsOneLock(output, swapName, "held by a running program")) << output;
    EXPECT_EQ(testing_support::Run(Xeb(), {"recover", "C:\\data\\vars.dat", "--restore-swap"}).status, 1);
    EXPECT_EQ(Scratch::Read(databank), "half");
  }
  ASSERT_EQ(Locks(output), 0);
  EXPECT_TRUE(ListsOneLock(output, swapName, "left by another program: writers wait (xeb recover)")) << output;
  // A person says the swap is this databank's: the half-written databank is kept aside
  // beside it, and the swap goes back.
  EXPECT_EQ(RunXeb({"recover", "C:\\data\\vars.dat", "--restore-swap"}), 0);
  EXPECT_EQ(Scratch::Read(databank), "k=whole\r\n");
  EXPECT_FALSE(Scratch::Exists(swap));
  std::vector<std::string> kept;
  for (const std::string& name : FilesIn(scratch_.DriveC() + "/data")) {
    if (name.rfind("vars.dat.kept-", 0) == 0) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(Scratch::Read(scratch_.DriveC() + "/data/" + kept[0]), "half");
  ASSERT_EQ(Locks(output), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(RunXeb({"recover", "C:\\data\\vars.dat", "--both"}), 2);
}

// In a temp folder that everyone may write to, a swap file that another user planted is
// neither waited for nor moved back: the writer stops at once and names the file.
TEST_F(Whole, ASwapPlantedByAnotherUserStopsTheWriter) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a file as another user";
  ASSERT_EQ(::chmod(scratch_.Temp().c_str(), 01777), 0);
  std::filesystem::create_directories(scratch_.DriveC() + "/data");
  const std::string databank = scratch_.DriveC() + "/data/vars.dat";
  const std::string swap = Temp() + "/DSP.data.vars.dat.TMP";
  Scratch::Write(databank, "a=1\r\n");
  for (bool link : {false, true}) {
    if (link) {
      ASSERT_EQ(::symlink(databank.c_str(), swap.c_str()), 0);
    } else {
      Scratch::Write(swap, "planted=1\r\n");
      ASSERT_EQ(::chown(swap.c_str(), 65534, 65534), 0);
    }
    const platform::Outcome outcome = Data::TrySetEntry(env, "C:\\data\\vars.dat", "b", "2");
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.reason, "locked by another user's file C:\\temp\\DSP.data.vars.dat.TMP");
    EXPECT_EQ(Data::Query(env, "C:\\data\\vars.dat", "a"), "1");
    EXPECT_EQ(Scratch::Read(databank), "a=1\r\n");
    std::filesystem::remove(swap);
  }
}

// A full disk under the databank's folder, under the temp folder, or under both: every
// writing command says why and exits 1, and the databank stays byte for byte as it was.
class FullDisk : public Whole {
 protected:
  void TearDown() override {
    for (const auto& folder : mounted_) databank_testing::Unmount(folder);
    Whole::TearDown();
  }
  bool Mount(const std::string& folder, const std::string& size) {
    std::filesystem::create_directories(folder);
    if (!databank_testing::MountSmallDisk(folder, size)) return false;
    mounted_.push_back(folder);
    return true;
  }
  std::vector<std::string> mounted_;
};

TEST_F(FullDisk, WritersExitOneAndChangeNothing) {
  const std::string disk = scratch_.DriveC() + "/disk";
  const std::string content = Numbered("entry", 1200, "some value that fills the disk");  // about 52 KB
  const struct {
    const char* full;
    bool databankOnDisk;
    bool tempOnDisk;
  } cases[] = {{"the databank's folder", true, false}, {"the temp folder", false, true}, {"both", true, true}};
  const std::vector<std::vector<std::string>> commands = {
      {"set", "k", "v"}, {"append-serial", "entry", "more"}, {"remove", "entry5"}, {"remove-all-serials", "entry5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    if (!Mount(disk, "64k")) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string folder = c.databankOnDisk ? disk : scratch_.DriveC() + "/plain";
    const std::string temp = c.tempOnDisk ? disk + "/temp" : scratch_.Temp();
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(temp);
    ::setenv("TEMP", temp.c_str(), 1);
    Scratch::Write(folder + "/db", content);
    // The temp folder alone on the small disk: filled up to its last byte by another file,
    // so that not even a lock's marker fits.
    if (!c.databankOnDisk) Scratch::Write(disk + "/filler", std::string(128 * 1024, 'x'));
    const std::string name = c.databankOnDisk ? "C:\\disk\\db" : "C:\\plain\\db";
    const std::string errors = scratch_.Root() + "/errors";
    for (auto command : commands) {
      command.insert(command.begin() + 1, name);
      std::string line = "\"" + Xeb() + "\"";
      for (const auto& argument : command) line += " '" + argument + "'";
      EXPECT_EQ(Finish(StartShell(line + " 2>'" + errors + "'"), 10), 1) << line;
      EXPECT_NE(Scratch::Read(errors).find("no space left on device"), std::string::npos) << Scratch::Read(errors);
      EXPECT_EQ(Scratch::Read(folder + "/db"), content) << line;
      EXPECT_TRUE(std::filesystem::is_empty(temp)) << line;
    }
    databank_testing::Unmount(disk);
    mounted_.clear();
    ::setenv("TEMP", scratch_.Temp().c_str(), 1);
  }
}

}  // namespace
