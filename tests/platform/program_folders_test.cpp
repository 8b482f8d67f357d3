// Folder browsing by program path, on real folders in a scratch prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_folders.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

TEST(ProgramFolders, AFolderIsNamedAsTheResolverNamesIt) {
  Scratch scratch;
  std::filesystem::create_directories(scratch.DriveC() + "/Work/Sub");
  Scratch::Write(scratch.DriveC() + "/Work/file.xeb", "");
  const struct {
    const char* typed;
    const char* folder;  // "" for refused
  } cases[] = {
      {"C:", "C:\\"},
      {"c:\\", "C:\\"},
      {"C:\\work", "C:\\Work"},
      {"C:\\WORK\\sub\\", "C:\\Work\\Sub"},
      {"C:/work/sub", "C:\\Work\\Sub"},
      {"C:\\..\\..\\work", "C:\\Work"},
      {"C:\\work\\.\\sub\\..\\\\sub", "C:\\Work\\Sub"},
      {"C:\\work\\file.xeb", ""},  // a file, not a folder
      {"C:\\missing", ""},
      {"Q:\\", ""},  // no such drive
      {"work", ""},  // no drive
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(platform::ExistingProgramFolder(c.typed), c.folder);
  }
}

TEST(ProgramFolders, LevelsLeadFromTheRootDownToTheFolder) {
  const std::vector<platform::FolderLevel> levels = platform::FolderLevels("C:\\Work\\Sub");
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0].path, "C:\\");
  EXPECT_EQ(levels[0].name, "C:\\");
  EXPECT_EQ(levels[1].path, "C:\\Work");
  EXPECT_EQ(levels[1].name, "Work");
  EXPECT_EQ(levels[2].path, "C:\\Work\\Sub");
  EXPECT_EQ(levels[2].name, "Sub");
  EXPECT_EQ(platform::FolderLevels("D:\\").size(), 1u);
  EXPECT_EQ(platform::PathInFolder("C:\\", "a.xeb"), "C:\\a.xeb");
  EXPECT_EQ(platform::PathInFolder("C:\\Work", "a.xeb"), "C:\\Work\\a.xeb");
}

TEST(ProgramFolders, ListingsAreSortedWithoutRegardToCaseAndHideDotNames) {
  Scratch scratch;
  for (const char* name : {"b.XEB", "A.xeb", "c.txt", ".hidden.xeb", "a.xeb"}) {
    Scratch::Write(scratch.DriveC() + "/list/" + name, "");
  }
  for (const char* name : {"Zeta", "alpha", ".dot", "Beta"}) {
    std::filesystem::create_directories(scratch.DriveC() + "/list/" + name);
  }
  EXPECT_EQ(platform::MatchingFiles("C:\\list", "*.xeb"), (std::vector<std::string>{"A.xeb", "a.xeb", "b.XEB"}));
  EXPECT_EQ(platform::Subfolders("C:\\LIST"), (std::vector<std::string>{"alpha", "Beta", "Zeta"}));
  EXPECT_TRUE(platform::MatchingFiles("C:\\missing", "*").empty());
}

TEST(ProgramFolders, PatternsMatchWithoutRegardToCase) {
  const struct {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"wait.LST", "*.lst", true}, {"wait.lst", "w?it.*", true}, {"wait.lst", "*.xeb", false},
      {"a.b.c", "*.c", true},      {"abc", "a*b*c", true},       {"abd", "a*b*c", false},
      {"", "*", true},             {"x", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

}  // namespace
