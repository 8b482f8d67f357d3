// The registry C:\FileLoc stored under another letter case, as a copy from another
// machine may leave it: found, and locked under the swap name every program of the
// family derives for it ("DSP.Root." and the name as the folder lists it).
#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "databank/data.h"
#include "platform/whole_files.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

TEST(RegistryCase, ARegistryStoredInAnotherCaseIsFoundAndLocked) {
  Scratch scratch;
  platform::Environment& env = scratch.env;
  for (const std::string stored : {"FILELOC", "fileloc", "fILElOC"}) {
    SCOPED_TRACE(stored);
    const std::string registry = scratch.DriveC() + "/" + stored;
    Scratch::Write(registry, "STATUS=C:\\temp\\STATUS\r\n");
    EXPECT_EQ(Data::Query(env, "C:\\FileLoc", "STATUS"), "C:\\temp\\STATUS");
    {
      // Another program holds the registry's lock.
      const std::string swap = scratch.Temp() + "/DSP.Root." + stored + ".TMP";
      Scratch::Write(swap, "Korvan lock marker\r\nholder: test\r\n");
      platform::HostFile held(::open(swap.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.Descriptor(), LOCK_EX), 0);
      Data::LimitLockWaits(env, 0);
      const platform::Outcome outcome = Data::TrySetEntry(env, "C:\\FileLoc", "k", "v");
      Data::LimitLockWaits(env, -1);
      EXPECT_FALSE(outcome) << "written under another program's lock";
      EXPECT_EQ(Scratch::Read(registry), "STATUS=C:\\temp\\STATUS\r\n");
      std::filesystem::remove(swap);
    }
    EXPECT_TRUE(Data::TrySetEntry(env, "C:\\FileLoc", "k", "v"));
    EXPECT_EQ(Scratch::Read(registry), "STATUS=C:\\temp\\STATUS\r\nk=v\r\n");
    std::filesystem::remove(registry);
  }
}

}  // namespace
