// Databanks that are malformed, huge, not files at all, unwritable, or on a full disk.
#include <filesystem>

#include "databank/data.h"
#include "databank_fixture.h"

using databank_testing::DatabankTest;

namespace {

class BadInput : public DatabankTest {};

std::string WithNul(const char* text, std::size_t size) { return std::string(text, size); }

TEST_F(BadInput, OddContentIsReadAndRewrittenLineByLine) {
  const std::string longLine(10 * 1024 * 1024, 'x');
  const struct {
    std::string content;
    const char* key;
    const char* value;
    std::string afterSet;  // after setting z=9
  } cases[] = {
      {WithNul("a\0b=1\r\nk\0=v\0w\r\nk=2\r\n", 19), "k", "2", WithNul("a\0b=1\r\nk\0=v\0w\r\nk=2\r\nz=9\r\n", 25)},
      {longLine + "\r\nk=1\r\n", "k", "1", longLine + "\r\nk=1\r\nz=9\r\n"},
      {"k=" + longLine, "k", longLine.c_str(), "k=" + longLine + "\r\nz=9\r\n"},
      {"k=1", "k", "1", "k=1\r\nz=9\r\n"},
      {"a=1\rk=2\r\rb=3", "k", "2", "a=1\r\nk=2\r\nb=3\r\nz=9\r\n"},
      {"a=1\nk=2\n\nb=3\n", "k", "2", "a=1\r\nk=2\r\nb=3\r\nz=9\r\n"},
      {"a=1\n\rk=2\r\n", "k", "2", "a=1\r\nk=2\r\nz=9\r\n"},
      {"z=0\r\nz=1\r\n", "k", "", "z=9\r\n"},
      // Lines a set drops although their ends look plain, and a lone CR amid CR LF lines.
      {"Z  =3\r\n z=4\r\nzz=5\r\n\r\n  \r\n=x\r\ny= \r\nk=2\r\n", "k", "2", "zz=5\r\nk=2\r\nz=9\r\n"},
      {"a=1\r\nb\r=2\r\nk=1\r\n", "k", "1", "a=1\r\nb\r\nk=1\r\nz=9\r\n"},
  };
  for (const auto& c : cases) {
    Write("db", c.content);
    EXPECT_EQ(Data::Query(env, "db", c.key), c.value) << c.content.substr(0, 40);
    Data::SetEntry(env, "db", "z", "9");
    EXPECT_EQ(Read("db"), c.afterSet) << c.content.substr(0, 40);
  }
}

// The scan reads in blocks: a line across the border of two blocks, or a CR and its LF
// in different blocks, must read as any other line.
TEST_F(BadInput, LinesAcrossBlockBorders) {
  for (std::size_t border : {262144u, 524288u}) {
    for (std::size_t shift = 0; shift < 6; ++shift) {
      std::string content;
      while (content.size() + 12 < border - shift) content += "filler=abc\r\n";
      content += std::string(border - shift - content.size(), 'f') + "\r\n";
      content += "k=found\r\nq=2";
      Write("db", content);
      EXPECT_EQ(Data::Query(env, "db", "k"), "found") << border << " " << shift;
      EXPECT_EQ(Data::Query(env, "db", "q"), "2") << border << " " << shift;
      EXPECT_EQ(Data::CountLines(env, "db"), static_cast<int>(std::count(content.begin(), content.end(), '\n')) + 1);
    }
  }
}

// A rewrite copies in blocks of a megabyte: a CR LF, or a lone CR, across the border of
// two blocks comes out as any other line break.
TEST_F(BadInput, RewritesAcrossBlockBorders) {
  const std::size_t border = 1048576;
  for (const char* lineEnd : {"\r\n", "\r", "\n"}) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      std::string content;
      while (content.size() + 12 < border - shift) content += "filler=abc\r\n";
      const std::string before = content + std::string(border - shift - content.size(), 'f');
      Write("db", before + lineEnd + "k=found\r\nq=2");
      Data::SetEntry(env, "db", "z", "9");
      EXPECT_EQ(Read("db"), before + "\r\nk=found\r\nq=2\r\nz=9\r\n") << shift << " " << lineEnd[0] << lineEnd[1];
      // RemoveAllSerials keeps blank lines: a line break cut in two must not make one.
      Write("db", before + lineEnd + "k=found\r\nq=2");
      Data::RemoveAllSerials(env, "db", "nothing");
      EXPECT_EQ(Read("db"), before + "\r\nk=found\r\nq=2\r\n") << shift << " " << lineEnd[0] << lineEnd[1];
    }
  }
}

TEST_F(BadInput, NameOfAFolder) {
  std::filesystem::create_directories(Host("folder"));
  EXPECT_EQ(Data::Query(env, "folder", "k"), "");
  Data::SetEntry(env, "folder", "k", "v");
  Data::RemoveAllSerials(env, "folder", "k");
  Data::StampDatabank(env, "folder");
  Data::DeleteDatabank(env, "folder");
  Data::SimpleAddSerial(env, "folder", "k", "v", 1);
  EXPECT_EQ(Data::CountLines(env, "folder"), 0);
  EXPECT_EQ(Data::FindSerial(env, "folder", "k", "v"), "");
  EXPECT_EQ(Data::QueryByLineNumber(env, "folder", 1).key, "");
  EXPECT_TRUE(std::filesystem::is_directory(Host("folder")));
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
}

