// Real processes against interface files when things go wrong: a consumer killed at
// random moments, a full disk, a removal that keeps failing under the stand-in, and
// files planted by another user in a temp folder that everyone may write to.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "databank/data.h"
#include "fixed_clock.h"
#include "interface/file.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "lock_probe.h"
#include "process.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

// Waits until every file in the folder is older than the shortest grace one may set
// (a second), so that a consumer may take them for leftovers; false after a long while.
bool AllOlderThanASecond(const std::string& folder) {
  for (int pass = 0; pass < 3000; ++pass) {
    bool young = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      struct stat info;
      if (::lstat(entry.path().c_str(), &info) != 0) continue;
      young = young || std::time(nullptr) - info.st_ctime < 2;
    }
    if (!young) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

const std::string kXeb = XEB_PATH;
const std::string kStandin = VELT_STANDIN_PATH;
constexpr uid_t kNobody = 65534;

class Troubles : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& folder : mounts_) ::umount2(folder.c_str(), MNT_DETACH);
  }

  // A small tmpfs at a new folder under C:\; false when the host refuses (not root).
  bool Mount(const std::string& name, const std::string& options) {
    const std::string folder = scratch_.DriveC() + "/" + name;
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounts_.push_back(folder);
    return true;
  }

  // Fills the file system of the folder: its blocks, or with inodes, its inodes.
  static void Fill(const std::string& folder, bool inodes) {
    for (int i = 0;; ++i) {
      const std::string name = folder + "/filler" + std::to_string(i);
      FILE* file = std::fopen(name.c_str(), "w");
      if (file == nullptr) return;
      if (!inodes) {
        std::vector<char> block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
        }
      }
      std::fclose(file);
      if (!inodes) return;
    }
  }

  Scratch scratch_;
  platform::Environment& env = scratch_.env;
  std::vector<std::string> mounts_;
};

// Processor time (user and system) a process has used, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t at = text.rfind(')');
  std::vector<std::string> fields;
  std::string field;
  for (char c : text.substr(at + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
  return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string Body(int number) {
  char text[64];
  std::snprintf(text, sizeof text, "entry %06d\r\n", number);
  return text + std::string(1000, 'x');
}

}  // namespace

// A consumer killed at random moments, 100 times, on a file of 20 MB: the file always
// holds a whole tail of the entries in order, no entry is lost or torn, and each kill
// takes at most the top entry away. Whatever it leaves in the temp folder goes with the
// next consumer.
TEST_F(Troubles, KilledConsumerLeavesTheFileWhole) {
  // One clock for every header, so all entries have one length.
  env.clock = [] { return testing_support::At(73793.25); };
  constexpr int kEntries = 20000;
  std::string all;
  for (int i = 0; i < kEntries; ++i) {
    all += "--- Entry by DOD Default on 09-05-2002 20:29:53.25\r\nSET SOURCE = 0.0.0.0\r\n" + Body(i) + "\r\n";
  }
  const std::size_t entryLength = all.size() / kEntries;
  const std::string host = scratch_.Home() + "/PO.txt";
  Scratch::Write(host, all);

  std::mt19937 random(12345);
  int first = 0;
  // Kills go on until 20 of them have stopped a consumer between taking the file's lock
  // and the rename that ends its rewrite: the cases this test is for, whatever the
  // machine's pace. The consumer is stopped first, so that what it holds can be seen.
  int inRewrite = 0;
  int kill = 0;
  for (; inRewrite < 20 && kill < 1000; ++kill) {
    const pid_t consumer = testing_support::Start(kXeb, {"delete-top", "PO.txt"});
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));  // a random moment to kill it
    ::kill(consumer, SIGSTOP);
    if (testing_support::HoldsTheLockOf(consumer, testing_support::InodeOf(host))) ++inRewrite;
    ::kill(consumer, SIGKILL);
    testing_support::Wait(consumer);

    const std::uintmax_t size = std::filesystem::file_size(host);
    ASSERT_EQ(size % entryLength, 0u) << "kill " << kill;
    const int now = kEntries - static_cast<int>(size / entryLength);
    ASSERT_TRUE(now == first || now == first + 1) << "kill " << kill << ": from " << first << " to " << now;
    first = now;
  }
  // What is left is exactly the tail of the entries, byte for byte.
  ASSERT_EQ(Scratch::Read(host), all.substr(static_cast<std::size_t>(first) * entryLength));
  std::printf("kills inside a rewrite: %d of %d; entries taken: %d\n", inRewrite, kill, first);
  EXPECT_EQ(inRewrite, 20) << "too few kills landed inside a rewrite for the test to tell";

  // What the killed ones left in the temp folder are swaps of ours, named before their
  // rename: the file still holds every entry they hold. The next consumer deletes them
  // at once (no flock on them proves their consumers gone), and nothing is left for a
  // person to look at.
  EXPECT_EQ(testing_support::Run(kXeb, {"delete-top", "PO.txt"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
  EXPECT_EQ(File::SplitSource(File::ReadTopEntry(env, "PO.txt")).body, Body(first + 1));
}

// A full disk: write-entry and delete-top say so with exit status 1 and leave the file
// byte for byte as it was.
TEST_F(Troubles, FullDiskChangesNothingAndSaysSo) {
  if (!Mount("full", "size=256k")) GTEST_SKIP() << "needs root to mount a small disk";
  const std::string folder = scratch_.DriveC() + "/full";
  ::setenv("TEMP", folder.c_str(), 1);
  for (int i = 0; i < 3; ++i) File::WriteEntry(env, "C:\\full\\PO.txt", Body(i));
  Fill(folder, false);
  const std::string before = Scratch::Read(folder + "/PO.txt");

  const std::string big(20000, 'b');
  const testing_support::Result write = testing_support::Run(kXeb, {"write-entry", "C:\\full\\PO.txt", big});
  EXPECT_EQ(write.status, 1);
  EXPECT_EQ(Scratch::Read(folder + "/PO.txt"), before);

  const testing_support::Result remove = testing_support::Run(kXeb, {"delete-top", "C:\\full\\PO.txt"});
  EXPECT_EQ(remove.status, 1);
  EXPECT_EQ(Scratch::Read(folder + "/PO.txt"), before);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().rfind("DOD.", 0), std::string::npos) << "no swap left";
  }
  ::setenv("TEMP", scratch_.Temp().c_str(), 1);
}

