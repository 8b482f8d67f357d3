#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/whole_files.h"
#include "platform/write_faults.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

std::vector<std::string> Lines(const std::string& content) {
  Scratch::Write(platform::HostPath("C:\\lines.txt"), content);
  platform::LineReader reader("C:\\lines.txt");
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.ReadLine(line)) lines.emplace_back(line);
  return lines;
}

}  // namespace

TEST(LineReader, EndsLinesAtCrLfCrOrLf) {
  Scratch scratch;
  using V = std::vector<std::string>;
  struct Row {
    std::string content;
    V lines;
  } rows[] = {
      {"", V{}},
      {"a", V{"a"}},
      {"a\r\nb\r\n", V{"a", "b"}},
      {"a\rb\rc", V{"a", "b", "c"}},
      {"a\nb\n", V{"a", "b"}},
      {"a\r\n\r\nb", V{"a", "", "b"}},
      {"\r\n", V{""}},
      {"a\n\rb", V{"a", "", "b"}},  // LF then a lone CR: two breaks
      {std::string("a\0b\r\nc", 6), V{std::string("a\0b", 3), "c"}},
  };
  for (const auto& row : rows) EXPECT_EQ(Lines(row.content), row.lines) << row.content;
}

TEST(LineReader, LinesLongerThanABlockAndBreaksAcrossBlocks) {
  Scratch scratch;
  const std::string big(10 * 1024 * 1024, 'x');
  EXPECT_EQ(Lines(big + "\r\nend"), (std::vector<std::string>{big, "end"}));
  // A CR as the last byte of a block and its LF as the first byte of the next.
  const std::string first(256 * 1024 - 1, 'y');
  EXPECT_EQ(Lines(first + "\r\nz\r\n"), (std::vector<std::string>{first, "z"}));
  std::vector<std::string> many;
  std::string content;
  for (int i = 0; i < 50000; ++i) {
    many.push_back("key" + std::to_string(i) + "=value");
    content += many.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  }
  EXPECT_EQ(Lines(content), many);
}

TEST(FileSlots, LowestFreeNumberFromOne) {
  Scratch scratch;
  auto a = std::make_unique<platform::FileSlot>();
  platform::FileSlot b;
  EXPECT_EQ(a->Number(), 1);
  EXPECT_EQ(b.Number(), 2);
  a.reset();
  platform::FileWriter writer("C:\\w.txt", platform::FileWriter::Mode::Append);
  EXPECT_EQ(writer.Slot(), 1);
  platform::LineReader missing("C:\\missing.txt");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.Slot(), 3);  // a failed open still names the slot it tried
}

TEST(Files, WriteAppendCreateAndInspect) {
  Scratch scratch;
  {
    platform::FileWriter file("C:\\a.txt", platform::FileWriter::Mode::Append);
    EXPECT_TRUE(file.Write("one\r\n"));
  }
  {
    platform::FileWriter file("C:\\A.TXT", platform::FileWriter::Mode::Append);
    EXPECT_TRUE(file.Write("two\r\n"));
  }
  EXPECT_EQ(Scratch::Read(scratch.DriveC() + "/a.txt"), "one\r\ntwo\r\n");
  EXPECT_TRUE(platform::IsFile("c:\\a.TXT"));
  EXPECT_EQ(platform::ListedName("C:\\A.txt"), "a.txt");
  EXPECT_EQ(platform::ListedName("C:\\nothing"), "");
  EXPECT_TRUE(platform::IsFile("C:\\a.txt"));
  EXPECT_FALSE(platform::IsFile("C:\\korvan"));  // a folder
  EXPECT_TRUE(platform::IsFolder("C:\\korvan"));
  EXPECT_FALSE(platform::IsFile("C:\\nothing"));
  {
    platform::FileWriter file("C:\\a.txt", platform::FileWriter::Mode::Create);
    EXPECT_TRUE(file.Write("new"));
  }
  EXPECT_EQ(Scratch::Read(scratch.DriveC() + "/a.txt"), "new");
  std::tm when{};
  EXPECT_TRUE(platform::ModificationTime("C:\\a.txt", when));
  EXPECT_GT(when.tm_year, 100);
}

TEST(Files, MovesAcrossFileSystems) {
  Scratch scratch;
  // /dev/shm is a tmpfs on every Linux host, another file system than /tmp here or not:
  // both moves must work either way.
  const std::string shm = "/dev/shm/korvan-move-" + std::to_string(::getpid());
  std::filesystem::create_directories(shm);
  Scratch::Write(scratch.DriveC() + "/bank", "A=1\r\n");
  const std::string target = platform::ProgramPath(shm) + "\\swap";
  EXPECT_TRUE(platform::RenameOver("C:\\bank", target));
  EXPECT_EQ(Scratch::Read(shm + "/swap"), "A=1\r\n");
  EXPECT_FALSE(Scratch::Exists(scratch.DriveC() + "/bank"));
  Scratch::Write(scratch.DriveC() + "/bank", "B=2\r\n");
  EXPECT_TRUE(platform::RenameOver(target, "C:\\bank"));
  EXPECT_EQ(Scratch::Read(scratch.DriveC() + "/bank"), "A=1\r\n");
  std::filesystem::remove_all(shm);
}

