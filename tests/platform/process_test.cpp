#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

void WriteScript(const std::string& path, const std::string& body) {
  Scratch::Write(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 200 && !Scratch::Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return Scratch::Exists(path);
}

}  // namespace

TEST(StartProgram, StartsADetachedProcessWithoutAZombie) {
  Scratch scratch;
  const std::string marker = scratch.Root() + "/started";
  WriteScript(scratch.DriveC() + "/tool", "echo \"$KORVAN_WINDOW_STATE\" > " + marker + "\n");
  EXPECT_TRUE(platform::StartProgram("C:\\tool", 4));
  ASSERT_TRUE(WaitForFile(marker));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Scratch::Read(marker), "4\n");
  // The program was never our child: nothing is left to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(StartProgram, AMissingDotExeFallsBackToTheBareName) {
  Scratch scratch;
  const std::string marker = scratch.Root() + "/started";
  WriteScript(scratch.DriveC() + "/velt", "touch " + marker + "\n");
  EXPECT_TRUE(platform::StartProgram("C:\\VELT.EXE", 4));
  EXPECT_TRUE(WaitForFile(marker));
}

TEST(StartProgram, TheTextNamesOneProgramAndNothingElse) {
  Scratch scratch;
  const std::string marker = scratch.Root() + "/injected";
  // Neither a shell nor word splitting sees the text.
  EXPECT_FALSE(platform::StartProgram("C:\\nothing; touch " + marker, 4));
  EXPECT_FALSE(platform::StartProgram("C:\\nothing.EXE", 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Scratch::Exists(marker));
}

// The program is no part of our session (a signal to our process group or a closed
// terminal does not reach it) and inherits none of our descriptors.
TEST(StartProgram, TheProgramHasASessionOfItsOwnAndNoneOfOurFiles) {
  Scratch scratch;
  const int ours = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC: a plain exec would pass it on
  ASSERT_GE(ours, 3);
  const std::string marker = scratch.Root() + "/seen";
  WriteScript(scratch.DriveC() + "/tool", "{ cut -d' ' -f6 /proc/$$/stat; [ -e /proc/$$/fd/" + std::to_string(ours) +
                                              " ] && echo open || echo closed; } > " + marker + ".part && mv " +
                                              marker + ".part " + marker + "\n");
  EXPECT_TRUE(platform::StartProgram("C:\\tool", 4));
  ASSERT_TRUE(WaitForFile(marker));
  ::close(ours);
  const std::string seen = Scratch::Read(marker);
  const std::size_t lineEnd = seen.find('\n');
  ASSERT_NE(lineEnd, std::string::npos);
  EXPECT_NE(std::stol(seen.substr(0, lineEnd)), static_cast<long>(::getsid(0)));
  EXPECT_EQ(seen.substr(lineEnd + 1), "closed\n");
}
