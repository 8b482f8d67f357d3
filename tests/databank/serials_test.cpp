// Serial entries, lookups by value and by line, counting, stamps and deletion.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "databank/data.h"
#include "databank_fixture.h"

using databank_testing::DatabankTest;
using Messages = std::vector<std::string>;

namespace {

class Serials : public DatabankTest {};

// NAME1 and NAME2 hold values but NAME3 is absent, so probing stops at 3 even though NAME4 exists;
// NextSerial does not look past the first gap.
TEST_F(Serials, NextSerialStopsAtTheFirstMissingOrEmptyEntry) {
  Write("db", "NAME1=a\r\nNAME2=b\r\nNAME4=d\r\n");
  EXPECT_EQ(Data::NextSerial(env, "db", "NAME"), 3);
  Write("db", "NAME1=a\r\nNAME2=\r\nNAME3=c\r\n");
  EXPECT_EQ(Data::NextSerial(env, "db", "name"), 2);
  EXPECT_EQ(Read("db"), "NAME1=a\r\nNAME3=c\r\n");
  // A missing databank has no first entry, so numbering starts at 1.
  EXPECT_EQ(Data::NextSerial(env, "missing", "NAME"), 1);
}

TEST_F(Serials, AppendSerial) {
  Write("db", "NAME1=a\r\nNAME2=b\r\n");
  LogOn();
  // The log shows the order of work: NAME1 and NAME2 are probed until NAME3 answers empty, then
  // NAME3 is written through a swap file. Serial 1 is the databank's open and serial 2 the swap's.
  Data::AppendSerial(env, "db", "NAME", "c");
  EXPECT_EQ(Read("db"), "NAME1=a\r\nNAME2=b\r\nNAME3=c\r\n");
  EXPECT_EQ(TakeLog(), (Messages{"Database db Append serial [NAME] [c]", "Database db serial 1 Query [NAME1] ==>> [a]",
                                 "Database db serial 1 Query [NAME2] ==>> [b]", "Database db serial 1 Query [NAME3] ==>> []",
                                 "Database db ==>> allocated swap C:\\temp\\DSP.korvan.db.TMP",
                                 "Database db serial 1 Set [NAME3], [c]", "Swap serial 2 Set",
                                 " Append/Replace serial 1 Set"}));
  // A missing databank is created, holding only the first entry.
  Data::AppendSerial(env, "new", "L", "v");
  EXPECT_EQ(Read("new"), "L1=v\r\n");
  // An empty value appends nothing, so the file stays as it was.
  Data::AppendSerial(env, "new", "L", "");
  EXPECT_EQ(Read("new"), "L1=v\r\n");
}

TEST_F(Serials, SimpleAddSerialKeepsTheValueAsGiven) {
  Write("db", "NAME5=old\r\nx=1\r\n");
  LogOn();
  // Entry 5 is removed first, as the first log line shows. The trimmed base plus the given number
  // is then appended at the end with the value untrimmed, so x=1 ends up ahead of NAME5.
  Data::SimpleAddSerial(env, "db", " NAME ", " v ", 5);
  EXPECT_EQ(Read("db"), "x=1\r\nNAME5= v \r\n");
  const Messages log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Database db serial 0 RemoveEntry [NAME5]");
  EXPECT_EQ(log.back(), "Database db serial 1 SimpleAddSerial [ NAME ], [ v ]");
  // A lowercase key still finds NAME5, and Query hands back the value trimmed.
  EXPECT_EQ(Data::Query(env, "db", "name5"), "v");
}

TEST_F(Serials, FindSerialAndItsNumber) {
  Write("db", "NAME1=a\r\nNAME2=b\r\nXNAME7= B \r\nother=b\r\n");
  LogOn();
  // A key only has to contain the base, as XNAME7 shows, and its value " B " is compared after
  // trimming.
  EXPECT_EQ(Data::FindSerial(env, "db", "NAME", "B"), "XNAME7");
  EXPECT_EQ(Data::FindSerial(env, "missing", "NAME", "B"), "");
  EXPECT_EQ(TakeLog(), (Messages{"Database db serial 1 FindSerial ==>> [XNAME7]",
                                 "Database missing serial 0 FindSerial ==>> []"}));
  Write("db", "NAME1=a\r\nNAME2=b\r\n");
  EXPECT_EQ(Data::FindSerialNumber(env, "db", "NAME", "b"), 2);
  EXPECT_EQ(Data::FindSerialNumber(env, "db", "NAME", "zz"), 0);
  Write("db", "NAME12x=a\r\nNAMEQ=b\r\n");
  // The number is read from the digits that follow the base, up to the first non-digit: "NAME12x"
  // gives 12. "NAMEQ" has no digits, so a matching value still yields 0.
  EXPECT_EQ(Data::FindSerialNumber(env, "db", "NAME", "a"), 12);
  EXPECT_EQ(Data::FindSerialNumber(env, "db", "NAME", "b"), 0);
}

TEST_F(Serials, RemoveSerialValue) {
  // Each case gives the file before, the value to remove and the file expected after. Values are
  // trimmed and compared ignoring case, keys must be the base plus 1..last, and the highest
  // matching entry goes. For example, removing b from NAME1=a NAME2=b NAME3=c moves c into NAME2,
  // written at the end, and deletes NAME3.
  const struct {
    const char* before;
    const char* value;
    const char* after;
  } cases[] = {
      {"NAME1=a\r\nNAME2=b\r\nNAME3=c\r\n", "b", "NAME1=a\r\nNAME2=c\r\n"},
      {"NAME1=a\r\nNAME2=b\r\nNAME3=c\r\n", "c", "NAME1=a\r\nNAME2=b\r\n"},
      {"NAME1=a\r\nNAME2=b\r\nNAME3=c\r\n", "zz", "NAME1=a\r\nNAME2=b\r\nNAME3=c\r\n"},  // held by none
      {"NAME1=a\r\n", "A", ""},                                                        // one entry holding it
      {"NAME1=a\r\n", "b", "NAME1=a\r\n"},                                             // one entry, another value
      {"other=1\r\n", "1", "other=1\r\n"},                                             // no list
      // Only the list's own keys hold its values: XNAME7 merely contains the base.
      {"NAME1=a\r\nNAME2=b\r\nNAME3=c\r\nXNAME7=b\r\n", "b", "NAME1=a\r\nXNAME7=b\r\nNAME2=c\r\n"},
      {"NAME1=a\r\nNAME2=b\r\nXNAME7=z\r\n", "z", "NAME1=a\r\nNAME2=b\r\nXNAME7=z\r\n"},
      {"NAME1=a\r\nNAME01=z\r\nNAME5=z\r\n", "z", "NAME1=a\r\nNAME01=z\r\nNAME5=z\r\n"},  // not in 1..last
      {"NAME1=a\r\nMYNAME=a\r\n", "a", "MYNAME=a\r\n"},
      {"NAME1=x\r\nNAME2=y\r\nNAME3=x\r\nNAME4=w\r\n", " X ", "NAME1=x\r\nNAME2=y\r\nNAME3=w\r\n"},  // highest
      {"name1=a\r\nName2=b\r\nNAME3=c\r\n", "b", "name1=a\r\nNAME2=c\r\n"},
  };
  // Each case starts from its own file content, so the cases do not affect each other.
  for (const auto& c : cases) {
    Write("db", c.before);
    Data::RemoveSerialValue(env, "db", "NAME", c.value);
    EXPECT_EQ(Read("db"), c.after) << c.before << " - " << c.value;
  }
  // The list is read by the probes of NextSerial; no lookup by a key that contains the base.
  Write("db", "NAME1=a\r\nNAME2=b\r\n");
  LogOn();
  Data::RemoveSerialValue(env, "db", "NAME", "a");
  const Messages log = TakeLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "Database db serial 1 Query [NAME1] ==>> [a]");
  EXPECT_EQ(log[1], "Database db serial 1 Query [NAME2] ==>> [b]");
  EXPECT_EQ(log[2], "Database db serial 1 Query [NAME3] ==>> []");
  for (const std::string& line : log) EXPECT_EQ(line.find("FindSerial"), std::string::npos) << line;
  EXPECT_EQ(Read("db"), "NAME1=b\r\n");
}