// The interface file on a full disk and the temp folder on another file system: the
// rest of the file is written beside the file, where the rename can put it in place, so
// the consumer says that this disk is full and makes nothing in the temp folder.
TEST_F(Troubles, FullDiskBesideATempFolderElsewhere) {
  if (!Mount("full", "size=256k")) GTEST_SKIP() << "needs root to mount a small disk";
  const std::string folder = scratch_.DriveC() + "/full";
  for (int i = 0; i < 3; ++i) File::WriteEntry(env, "C:\\full\\PO.txt", Body(i));
  Fill(folder, false);
  const std::string before = Scratch::Read(folder + "/PO.txt");
  const testing_support::Result remove = testing_support::Run(kXeb, {"delete-top", "C:\\full\\PO.txt"});
  EXPECT_EQ(remove.status, 1);
  EXPECT_EQ(remove.error, "xeb: cannot delete the top entry of C:\\full\\PO.txt: writing its rest in C:\\full: "
                          "no space left on device\n");
  EXPECT_EQ(Scratch::Read(folder + "/PO.txt"), before);
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".PO.txt.new.", 0), std::string::npos) << "no new file left";
  }
  // With room again the same consumer takes the top entry, still without the temp folder.
  std::filesystem::remove(folder + "/filler0");
  EXPECT_EQ(testing_support::Run(kXeb, {"delete-top", "C:\\full\\PO.txt"}).status, 0);
  EXPECT_EQ(File::ReadTopEntry(env, "C:\\full\\PO.txt"), Body(1) + "\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
}

// The stand-in whose removal keeps failing (no inode left beside its PO input file for
// the rewritten file) carries out each entry once, waits without using the processor,
// and removes the entries once it can.
TEST_F(Troubles, StandinWithAFailingRemovalRunsEachEntryOnce) {
  if (!Mount("queue", "size=1m,nr_inodes=8")) GTEST_SKIP() << "needs root to mount a small disk";
  const std::string folder = scratch_.DriveC() + "/queue";
  Data::SetEntry(env, "C:\\FileLoc", "VELT PO Input", "C:\\queue\\In.txt");
  for (const char* value : {"a", "b", "c"}) File::WriteEntry(env, "C:\\queue\\In.txt", std::string("APPEND runs = ") + value);
  Fill(folder, true);

  const std::string home = scratch_.DriveC() + "/velt";
  std::filesystem::create_directories(home);
  ::setenv("KORVAN_HOME", home.c_str(), 1);
  const pid_t standin = testing_support::Start(kStandin, {});
  ::setenv("KORVAN_HOME", scratch_.Home().c_str(), 1);
  const std::string variables = "C:\\velt\\Data_Variables";
  ASSERT_TRUE(testing_support::WaitUntil([&] { return Data::FindSerialNumber(env, variables, "runs", "c") == 3; }));

  const double before = CpuSeconds(standin);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the span over which its processor time is measured
  const double used = CpuSeconds(standin) - before;
  EXPECT_LT(used, 0.1) << "over 5% of a core while the removal fails";
  EXPECT_NE(Scratch::Read(folder + "/In.txt"), "") << "the removal cannot have succeeded";

  std::filesystem::remove(folder + "/filler0");
  EXPECT_TRUE(testing_support::WaitUntil([&] { return Scratch::Read(folder + "/In.txt").empty(); }));
  EXPECT_EQ(Data::FindSerialNumber(env, variables, "runs", "a"), 1);
  EXPECT_EQ(Data::FindSerialNumber(env, variables, "runs", "c"), 3);
  EXPECT_EQ(Data::Query(env, variables, "runs4"), "") << "no entry ran twice";
  ::kill(standin, SIGTERM);
  EXPECT_EQ(testing_support::Wait(standin), 0);
}