// A FIFO or a device named where a file is read or written (an objectives list, a log)
// is refused at once: the open neither blocks for a writer or reader nor reads without end.
TEST(Files, OnlyRegularFilesAreOpenedByName) {
  Scratch scratch;
  const std::string fifo = scratch.DriveC() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (scratch.DriveC() + "/zero").c_str()), 0);
  std::filesystem::create_directories(scratch.DriveC() + "/folder");
  for (const char* path : {"C:\\fifo", "C:\\zero", "C:\\folder"}) {
    EXPECT_FALSE(platform::LineReader(path).IsOpen()) << path;
    EXPECT_FALSE(platform::FileWriter(path, platform::FileWriter::Mode::Append).IsOpen()) << path;
    EXPECT_FALSE(platform::FileWriter(path, platform::FileWriter::Mode::Create).IsOpen()) << path;
  }
  // With a reader at the other end a FIFO opens for writing at once: still refused.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(platform::FileWriter("C:\\fifo", platform::FileWriter::Mode::Append).IsOpen());
  ::close(reader);
  // A regular file behind a link is read as ever.
  Scratch::Write(scratch.DriveC() + "/real", "a\r\n");
  ASSERT_EQ(::symlink("real", (scratch.DriveC() + "/link").c_str()), 0);
  platform::LineReader linked("C:\\link");
  std::string_view line;
  ASSERT_TRUE(linked.ReadLine(line));
  EXPECT_EQ(line, "a");
}

// A share mounted at a folder whose name holds a space, a tab or a "\" is still told
// apart as another machine's: the mount table escapes such names ("\040"). A FUSE mount
// that calls itself sshfs stands in for the share.
TEST(Files, ASharedFolderOfAnyNameCountsAsNetwork) {
  Scratch scratch;
  const std::string source = scratch.Root() + "/source";
  std::filesystem::create_directories(source);
  struct Mount {
    std::string point;
    bool mounted = false;
    ~Mount() {
      if (mounted) {
        EXPECT_EQ(std::system(("fusermount -u '" + point + "'").c_str()), 0);
      }
    }
  };
  // All mounted at once, so that no two of them can share a device number.
  const std::string names[] = {"plain", "with space", "back\\slash", "tab\there"};
  std::vector<Mount> mounts(std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    mounts[i].point = scratch.Root() + "/" + names[i];
    std::filesystem::create_directories(mounts[i].point);
    const std::string command = "bindfs -o subtype=sshfs '" + source + "' '" + mounts[i].point + "' 2>/dev/null";
    mounts[i].mounted = std::system(command.c_str()) == 0;
    if (!mounts[i].mounted) GTEST_SKIP() << "no FUSE mount can be made here";
  }
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_TRUE(platform::IsNetworkFileSystem(mounts[i].point + "/databank")) << names[i];
  }
  EXPECT_FALSE(platform::IsNetworkFileSystem(source + "/databank"));
}

// The seam that fails a chosen write: a disk that fills cuts the write that crosses its
// limit short and refuses the next; a chosen write fails alone; once the faults end (or
// the inner of two ends), writes go where they went before.
TEST(WriteFaults, FailTheChosenWriteWithTheChosenError) {
  Scratch scratch;
  const std::string host = scratch.DriveC() + "/written";
  platform::HostFile file(::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(file.IsOpen());
  int error = 0;
  std::size_t written = 0;
  {
    const platform::WriteFaults full(platform::WriteFaults::Rule::AfterBytes, 5, ENOSPC);
    EXPECT_FALSE(platform::WriteWhole(file.Descriptor(), "0123456789", error, &written));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(written, 5u);
    {
      const platform::WriteFaults second(platform::WriteFaults::Rule::NthWrite, 2, EIO);
      EXPECT_TRUE(platform::WriteWhole(file.Descriptor(), "a", error));
      EXPECT_FALSE(platform::WriteWhole(file.Descriptor(), "b", error));
      EXPECT_EQ(error, EIO);
      EXPECT_TRUE(platform::WriteWhole(file.Descriptor(), "c", error));
      EXPECT_EQ(second.Failed(), 1);
    }
    EXPECT_FALSE(platform::WriteWhole(file.Descriptor(), "d", error)) << "the outer faults were not put back";
    EXPECT_EQ(full.Failed(), 2);
  }
  EXPECT_TRUE(platform::WriteWhole(file.Descriptor(), "e", error));
  EXPECT_EQ(Scratch::Read(host), "01234ace");
}
