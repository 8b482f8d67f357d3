#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/paths.h"
#include "scratch.h"

using testing_support::Scratch;

TEST(Drives, FirstUseCreatesDriveCAndTheHostRoot) {
  Scratch scratch;
  EXPECT_EQ(platform::DriveLetters(), (std::vector<char>{'C', 'Z'}));
  EXPECT_EQ(platform::DriveRoot('c'), scratch.Root() + "/prefix/drive_c");
  EXPECT_EQ(platform::DriveRoot('Z'), "/");
  EXPECT_EQ(platform::DriveRoot('D'), "");
}

TEST(Drives, AddingALinkAddsADrive) {
  Scratch scratch;
  platform::EnsureDrives();
  std::filesystem::create_directories(scratch.Root() + "/disk-d");
  ASSERT_EQ(::symlink((scratch.Root() + "/disk-d").c_str(), (scratch.Root() + "/prefix/dosdevices/d:").c_str()), 0);
  EXPECT_EQ(platform::DriveLetters(), (std::vector<char>{'C', 'D', 'Z'}));
  EXPECT_EQ(platform::HostPath("d:\\x"), scratch.Root() + "/disk-d/x");
  EXPECT_EQ(platform::ProgramPath(scratch.Root() + "/disk-d/x"), "D:\\x");
}

TEST(Paths, ProgramToHostAndBack) {
  Scratch scratch;
  const std::string c = scratch.DriveC();
  std::filesystem::create_directories(c + "/Apps/Data");
  Scratch::Write(c + "/Apps/Data/Vars.dat", "x");
  struct Row {
    const char* program;
    std::string host;
  } rows[] = {
      {"C:\\FileLoc", c + "/FileLoc"},                       // missing: kept as written
      {"c:\\apps\\data\\vars.DAT", c + "/Apps/Data/Vars.dat"},  // found without regard to case
      {"C:\\APPS\\new\\file.txt", c + "/Apps/new/file.txt"},  // first missing component stays
      {"C:\\", c},
      {"C:", c},
      {"Z:\\tmp", "/tmp"},
      {"Q:\\nothing", ""},  // no such drive
  };
  for (const auto& row : rows) EXPECT_EQ(platform::HostPath(row.program), row.host) << row.program;

  EXPECT_EQ(platform::ProgramPath(c + "/Apps/Data/Vars.dat"), "C:\\Apps\\Data\\Vars.dat");
  EXPECT_EQ(platform::ProgramPath(c), "C:\\");
  EXPECT_EQ(platform::ProgramPath(c + "/missing.txt"), "C:\\missing.txt");
  EXPECT_EQ(platform::ProgramPath("/usr/bin"), "Z:\\usr\\bin");
}

TEST(Paths, ProgramFolderAndTempFolder) {
  Scratch scratch;
  EXPECT_EQ(platform::ProgramFolder(), "C:\\korvan");
  EXPECT_EQ(platform::TempFolder(), "C:\\temp");
  ::setenv("XEB", "D:\\Spool", 1);  // not a host path: taken unchanged
  EXPECT_EQ(platform::TempFolder(), "D:\\Spool");
  ::unsetenv("XEB");
  ::unsetenv("TEMP");
  ::setenv("TMP", "/", 1);
  EXPECT_EQ(platform::TempFolder(), "Z:");
  ::unsetenv("TMP");
  EXPECT_EQ(platform::TempFolder(), "C:\\korvan");
  EXPECT_EQ(platform::DrivePrefix("c:\\x"), "C:");
}
