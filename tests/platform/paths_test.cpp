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

// The form of a path from its text alone: "/" as "\", "." and doubled separators gone,
// ".." resolved but never above a drive's root, and kept at the start of a relative path.
TEST(Paths, CanonicalForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\t4\\alias", "C:\\t4\\alias"},
      {"c:\\T4\\ALIAS", "C:\\T4\\ALIAS"},  // words keep their case here
      {"C:/t4/alias", "C:\\t4\\alias"},
      {"C:\\t4/./alias", "C:\\t4\\alias"},
      {"C:\\t4\\\\alias\\", "C:\\t4\\alias"},
      {"C:\\x\\..\\t4\\alias", "C:\\t4\\alias"},
      {"C:/../../x", "C:\\x"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"C:..\\x", "C:\\x"},
      {"C:", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:\\..", "C:\\"},
      {"\\..\\x", "\\x"},
      {"..\\f", "..\\f"},
      {"../f", "..\\f"},
      {"..\\..\\..\\x", "..\\..\\..\\x"},
      {"a\\..\\..\\x", "..\\x"},
      {".\\a\\.\\b", "a\\b"},
      {"daC:\\..\\c:/./b/", "C:\\b"},
      {"x", "x"},
      {"", ""},
  };
  for (const auto& [path, canonical] : cases) {
    EXPECT_EQ(platform::CanonicalProgramPath(path), canonical) << path;
    EXPECT_EQ(platform::CanonicalProgramPath(canonical), canonical) << path;  // stays as it is
  }
  EXPECT_TRUE(platform::ClimbsAboveRoot("C:/../x"));
  EXPECT_TRUE(platform::ClimbsAboveRoot("..\\x"));
  EXPECT_FALSE(platform::ClimbsAboveRoot("C:\\a\\..\\x"));
}

// Every spelling and letter case of one file, relative ones included, gives one listed
// path; its host path never lies outside the drive.
TEST(Paths, EverySpellingOfAFileIsListedAlike) {
  Scratch scratch;
  const std::string c = scratch.DriveC();
  std::filesystem::create_directories(c + "/T4/sub");
  Scratch::Write(c + "/T4/Alias", "x");
  ASSERT_EQ(::chdir((c + "/T4/sub").c_str()), 0);
  const char* spellings[] = {
      "C:\\T4\\Alias", "c:\\t4\\alias", "C:/T4/ALIAS", "c:/t4/./alias/", "C:\\x\\..\\t4\\\\ALIAS",
      "C:\\..\\..\\t4\\alias", "..\\alias", "../ALIAS", "..\\..\\t4\\alias", "..\\..\\..\\..\\T4\\alias",
      "\\t4\\alias", ".\\..\\Alias",
  };
  for (const char* spelling : spellings) {
    EXPECT_EQ(platform::ListedProgramPath(spelling), "C:\\T4\\Alias") << spelling;
    EXPECT_EQ(platform::HostPath(spelling), c + "/T4/Alias") << spelling;
  }
  // A missing file keeps its own spelling; its folder is spelled as listed.
  EXPECT_EQ(platform::ListedProgramPath("c:/t4/NEW"), "C:\\T4\\NEW");
  EXPECT_EQ(platform::ListedProgramPath("C:\\"), "C:\\");
  // Climbing out of a relative path ends at the drive's root, never above it.
  EXPECT_EQ(platform::HostPath("..\\..\\..\\..\\x"), c + "/x");
  EXPECT_EQ(platform::HostPath("C:/../../x"), c + "/x");
  EXPECT_EQ(platform::DirectHostPath("C:/../../x"), c + "/x");
  ASSERT_EQ(::chdir("/"), 0);
}

// A typed program path names a drive first; only such texts are taken, spelled as listed.
TEST(Paths, TypedProgramPaths) {
  Scratch scratch;
  std::filesystem::create_directories(scratch.DriveC() + "/T4");
  Scratch::Write(scratch.DriveC() + "/T4/Alias", "x");
  const struct {
    const char* typed;
    const char* taken;
  } cases[] = {
      {"C:\\T4\\Alias", "C:\\T4\\Alias"}, {" c:/t4/alias ", "C:\\T4\\Alias"}, {"c:/T4/./x/../ALIAS", "C:\\T4\\Alias"},
      {"c:/t4/new.lst", "C:\\T4\\new.lst"}, {"C:\\", "C:\\"}, {"alias", ""}, {"T4\\Alias", ""}, {"C:", ""},
      {"C:T4", ""}, {"1:\\x", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::TypedProgramPath(c.typed), c.taken) << c.typed;
}

// A swap name is exact, but the temp folder it lies in is found as any other folder.
TEST(Paths, NamedFileInAFolderOfAnyCase) {
  Scratch scratch;
  EXPECT_EQ(platform::HostPathOfNamedFile("C:\\TEMP\\DSP.data.vars.TMP"), scratch.Temp() + "/DSP.data.vars.TMP");
  EXPECT_EQ(platform::HostPathOfNamedFile("c:/Temp/dsp.x.TMP"), scratch.Temp() + "/dsp.x.TMP");
  EXPECT_EQ(platform::HostPathOfNamedFile("Q:\\temp\\x"), "");
}
