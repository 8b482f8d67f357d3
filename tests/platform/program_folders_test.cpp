// Folder browsing by program path, on real folders in a scratch prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_folders.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

// ExistingProgramFolder gives the folder in canonical form with the letter case found on disk:
// "C:\\WORK" becomes "C:\\work". It refuses a file, a missing folder, an unknown drive, a text
// with no drive, and empty text, each with "".
TEST(ProgramFolders, AFolderIsNamedAsTheResolverNamesIt) {
  // The current folder is C:\work: a path without a drive would name a folder there.
  Scratch scratch(Scratch::Drives::Linked);
  std::filesystem::create_directories(scratch.DriveC() + "/work/Sub");
  Scratch::Write(scratch.DriveC() + "/work/file.xeb", "");
  const struct {
    const char* typed;
    const char* folder;  // "" for refused
  } cases[] = {
      {"C:", "C:\\"},
      {"c:\\", "C:\\"},
      {"C:\\WORK", "C:\\work"},
      {"C:\\work\\sub\\", "C:\\work\\Sub"},
      {"C:/work/sub", "C:\\work\\Sub"},
      {"C:\\..\\..\\work", "C:\\work"},
      {"C:\\work\\.\\sub\\..\\\\sub", "C:\\work\\Sub"},
      {"C:\\work\\file.xeb", ""},  // a file, not a folder
      {"C:\\missing", ""},
      {"Q:\\", ""},  // no such drive
      {"Sub", ""},    // no drive: a chooser never takes a folder from the current one
      {"", ""},
  };
  // SCOPED_TRACE tags any failure with the typed text of its case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(platform::ExistingProgramFolder(c.typed), c.folder);
  }
}

// There is one level for each step from the drive's root down. The root level's name is the root
// path itself, and the other levels are named by their last component. This test makes no scratch
// prefix.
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
  // A separator is added only when the folder does not already end in one.
  EXPECT_EQ(platform::PathInFolder("C:\\", "a.xeb"), "C:\\a.xeb");
  EXPECT_EQ(platform::PathInFolder("C:\\Work", "a.xeb"), "C:\\Work\\a.xeb");
}

// Names are sorted without regard to case: "A.xeb" and "a.xeb" both come before "b.XEB". Names
// starting with a dot are left out, c.txt fails the pattern, and a missing folder lists nothing.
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

// "?" matches exactly one character, and "*" matches any run of characters, including none. So ""
// matches "*", while the empty pattern does not match "x".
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
