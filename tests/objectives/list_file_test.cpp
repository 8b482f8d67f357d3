// list_file_test.cpp - reading, saving and keeping objectives files on real files.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "objectives/list_file.h"
#include "platform/paths.h"
#include "scratch.h"

using objectives::ReadOutcome;
using testing_support::Scratch;
using Rows = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Maps a program path to the host file that platform::HostPath gives for it, so each test writes
// its fixture exactly where the reader will look.
std::string Host(const std::string& programPath) { return platform::HostPath(programPath); }

}  // namespace

// A CRLF, a lone CR and an LF each end a row, and a final break adds no empty row after it. In "
// AUTORUN \r\n\r\n" the second break ends an empty line, which gives the rows " AUTORUN " and "".
// Spaces are kept as they are, and empty content is still Read, with no rows.
TEST(ReadObjectivesFile, TakesEveryKindOfLineBreak) {
  Scratch scratch;
  struct Case {
    std::string content;
    Rows rows;
  } cases[] = {
      {"", Rows{}},
      {"a\r\nb\r\n", Rows{"a", "b"}},
      {"a\rb", Rows{"a", "b"}},
      {"a\nb\n", Rows{"a", "b"}},
      {" AUTORUN \r\n\r\n", Rows{" AUTORUN ", ""}},
  };
  // All cases rewrite the same file, so each read sees only that case's content.
  for (const Case& c : cases) {
    Scratch::Write(Host("C:\\list.lst"), c.content);
    const objectives::ListRead list = objectives::ReadObjectivesFile("C:\\list.lst");
    EXPECT_EQ(list.outcome, ReadOutcome::Read) << c.content;
    EXPECT_EQ(list.rows, c.rows) << c.content;
  }
}

// What is not an ordinary file of a bounded size is refused at once: nothing waits for a
// writer that never comes, and nothing reads without end.
TEST(ReadObjectivesFile, RefusesWhatIsNotAnOrdinaryFileOfBoundedSize) {
  Scratch scratch;
  const std::string c = scratch.DriveC();
  fs::create_directories(c + "/folder.lst");
  // The test stops if the FIFO cannot be made, because the FIFO case would otherwise prove
  // nothing.
  ASSERT_EQ(::mkfifo((c + "/fifo.lst").c_str(), 0666), 0);
  // The link leads to a device, so following it must still end in NotAFile, with no endless read
  // of zeros.
  fs::create_symlink("/dev/zero", c + "/zero.lst");
  {
    Scratch::Write(c + "/big.lst", "");
    // resize_file makes big.lst one byte past kLargestList, which is TooLarge. limit.lst is
    // exactly kLargestList and is still Read, so a file of the limit's own size is taken.
    fs::resize_file(c + "/big.lst", objectives::kLargestList + 1);
    Scratch::Write(c + "/limit.lst", "");
    fs::resize_file(c + "/limit.lst", objectives::kLargestList);
  }
  struct Case {
    const char* path;
    ReadOutcome outcome;
  } cases[] = {
      {"C:\\missing.lst", ReadOutcome::Missing},   {"C:\\nofolder\\x.lst", ReadOutcome::Missing},
      {"C:\\folder.lst", ReadOutcome::NotAFile},   {"C:\\fifo.lst", ReadOutcome::NotAFile},
      {"C:\\zero.lst", ReadOutcome::NotAFile},     {"C:\\big.lst", ReadOutcome::TooLarge},
      {"C:\\limit.lst", ReadOutcome::Read},
  };
  for (const Case& each : cases) {
    const objectives::ListRead list = objectives::ReadObjectivesFile(each.path);
    EXPECT_EQ(list.outcome, each.outcome) << each.path;
    // Whatever the refusal, no rows come back with it.
    if (each.outcome != ReadOutcome::Read) {
      EXPECT_TRUE(list.rows.empty()) << each.path;
    }
  }
  // limit.lst is all zero bytes with no line break, so it reads as one single row.
  EXPECT_EQ(objectives::ReadObjectivesFile("C:\\limit.lst").rows.size(), 1u);
}

// A name with no file yet may be saved to. So may the file whose host path listFile holds, found
// without regard to case, as "C:\\MINE.LST" shows. Any other existing file is refused, and so is
// every existing file while listFile is empty.
TEST(MaySaveAt, OnlyANewNameOrTheListsOwnFile) {
  Scratch scratch;
  Scratch::Write(Host("C:\\mine.lst"), "a\r\n");
  Scratch::Write(Host("C:\\other.lst"), "b\r\n");
  const std::string mine = Host("C:\\mine.lst");
  struct Case {
    const char* path;
    std::string listFile;
    bool may;
  } cases[] = {
      {"C:\\new.lst", "", true},          {"C:\\mine.lst", mine, true},  {"C:\\MINE.LST", mine, true},
      {"C:\\other.lst", mine, false},     {"C:\\mine.lst", "", false},
  };
  for (const Case& each : cases) EXPECT_EQ(objectives::MaySaveAt(each.path, each.listFile), each.may) << each.path;
}