TEST_F(Serials, RemoveAllSerials) {
  // The lines mix keys that contain "name" anywhere with lines that hold no "=", a blank line, an
  // empty key and an empty value.
  Write("db", "NAME1=a\r\nkeep me\r\n\r\nMYNAME=b\r\nSurname=c\r\n=x\r\nEmpty=\r\nother=1\r\n");
  LogOn();
  // The base is trimmed and compared ignoring case, so NAME1, MYNAME and Surname all go. Lines
  // without a key, the "=x" line and "Empty=" stay.
  Data::RemoveAllSerials(env, "db", " name ");
  EXPECT_EQ(Read("db"), "keep me\r\n\r\n=x\r\nEmpty=\r\nother=1\r\n");
  // For a missing databank the swap name has an empty file part, and both slots are logged as 0.
  Data::RemoveAllSerials(env, "missing", "name");
  EXPECT_EQ(TakeLog(), (Messages{"Database db ==>> allocated swap C:\\temp\\DSP.korvan.db.TMP",
                                 "Database db serial 1 RemoveAllSerials [ name ]", "Swap serial 2 RemoveAllSerials",
                                 "Database missing ==>> allocated swap C:\\temp\\DSP.korvan..TMP",
                                 "Database missing serial 0 RemoveAllSerials [name]", "Swap serial 0 RemoveAllSerials"}));
  // A blank base would match every key: refused, and told as a call that changed nothing.
  Data::RemoveAllSerials(env, "db", "  ");
  EXPECT_EQ(Read("db"), "keep me\r\n\r\n=x\r\nEmpty=\r\nother=1\r\n");
  EXPECT_EQ(TakeLog(), (Messages{"Database db serial 0 RemoveAllSerials [  ]", "Swap serial 0 RemoveAllSerials"}));
}