TEST_F(BadInput, NameUnderARegularFile) {
  Write("file", "a=1\r\n");
  Data::SetEntry(env, "file\\db", "k", "v");
  Data::AppendSerial(env, "file\\db", "k", "v");
  Data::StampDatabank(env, "file\\db");
  EXPECT_EQ(Data::Query(env, "file\\db", "k"), "");
  EXPECT_EQ(Read("file"), "a=1\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
}

// Mounts a small file system for one test and takes it away afterwards.
class Mounted : public DatabankTest {
 protected:
  void TearDown() override {
    if (mounted_) databank_testing::Unmount(folder_);
    DatabankTest::TearDown();
  }
  bool Mount(const std::string& size) {
    folder_ = scratch_.DriveC() + "/disk";
    std::filesystem::create_directories(folder_);
    mounted_ = databank_testing::MountSmallDisk(folder_, size);
    return mounted_;
  }
  std::string folder_;
  bool mounted_ = false;
};

std::string Entries(int count) {
  std::string content;
  for (int i = 0; i < count; ++i) content += "entry" + std::to_string(i) + "=some value that fills the disk\r\n";
  return content;
}

TEST_F(Mounted, ARewriteThatCannotCompleteLeavesTheDatabankAsItWas) {
  if (!Mount("64k")) GTEST_SKIP() << "no tmpfs can be mounted here";
  // The swap file lies on the same small disk, so the new databank cannot be written.
  ::setenv("TEMP", (folder_ + "/temp").c_str(), 1);
  std::filesystem::create_directories(folder_ + "/temp");
  Data::InitDatabank(env);
  const std::string content = Entries(900);
  testing_support::Scratch::Write(folder_ + "/db", content);
  ASSERT_EQ(testing_support::Scratch::Read(folder_ + "/db"), content);

  Data::SetEntry(env, "C:\\disk\\db", "entry5", "changed");
  EXPECT_EQ(testing_support::Scratch::Read(folder_ + "/db"), content);
  Data::RemoveAllSerials(env, "C:\\disk\\db", "entry5");
  EXPECT_EQ(testing_support::Scratch::Read(folder_ + "/db"), content);
  Data::AppendSerial(env, "C:\\disk\\db", "entry", "more");
  EXPECT_EQ(testing_support::Scratch::Read(folder_ + "/db"), content);
  EXPECT_TRUE(std::filesystem::is_empty(folder_ + "/temp"));
  EXPECT_EQ(Data::Query(env, "C:\\disk\\db", "entry899"), "some value that fills the disk");
}

// The copy fits on the disk but the new entry does not: the previous content comes back,
// old entry of the key included.
TEST_F(Mounted, AnEntryThatDoesNotFitLeavesTheDatabankAsItWas) {
  if (!Mount("64k")) GTEST_SKIP() << "no tmpfs can be mounted here";
  ::setenv("TEMP", (folder_ + "/temp").c_str(), 1);
  std::filesystem::create_directories(folder_ + "/temp");
  Data::InitDatabank(env);
  const std::string content = "k=old\r\n" + Entries(400);
  testing_support::Scratch::Write(folder_ + "/db", content);
  Data::SetEntry(env, "C:\\disk\\db", "k", std::string(45000, 'n'));
  EXPECT_EQ(testing_support::Scratch::Read(folder_ + "/db"), content);
  EXPECT_TRUE(std::filesystem::is_empty(folder_ + "/temp"));
  Data::SetEntry(env, "C:\\disk\\db", "k", "new");
  EXPECT_EQ(Data::Query(env, "C:\\disk\\db", "k"), "new");
}

TEST_F(Mounted, AReadOnlyFolderIsLeftAlone) {
  if (!Mount("1m")) GTEST_SKIP() << "no tmpfs can be mounted here";
  testing_support::Scratch::Write(folder_ + "/db", "a=1\r\n");
  if (!databank_testing::RemountReadOnly(folder_)) GTEST_SKIP() << "no read-only remount here";
  LogOn();
  Data::SetEntry(env, "C:\\disk\\db", "b", "2");
  Data::RemoveEntry(env, "C:\\disk\\db", "a");
  Data::RemoveAllSerials(env, "C:\\disk\\db", "a");
  Data::SimpleAddSerial(env, "C:\\disk\\db", "s", "v", 1);
  Data::StampDatabank(env, "C:\\disk\\db");
  Data::DeleteDatabank(env, "C:\\disk\\db");
  EXPECT_EQ(testing_support::Scratch::Read(folder_ + "/db"), "a=1\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp()));
  EXPECT_EQ(Data::Query(env, "C:\\disk\\db", "a"), "1");
  const auto log = TakeLog();
  ASSERT_GE(log.size(), 3u);
  // The new databank could not be created beside the old one: the attempt's slots and why.
  EXPECT_EQ(log[1], "Database C:\\disk\\db serial 1 Set [b], [2]");
  EXPECT_EQ(log[2], "Swap serial 2 Set");
  EXPECT_EQ(log[3], "Database C:\\disk\\db Set [b], [2] ==>> failed: C:\\disk\\db: read-only file system");
}

}  // namespace