// SaveProblem returns, without writing, the same text that WriteObjectivesTo then returns, and ""
// means success. Only on success is listFile set to the host path written. Rows{"a", ""} becomes
// "a\r\n\r\n": every row, the empty one included, ends in CRLF.
TEST(WriteObjectivesTo, WritesCrLfLinesOnlyWhereTheListMayGo) {
  Scratch scratch;
  const std::string c = scratch.DriveC();
  Scratch::Write(c + "/other.lst", "precious\r\n");
  fs::create_directories(c + "/folder");
  ASSERT_EQ(::mkfifo((c + "/fifo.lst").c_str(), 0666), 0);
  struct Case {
    const char* path;
    std::string failure;
  } cases[] = {
      {"C:\\new.lst", ""},
      {"C:\\missing\\new.lst", "no such folder"},
      {"C:\\other.lst", "another file is there"},
      {"C:\\folder", "a folder is there"},
      {"C:\\fifo.lst", "another file is there"},
  };
  for (const Case& each : cases) {
    // listFile starts empty on each pass, so only a name with nothing there yet may be written.
    std::string listFile;
    EXPECT_EQ(objectives::SaveProblem(each.path, listFile), each.failure) << each.path;
    EXPECT_EQ(objectives::WriteObjectivesTo(each.path, Rows{"a", ""}, listFile), each.failure) << each.path;
    EXPECT_EQ(listFile, each.failure.empty() ? Host(each.path) : std::string()) << each.path;
  }
  EXPECT_EQ(Scratch::Read(c + "/new.lst"), "a\r\n\r\n");
  // other.lst is unchanged, which shows that a refused write leaves nothing behind.
  EXPECT_EQ(Scratch::Read(c + "/other.lst"), "precious\r\n");
  // The list's own file is written again; an empty list empties it.
  std::string listFile = Host("C:\\new.lst");
  EXPECT_EQ(objectives::WriteObjectivesTo("C:\\new.lst", Rows{}, listFile), "");
  EXPECT_EQ(Scratch::Read(c + "/new.lst"), "");
  // A place the user chose replaces an ordinary file there, and nothing else.
  listFile.clear();
  EXPECT_EQ(objectives::WriteObjectivesAs("C:\\other.lst", Rows{"b"}, listFile), "");
  EXPECT_EQ(Scratch::Read(c + "/other.lst"), "b\r\n");
  EXPECT_EQ(listFile, Host("C:\\other.lst"));
  EXPECT_EQ(objectives::WriteObjectivesAs("C:\\fifo.lst", Rows{"b"}, listFile), "another file is there");
  EXPECT_EQ(objectives::WriteObjectivesAs("C:\\folder", Rows{"b"}, listFile), "a folder is there");
}

// The kept copy takes the list's file name plus ".unsaved", then "2", "3" and so on. Both the file
// and the dangling link count as taken, so the copy lands at o.lst.unsaved3, and the link's target
// is never created.
TEST(KeepEdit, TakesTheFirstFreeNameInTheProgramFolderAndNeverReplacesAnything) {
  Scratch scratch;
  const std::string home = scratch.Home();
  Scratch::Write(home + "/o.lst.unsaved", "older\r\n");
  // The older copy is dated an hour back, so NewestKeptList must pick unsaved3 by its newer time.
  fs::last_write_time(home + "/o.lst.unsaved", fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::create_symlink(home + "/nowhere", home + "/o.lst.unsaved2");  // a dangling link is taken too
  EXPECT_EQ(objectives::KeepEdit("D:\\d\\o.lst", Rows{"mine"}), platform::ProgramFolder() + "\\o.lst.unsaved3");
  EXPECT_EQ(Scratch::Read(home + "/o.lst.unsaved3"), "mine\r\n");
  EXPECT_EQ(Scratch::Read(home + "/o.lst.unsaved"), "older\r\n");
  EXPECT_FALSE(fs::exists(home + "/nowhere"));
  const objectives::KeptList newest = objectives::NewestKeptList();
  EXPECT_EQ(newest.path, platform::ProgramFolder() + "\\o.lst.unsaved3");
}

// Folders that take no file (read-only file systems, which stop root as well): the edit
// goes to the temp folder, else to the state folder.
TEST(KeepEdit, FoldersThatTakeNoFileSendTheEditOn) {
  Scratch scratch;
  // The state folder lies in the scratch root, so the last fallback writes there and nowhere else.
  const std::string state = scratch.Root() + "/state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  std::vector<std::string> mounted;
  auto readOnly = [&mounted](const std::string& folder) {
    // Mounting needs privilege. A failure returns false, so the test is skipped rather than
    // failed.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) return false;
    mounted.push_back(folder);
    return true;
  };
  if (!readOnly(scratch.Home())) GTEST_SKIP() << "no read-only file system can be mounted here";
  EXPECT_EQ(objectives::KeepEdit("C:\\korvan\\Objectives.lst", Rows{"a"}), platform::TempFolder() + "\\Objectives.lst.unsaved");
  EXPECT_EQ(Scratch::Read(scratch.Temp() + "/Objectives.lst.unsaved"), "a\r\n");
  ASSERT_TRUE(readOnly(scratch.Temp()));
  EXPECT_EQ(objectives::KeepEdit("C:\\korvan\\Objectives.lst", Rows{"b"}),
            platform::ProgramPath(state + "/korvan/Objectives.lst.unsaved"));
  EXPECT_EQ(Scratch::Read(state + "/korvan/Objectives.lst.unsaved"), "b\r\n");
  EXPECT_EQ(objectives::NewestKeptList().path, platform::ProgramPath(state + "/korvan/Objectives.lst.unsaved"));
  // MNT_DETACH unmounts each read-only mount even if it is still busy.
  for (const std::string& folder : mounted) ::umount2(folder.c_str(), MNT_DETACH);
  ::unsetenv("XDG_STATE_HOME");
}