// In a temp folder that everyone may write to, files that another user planted are not
// run, read, written through or waited for.
TEST_F(Troubles, FilesPlantedInASharedTempFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  const std::string temp = scratch_.Temp();
  ASSERT_EQ(::chmod(temp.c_str(), 01777), 0);
  const auto plant = [&](const std::string& name, const std::string& content) {
    Scratch::Write(temp + "/" + name, content);
    ASSERT_EQ(::chown((temp + "/" + name).c_str(), kNobody, kNobody), 0);
  };
  const std::string marker = scratch_.Root() + "/ran";

  // A STATUS that names their program as VELT's: not read, so nothing is started.
  plant("theirs.sh", "#!/bin/sh\ntouch " + marker + "\n");
  ::chmod((temp + "/theirs.sh").c_str(), 0755);
  plant("STATUS", "VELT path=C:\\temp\\theirs.sh\r\nVELT running=No\r\n");
  const testing_support::Result installed = testing_support::Run(kXeb, {"is-installed", "VELT"});
  EXPECT_EQ(installed.status, 1) << "a reader refuses it, as a writer does";
  EXPECT_EQ(installed.output, "");
  EXPECT_EQ(testing_support::Run(kXeb, {"run-app", "VELT"}).status, 1) << "nothing registered, nothing to start";
  EXPECT_EQ(testing_support::Run(kXeb, {"register", "Tool"}).status, 1) << "refused, not written";
  EXPECT_EQ(Scratch::Read(temp + "/STATUS"), "VELT path=C:\\temp\\theirs.sh\r\nVELT running=No\r\n") << "not written";
  std::filesystem::remove(temp + "/STATUS");

  // A link to a file only root may read: its content is not copied into STATUS.
  const std::string secret = scratch_.Root() + "/secret";
  Scratch::Write(secret, "password=swordfish\r\n");
  ::chmod(secret.c_str(), 0600);
  std::filesystem::create_symlink(secret, temp + "/STATUS");
  ::lchown((temp + "/STATUS").c_str(), kNobody, kNobody);
  testing_support::Run(kXeb, {"register", "Tool"});
  EXPECT_TRUE(std::filesystem::is_symlink(temp + "/STATUS"));
  EXPECT_EQ(Scratch::Read(secret), "password=swordfish\r\n");
  std::filesystem::remove(temp + "/STATUS");

  // A dangling link: nothing is created where it points.
  const std::string victim = scratch_.Root() + "/victim";
  std::filesystem::create_symlink(victim, temp + "/STATUS");
  ::lchown((temp + "/STATUS").c_str(), kNobody, kNobody);
  testing_support::Run(kXeb, {"register", "Tool"});
  EXPECT_FALSE(std::filesystem::exists(victim));
  std::filesystem::remove(temp + "/STATUS");

  // Our own STATUS, and their swap file of it: the write stops at once with the reason.
  EXPECT_EQ(testing_support::Run(kXeb, {"register", "Tool"}).status, 0);
  EXPECT_EQ(testing_support::Run(kXeb, {"is-running", "Tool"}).output, "yes\n");
  plant("DSP.temp.STATUS.TMP", "Tool running=No\r\n");
  EXPECT_EQ(testing_support::Run(kXeb, {"set", "C:\\temp\\STATUS", "k", "v"}).status, 1);
  EXPECT_EQ(Scratch::Read(temp + "/DSP.temp.STATUS.TMP"), "Tool running=No\r\n");
  EXPECT_EQ(testing_support::Run(kXeb, {"is-running", "Tool"}).output, "yes\n") << "their swap is never moved back";

  // Their DOD swap files, and a link under a DOD name, neither stop a consumer nor
  // are touched by it.
  File::WriteEntry(env, "PO.txt", "one");
  File::WriteEntry(env, "PO.txt", "two");
  ::setenv("KORVAN_STALE_SECONDS", "1", 1);
  plant("DOD.PO.txt.1.0.TMP", "theirs");
  std::filesystem::create_symlink(secret, temp + "/DOD.PO.txt.2.0.TMP");
  ASSERT_TRUE(AllOlderThanASecond(temp));
  EXPECT_EQ(testing_support::Run(kXeb, {"delete-top", "PO.txt"}).status, 0);
  ::unsetenv("KORVAN_STALE_SECONDS");
  EXPECT_EQ(File::ReadTopEntry(env, "PO.txt"), "two\r\n");
  EXPECT_EQ(Scratch::Read(temp + "/DOD.PO.txt.1.0.TMP"), "theirs");
  EXPECT_EQ(Scratch::Read(secret), "password=swordfish\r\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}