TEST_F(Serials, FindEntry) {
  // Keys come back trimmed, as "Last" shows for the line "Last = x".
  Write("db", "Greeting=Hello\r\nnone\r\nEmpty=\r\nLast = x\r\n");
  LogOn();
  // "ELL" matches inside "Hello", so the value search ignores case.
  EXPECT_EQ(Data::FindEntry(env, "db", "ELL"), "Greeting");
  EXPECT_EQ(Data::FindEntry(env, "db", "  "), "Last");
  EXPECT_EQ(Data::FindEntry(env, "db", "nowhere"), "");
  EXPECT_EQ(Data::FindEntry(env, "missing", "x"), "");
  EXPECT_EQ(TakeLog(), (Messages{"Database db serial 1 FindEntry [ELL] ==>> [Greeting]",
                                 "Database db serial 1 FindEntry [  ] ==>> [Last]",
                                 "Database db serial 1 FindEntry [nowhere] ==>> []",
                                 "Database missing serial 0 FindEntry [x] ==>> []"}));
}

TEST_F(Serials, QueryByLineNumber) {
  Write("db", "a comment\r\nA=1\r\nB = 2\r\n");
  LogOn();
  const struct {
    int line;
    const char* key;
    const char* value;
  } cases[] = {{3, "B", "2"}, {2, "A", "1"}, {1, "", ""}, {9, "", ""}, {0, "", ""}, {-1, "", ""}};
  for (const auto& c : cases) {
    const Data::KeyValue entry = Data::QueryByLineNumber(env, "db", c.line);
    EXPECT_EQ(entry.key, c.key) << c.line;
    EXPECT_EQ(entry.value, c.value) << c.line;
  }
  const Messages log = TakeLog();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], "Database db serial 1 QueryByLineNumber [3] ==>> [B=2]");
  EXPECT_EQ(log[2], "Database db serial 1 QueryByLineNumber [1] ==>> [=]");
  Data::QueryByLineNumber(env, "missing", 1);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(Serials, CountLines) {
  // Trailing blank lines are not counted: "A=1\r\nB=2\r\n\r\n" gives 2. Blank lines before a text
  // line are counted: three breaks and then "x" gives 4. A bare LF or a bare CR also ends a line,
  // and a last line without a break still counts.
  const std::pair<const char*, int> cases[] = {
      {"A=1\r\nB=2\r\n", 2}, {"A=1\r\nB=2\r\n\r\n", 2}, {"\r\n", 0}, {"A=1\r\nB=2", 2},
      {"A=1\nB=2\n", 2},     {"A\rB\rC\r", 3},          {"\r\n\r\n\r\nx", 4},
  };
  for (const auto& [content, count] : cases) {
    Write("db", content);
    EXPECT_EQ(Data::CountLines(env, "db"), count) << content;
  }
  LogOn();
  Write("db", "A=1\r\nB=2\r\n");
  Data::CountLines(env, "db");
  Data::CountLines(env, "missing");
  // Only the existing databank is logged, and this message has no space before "==>>".
  EXPECT_EQ(TakeLog(), Messages{"Database db serial 1==>> [2]"});
}

