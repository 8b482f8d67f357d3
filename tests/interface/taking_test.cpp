// What a consumer of an interface file takes, and what it must leave: an entry that a
// peer is still writing, a file that stands where a stale swap would be moved back, and
// a swap kept aside earlier.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "interface/file.h"
#include "platform/files.h"
#include "platform/whole_files.h"
#include "process.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

constexpr const char* kQueue = "C:\\queue\\PO.txt";

class Taking : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(scratch_.DriveC() + "/queue"); }

  std::string QueueHost() const { return scratch_.DriveC() + "/queue/PO.txt"; }

  // Appends bytes as a peer that takes no lock does, in pieces of its own choosing.
  void Append(const std::string& bytes) const {
    platform::HostFile file(::open(QueueHost().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.IsOpen());
    ASSERT_EQ(::write(file.Descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The temp folder made a bind mount of a folder of the queue's own file system: one
  // device, but rename() between the two mounts is refused. False where the machine
  // cannot mount (not root, no mount namespace); unmounted with the fixture.
  bool TempFolderOnABindMount() {
    std::filesystem::create_directories(BindDisk());
    if (::geteuid() != 0 ||
        testing_support::Run("/bin/mount", {"--bind", BindDisk(), scratch_.DriveC() + "/temp"}).status != 0) {
      return false;
    }
    mounted_ = true;
    return true;
  }
  std::string BindDisk() const { return scratch_.Root() + "/temp-disk"; }
  void TearDown() override {
    if (mounted_) testing_support::Run("/bin/umount", {scratch_.DriveC() + "/temp"});
  }

  Scratch scratch_;
  platform::Environment& env = scratch_.env;
  bool mounted_ = false;
};

// A peer has written the last entry up to "SET k = 12" of "SET k = 123": only the
// entries before it are taken; once its line break is there, it is taken whole.
TEST_F(Taking, ALastEntryWithoutItsLineBreakIsNotTakenUntilItIsComplete) {
  File::WriteEntry(env, kQueue, "SET a = 1");
  Append("--- Entry by a peer\r\nSET k = 12");
  EXPECT_EQ(File::ReadTopEntries(env, kQueue), std::vector<std::string>{"SET a = 1\r\n"});

  File::DeleteTopEntries(env, kQueue, 1);
  EXPECT_EQ(File::ReadTopEntries(env, kQueue), std::vector<std::string>{});
  EXPECT_EQ(Scratch::Read(QueueHost()), "--- Entry by a peer\r\nSET k = 12") << "the peer's half entry stays";

  Append("3\r\n");
  EXPECT_EQ(File::ReadTopEntries(env, kQueue), std::vector<std::string>{"SET k = 123\r\n"});
}

// A stale swap is moved back only where no file stands: a file made at the target
// meanwhile (a writer's new queue, a peer's new databank) is never written over, on one
// file system (a rename) or across two (a copy linked in).
TEST_F(Taking, AMoveBackNeverReplacesAFileAtItsTarget) {
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"one file system", scratch_.Temp()},
      {"another file system", "/dev/shm"},
  };
  for (const auto& [what, folder] : folders) {
    SCOPED_TRACE(what);
    struct stat there, here;
    const bool elsewhere = folder != scratch_.Temp();
    if (elsewhere && (::stat(folder.c_str(), &there) != 0 || ::stat(scratch_.Temp().c_str(), &here) != 0 ||
                      there.st_dev == here.st_dev)) {
      continue;  // no second file system on this machine
    }
    const std::string swap = folder + "/DOD.PO.txt.1.2A.TMP." + std::to_string(::getpid());
    Scratch::Write(swap, "--- old\r\nSET k = old\r\n");
    Scratch::Write(QueueHost(), "--- new\r\nSET k = new\r\n");
    {
      platform::HostFile file(::open(swap.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(file.IsOpen());
      EXPECT_FALSE(platform::MoveBack(swap, file.Descriptor(), QueueHost()));
    }
    EXPECT_EQ(Scratch::Read(QueueHost()), "--- new\r\nSET k = new\r\n");
    EXPECT_EQ(Scratch::Read(swap), "--- old\r\nSET k = old\r\n") << "the swap stays for a later look";

    // Where nothing stands, it is moved back.
    std::filesystem::remove(QueueHost());
    {
      platform::HostFile file(::open(swap.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(file.IsOpen());
      EXPECT_TRUE(platform::MoveBack(swap, file.Descriptor(), QueueHost()));
    }
    EXPECT_EQ(Scratch::Read(QueueHost()), "--- old\r\nSET k = old\r\n");
    EXPECT_FALSE(Scratch::Exists(swap));
    std::filesystem::remove(swap);
    std::filesystem::remove(QueueHost());
  }
}

// A stale swap kept aside while its file exists again never replaces one kept before it,
// even within the same second: each keeps its content under a name of its own.
TEST_F(Taking, ASwapKeptAsideNeverReplacesOneKeptBefore) {
  const std::string swap = scratch_.Temp() + "/DOD.PO.txt.1.2A.TMP";
  std::vector<std::string> kept;
  for (const char* content : {"--- first\r\n", "--- second\r\n", "--- third\r\n"}) {
    Scratch::Write(swap, content);
    kept.push_back(platform::SetAside(swap));
    ASSERT_FALSE(kept.back().empty()) << content;
    EXPECT_FALSE(Scratch::Exists(swap));
  }
  EXPECT_EQ(Scratch::Read(kept[0]), "--- first\r\n");
  EXPECT_EQ(Scratch::Read(kept[1]), "--- second\r\n");
  EXPECT_EQ(Scratch::Read(kept[2]), "--- third\r\n");
}

}  // namespace

// The temp folder reached through a bind mount of the queue's own file system: one
// device, but rename() between the two mounts is refused. The rest is put in place all
// the same, still under the lock, and nothing stays in the temp folder.
TEST_F(Taking, ARestIsPutInPlaceAcrossABindMountOfOneFileSystem) {
  if (!TempFolderOnABindMount()) GTEST_SKIP() << "a bind mount needs root and a mount namespace that allows it";
  File::WriteEntry(env, kQueue, "SET a = 1");
  File::WriteEntry(env, kQueue, "SET b = 2");
  File::WriteEntry(env, kQueue, "SET c = 3");
  ASSERT_EQ(::chmod(QueueHost().c_str(), 0604), 0);
  const platform::Outcome outcome = File::TryDeleteTopEntries(env, kQueue, 1);
  EXPECT_TRUE(outcome) << outcome.reason;
  struct stat info {};
  ASSERT_EQ(::stat(QueueHost().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u) << "the file's mode is lost";
  EXPECT_EQ(File::ReadTopEntries(env, kQueue), (std::vector<std::string>{"SET b = 2\r\n", "SET c = 3\r\n"}));
  EXPECT_TRUE(std::filesystem::is_empty(BindDisk())) << "the swap stayed in the temp folder";
}

// The same bind mount for a consumer's own swap that a stopped consumer left while the
// file is missing: moved back to the file by a copy, since the rename is refused.
TEST_F(Taking, AStaleSwapOfOursIsMovedBackAcrossABindMountOfOneFileSystem) {
  if (!TempFolderOnABindMount()) GTEST_SKIP() << "a bind mount needs root and a mount namespace that allows it";
  const std::string rest = "--- Entry by DOD Default on x\r\nSET b = 2\r\n";
  Scratch::Write(scratch_.DriveC() + "/temp/DOD.PO.txt.0.ABC.TMP", rest);
  const platform::Outcome outcome = File::TryDeleteTopEntries(env, kQueue, 1);
  EXPECT_TRUE(outcome) << outcome.reason;
  EXPECT_EQ(Scratch::Read(QueueHost()), rest) << "the swap's entries are not back in the file";
  EXPECT_TRUE(std::filesystem::is_empty(BindDisk())) << "the swap stayed in the temp folder";
}