TEST_F(Serials, StampDatabank) {
  Data::StampDatabank(env, "db");
  EXPECT_EQ(Read("db"), "INTERNAL FLAG = EXISTS!\r\nTDS = 20:29:53 09-05-2002\r\n");
  // The flag is already present, so a second stamp changes nothing.
  Data::StampDatabank(env, "db");
  EXPECT_EQ(Read("db"), "INTERNAL FLAG = EXISTS!\r\nTDS = 20:29:53 09-05-2002\r\n");

  Write("old", "a=1\r\n");
  std::tm when{};
  when.tm_year = 2001 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 24;
  when.tm_hour = 7;
  when.tm_min = 5;
  when.tm_sec = 9;
  // A value of -1 lets mktime decide on daylight saving time itself.
  when.tm_isdst = -1;
  const utimbuf times{std::mktime(&when), std::mktime(&when)};
  ASSERT_EQ(::utime(Host("old").c_str(), &times), 0);
  // For a file without the flag, the TDS line is built from the file's modification time as
  // MM-DD-YYYY HH:MM:SS. It is appended, and the flag follows it.
  Data::StampDatabank(env, "old");
  EXPECT_EQ(Read("old"), "a=1\r\nTDS=12-24-2001 07:05:09\r\nINTERNAL FLAG=EXISTS!\r\n");

  Write("case", "internal flag=exists!\r\nTDS=x\r\n");
  // The flag is found ignoring case and rewritten in capitals at the end. The existing TDS is kept
  // as it was, not stamped again.
  Data::StampDatabank(env, "case");
  EXPECT_EQ(Read("case"), "TDS=x\r\nINTERNAL FLAG=EXISTS!\r\n");
}

TEST_F(Serials, DeleteDatabankAndFreeNumberedPath) {
  Write("db", "a=1\r\n");
  Data::DeleteDatabank(env, "db");
  EXPECT_FALSE(Exists("db"));
  // Deleting a databank that is already gone is expected to pass without a failure.
  Data::DeleteDatabank(env, "db");
  std::filesystem::create_directories(Host("dir/3"));
  Write("dir/1", "");
  Write("dir/2", "");
  // A folder named 3 is no ordinary file, so 3 is free.
  EXPECT_EQ(Data::FreeNumberedPath("C:\\korvan\\dir"), "C:\\korvan\\dir\\3");
  // A trailing backslash on the folder gives the same answer.
  EXPECT_EQ(Data::FreeNumberedPath("C:\\korvan\\dir\\"), "C:\\korvan\\dir\\3");
  // When the folder does not exist, the first free number is 1.
  EXPECT_EQ(Data::FreeNumberedPath("C:\\korvan\\none"), "C:\\korvan\\none\\1");
}

}  // namespace

namespace {

// The log lines of the cases where a step fails or finds an empty entry: each step
// still writes what it writes when all goes well.
TEST_F(Serials, LogLinesWhenAStepFindsAnEmptyEntryOrFails) {
  // A probe of AppendSerial that finds an empty value removes it, as every Query does.
  Write("db", "NAME1=a\r\nNAME2=\r\n");
  LogOn();
  // The NAME2 probe finds it empty and removes it through its own Set and swap. The probe then
  // reads NAME2 again as empty, so c fills that same slot rather than NAME3.
  Data::AppendSerial(env, "db", "NAME", "c");
  EXPECT_EQ(Read("db"), "NAME1=a\r\nNAME2=c\r\n");
  EXPECT_EQ(TakeLog(), (Messages{"Database db Append serial [NAME] [c]", "Database db serial 1 Query [NAME1] ==>> [a]",
                                 "Database db serial 0 RemoveEntry [NAME2]",
                                 "Database db ==>> allocated swap C:\\temp\\DSP.korvan.db.TMP",
                                 "Database db serial 1 Set [NAME2], []", "Swap serial 2 Set",
                                 " Blank entry ==>> Property removed from databank",
                                 "Database db serial 1 Query [NAME2] ==>> []",
                                 "Database db ==>> allocated swap C:\\temp\\DSP.korvan.db.TMP",
                                 "Database db serial 1 Set [NAME2], [c]", "Swap serial 2 Set",
                                 " Append/Replace serial 1 Set"}));

  // A refusal always says why.
  EXPECT_EQ(Data::TryAppendSerial(env, " ", "L", "v").reason, "a blank databank name");
  EXPECT_EQ(Data::TrySimpleAddSerial(env, "", "L", "v", 2).reason, "a blank databank name");
  // AppendSerial logs its opening line before refusing, while SimpleAddSerial logs only the
  // refusal.
  EXPECT_EQ(TakeLog(), (Messages{"Database   Append serial [L] [v]",
                                 "Database   Append serial [L] [v] ==>> refused: a blank databank name",
                                 "Database  SimpleAddSerial [L], [v] ==>> refused: a blank databank name"}));

  // A databank that exists but cannot be read (a folder in its place): the readers
  // log the slot their open took, not the 0 of a missing databank.
  std::filesystem::create_directory(Host("folder"));
  EXPECT_EQ(Data::Query(env, "folder", "k"), "");
  EXPECT_EQ(Data::FindSerial(env, "folder", "N", "v"), "");
  EXPECT_EQ(Data::FindEntry(env, "folder", "v"), "");
  EXPECT_EQ(Data::Query(env, "missing", "k"), "");
  EXPECT_EQ(Data::FindSerial(env, "missing", "N", "v"), "");
  EXPECT_EQ(TakeLog(), (Messages{"Database folder serial 1 Query [k] ==>> []",
                                 "Database folder serial 1 FindSerial ==>> []",
                                 "Database folder serial 1 FindEntry [v] ==>> []",
                                 "Database missing serial 0 FindSerial ==>> []"}));
}

// A TDS that cannot be written does not keep StampDatabank from its second step.
TEST_F(Serials, StampDatabankTakesItsSecondStepAfterAFailedFirst) {
  const std::string disk = scratch_.DriveC() + "/disk";
  std::filesystem::create_directories(disk);
  // The test needs a disk small enough to fill, and mounting one needs root, so the test is
  // skipped without it.
  if (!databank_testing::MountSmallDisk(disk, "16k")) GTEST_SKIP() << "needs root to mount a small disk";
  testing_support::Scratch::Write(disk + "/db", "a=1\r\n");
  // Fillers are written until one comes out shorter than 4096 bytes. At that point the disk is
  // full, so the TDS write is bound to fail.
  for (int i = 0;; ++i) {
    const std::string filler = disk + "/filler" + std::to_string(i);
    testing_support::Scratch::Write(filler, std::string(4096, 'f'));
    if (std::filesystem::file_size(filler) < 4096) break;
  }
  LogOn();
  // The call reports failure, but the log must still show the INTERNAL FLAG query, which proves
  // the second step ran.
  EXPECT_FALSE(Data::TryStampDatabank(env, "C:\\disk\\db"));
  const Messages log = TakeLog();
  // Unmounting happens before any check, so the mount is undone whatever the checks find.
  databank_testing::Unmount(disk);
  bool flagAsked = false;
  for (const std::string& message : log) {
    if (message == "Database C:\\disk\\db serial 1 Query [INTERNAL FLAG] ==>> []") flagAsked = true;
  }
  EXPECT_TRUE(flagAsked) << log.size() << " lines, the last: " << (log.empty() ? "" : log.back());
}

}  // namespace
