// Paths, swap names, Query, SetEntry, RemoveEntry and the lock, within one process.
#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "databank/data.h"
#include "databank_fixture.h"
#include "log/logs.h"
#include "platform/activity.h"
#include "platform/files.h"
#include "platform/whole_files.h"
#include "process.h"

using databank_testing::DatabankTest;
using Messages = std::vector<std::string>;

namespace {

class Store : public DatabankTest {};

TEST_F(Store, InitDatabankLogsTempDirAndRunPath) {
  LogOn();
  Data::InitDatabank(env);
  EXPECT_EQ(Data::TempDir(env), "C:\\temp");
  EXPECT_EQ(Data::RunPath(env), "C:\\korvan");
  EXPECT_EQ(TakeLog(), (Messages{"Innitialized databank access with tempdir [C:\\temp], runpath [C:\\korvan] and wait file []",
                                 "   "}));
}

TEST_F(Store, TempDirRule) {
  const struct {
    const char* xeb;
    const char* temp;
    const char* tmp;
    const char* expected;
  } cases[] = {
      {"D:\\x", "/somewhere", "", "D:\\x"},
      {nullptr, "E:\\t", "F:\\u", "E:\\t"},
      {nullptr, nullptr, "F:\\u", "F:\\u"},
      {nullptr, nullptr, nullptr, "C:\\korvan"},
  };
  for (const auto& c : cases) {
    auto set = [](const char* variable, const char* value) {
      value ? ::setenv(variable, value, 1) : ::unsetenv(variable);
    };
    set("XEB", c.xeb);
    set("TEMP", c.temp);
    set("TMP", c.tmp);
    platform::Environment started;  // a program started with these variables
    Data::DatabankPath(started, "x");
    EXPECT_EQ(Data::TempDir(started), c.expected);
  }
}

TEST_F(Store, DatabankPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"Korvan.cfg", "C:\\korvan\\Korvan.cfg"},
      {"C:\\FileLoc", "C:\\FileLoc"},
      {"D:\\data\\vars.dat", "D:\\data\\vars.dat"},
      {"sub\\x", "C:\\korvan\\sub\\x"},
      {"", "C:\\korvan"},
      {"..\\up", "C:\\up"},
      {"c:/Data/./x", "C:\\Data\\x"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(Data::DatabankPath(env, name), path) << name;
}

TEST_F(Store, SwapNames) {
  std::filesystem::create_directories(scratch_.DriveC() + "/Apps/Data");
  testing_support::Scratch::Write(scratch_.DriveC() + "/FileLoc", "a=1\r\n");
  testing_support::Scratch::Write(scratch_.DriveC() + "/Apps/Data/Vars.DAT", "a=1\r\n");
  testing_support::Scratch::Write(scratch_.DriveC() + "/root.dat", "a=1\r\n");
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\FileLoc", "C:\\temp\\DSP.Root.FileLoc.TMP"},
      {"c:\\fileloc", "C:\\temp\\DSP.Root.FileLoc.TMP"},  // spelled as the file is listed
      {"C:\\Apps\\Data\\vars.dat", "C:\\temp\\DSP.Data.Vars.DAT.TMP"},  // the name as listed
      {"C:\\Apps\\Data\\missing.dat", "C:\\temp\\DSP.Data..TMP"},
      {"C:\\root.dat", "C:\\temp\\DSP.C:.root.dat.TMP"},
      {"db", "C:\\temp\\DSP.korvan..TMP"},  // a bare name is a file of the program folder
      {"C:/apps/DATA/./VARS.dat", "C:\\temp\\DSP.Data.Vars.DAT.TMP"},
      {"C:\\Apps\\x\\..\\Data\\\\vars.dat\\", "C:\\temp\\DSP.Data.Vars.DAT.TMP"},
      {"..\\Apps\\Data\\vars.dat", "C:\\temp\\DSP.Data.Vars.DAT.TMP"},
  };
  LogOn();
  for (const auto& [name, swap] : cases) {
    EXPECT_EQ(Data::AllocateSwap(env, name), swap) << name;
    EXPECT_EQ(TakeLog(), Messages{std::string("Database ") + name + " ==>> allocated swap " + swap});
  }
}

TEST_F(Store, SetEntryCreatesAMissingDatabank) {
  LogOn();
  Data::SetEntry(env, "db", " Name ", " x ");
  EXPECT_EQ(Read("db"), "Name=x\r\n");
  EXPECT_EQ(TakeLog(), (Messages{"Database db ==>> allocated swap C:\\temp\\DSP.korvan..TMP",
                                 "Database db serial 0 Set [ Name ], [ x ]", "Swap serial 0 Set",
                                 " Append/Replace serial 1 Set"}));
}

TEST_F(Store, SetEntryRewritesAndCleans) {
  Write("db", "a comment\r\nNAME=old\r\n\r\nOther=1\r\n=stray\r\nEmpty=\r\nname = older\r\n  \r\nspaced = kept \r\nTrail= \r\n");
  LogOn();
  Data::SetEntry(env, "db", "name", "new");
  EXPECT_EQ(Read("db"), "a comment\r\nOther=1\r\nspaced = kept \r\nname=new\r\n");
  EXPECT_FALSE(testing_support::Scratch::Exists(scratch_.Temp() + "/DSP.korvan.db.TMP"));
  EXPECT_EQ(TakeLog(), (Messages{"Database db ==>> allocated swap C:\\temp\\DSP.korvan.db.TMP",
                                 "Database db serial 1 Set [name], [new]", "Swap serial 2 Set",
                                 " Append/Replace serial 1 Set"}));
}

TEST_F(Store, SetEntryOnAnEmptyFileAndRemovalOfAMissingKey) {
  Write("db", "");
  Data::SetEntry(env, "db", "k", "v");
  EXPECT_EQ(Read("db"), "k=v\r\n");
  LogOn();
  Data::RemoveEntry(env, "missing", "k");
  EXPECT_FALSE(Exists("missing"));
  EXPECT_EQ(TakeLog(), (Messages{"Database missing serial 0 RemoveEntry [k]",
                                 "Database missing ==>> allocated swap C:\\temp\\DSP.korvan..TMP",
                                 "Database missing serial 0 Set [k], []", "Swap serial 0 Set",
                                 " Blank entry ==>> Property removed from databank"}));
}

TEST_F(Store, ValueOfSpacesIsStoredEmptyAndRemovedByTheNextQuery) {
  Write("db", "other=1\r\n");
  LogOn();
  Data::SetEntry(env, "db", "k", "   ");
  EXPECT_EQ(Read("db"), "other=1\r\nk=\r\n");
  EXPECT_EQ(TakeLog(), (Messages{"Database db ==>> allocated swap C:\\temp\\DSP.korvan.db.TMP",
                                 "Database db serial 1 Set [k], [   ]", "Swap serial 2 Set",
                                 " Append/Replace serial 1 Set"}));
  EXPECT_EQ(Data::Query(env, "db", "K"), "");
  EXPECT_EQ(Read("db"), "other=1\r\n");
  EXPECT_EQ(TakeLog(), (Messages{"Database db serial 0 RemoveEntry [K]",
                                 "Database db ==>> allocated swap C:\\temp\\DSP.korvan.db.TMP",
                                 "Database db serial 1 Set [K], []", "Swap serial 2 Set",
                                 " Blank entry ==>> Property removed from databank",
                                 "Database db serial 1 Query [K] ==>> []"}));
}

TEST_F(Store, QueryMatchesTrimmedKeysIgnoringCase) {
  Write("db", "comment\r\nx key=no\r\n NAME  =  1 \r\nname=2\r\nA=B=C\r\n  = blank key\r\nk=\r\nin ner=sp\r\n");
  const std::pair<const char*, const char*> cases[] = {
      {" name ", "1"}, {"a", "B=C"}, {"B", ""}, {"key", ""}, {"x key", "no"},
      {"   ", "blank key"}, {"IN NER", "sp"}, {"a=b", ""}, {"comment", ""},
  };
  for (const auto& [key, value] : cases) EXPECT_EQ(Data::Query(env, "db", key), value) << key;
}

// The scan passes over the parts of a file where no entry of the key can end: an entry
// is found wherever it stands, in any case, with spaces before its "=", and after lines
// that end like it.
TEST_F(Store, QueryFindsAnEntryWhereverItStands) {
  const std::pair<const char*, const char*> entries[] = {
      {"xkey12=no\r\nKey12=v", "key12"}, {"kEY12  =v", "KEY12"}, {"  key12 = v", "Key12"},
      {"k=v", "K"},                      {"ab=v", "AB"}, {"a@=no\r\na`=v", "A`"},
  };
  for (const auto& [lines, key] : entries) {
    for (std::size_t offset = 0; offset < 300; ++offset) {
      const std::string before = offset == 0 ? "" : std::string(offset - 1, 'f') + "\n";
      Write("db", before + lines + "\r\ntail=1");
      ASSERT_EQ(Data::Query(env, "db", key), "v") << lines << " at " << offset;
    }
  }
}

// A rewrite passes over the parts of a file where no line can be dropped: every line it
// must drop is dropped, and every odd line break mended, wherever it stands among
// plain lines.
TEST_F(Store, SetEntryDropsEveryLineItMustWhereverItStands) {
  const std::pair<const char*, const char*> cases[] = {
      {"kEY12=old\r\n", ""},           {"key12  =old\r\n", ""},        {"  Key12 = old\r\n", ""},
      {"\r\n", ""},                     {"   \r\n", ""},                {"=stray\r\n", ""},
      {"empty=\r\n", ""},               {"spaced = kept \r\n", "spaced = kept \r\n"},
      {"xkey12=kept\r\n", "xkey12=kept\r\n"}, {"lone=lf\nnext=1\r\n", "lone=lf\r\nnext=1\r\n"},
      {"lone=cr\rnext=1\r\n", "lone=cr\r\nnext=1\r\n"},
  };
  std::string plain;
  for (int i = 0; i < 12; ++i) plain += "fill" + std::to_string(i) + "=12345678\r\n";
  for (const auto& [line, kept] : cases) {
    for (std::size_t offset = 0; offset < 140; ++offset) {
      const std::string first = std::string(offset + 1, 'f') + "\r\n";
      Write("db", first + plain + line + plain);
      Data::SetEntry(env, "db", "KEY12", "new");
      ASSERT_EQ(Read("db"), first + plain + kept + plain + "KEY12=new\r\n") << line << " at " << offset;
    }
  }
}

TEST_F(Store, QueryLogsOnlyWhenItReadsAFile) {
  Write("empty", "");
  Write("db", "a=1\r\n");
  LogOn();
  EXPECT_EQ(Data::Query(env, "db", ""), "");
  EXPECT_EQ(Data::Query(env, "missing", "a"), "");
  EXPECT_EQ(Data::Query(env, "empty", "a"), "");
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Data::Query(env, "db", "b"), "");
  EXPECT_EQ(Data::Query(env, "db", "a"), "1");
  EXPECT_EQ(TakeLog(), (Messages{"Database db serial 1 Query [b] ==>> []", "Database db serial 1 Query [a] ==>> [1]"}));
}

TEST_F(Store, BlankKeyOrName) {
  Write("db", "a=1\r\n");
  LogOn();
  Data::SetEntry(env, "db", "  ", "v");
  Data::SetEntry(env, "  ", "k", "v");
  EXPECT_TRUE(TakeLog().empty());
  Data::RemoveEntry(env, "db", " ");
  EXPECT_EQ(TakeLog(), Messages{"Database db serial 0 RemoveEntry [ ]"});
  EXPECT_EQ(Read("db"), "a=1\r\n");
}

TEST_F(Store, LogIsSilentWhileSwitchedOff) {
  Data::SetEntry(env, "db", "a", "1");
  Data::Query(env, "db", "a");
  EXPECT_FALSE(testing_support::Scratch::Exists(scratch_.Home() + "/Database_IO.log"));
}

TEST_F(Store, FileSlotsFollowWhatIsOpen) {
  Write("db", "a=1\r\n");
  platform::FileSlot held;  // another file open elsewhere in the program
  LogOn();
  Data::SetEntry(env, "db", "b", "2");
  Data::Query(env, "db", "b");
  EXPECT_EQ(TakeLog(), (Messages{"Database db ==>> allocated swap C:\\temp\\DSP.korvan.db.TMP",
                                 "Database db serial 2 Set [b], [2]", "Swap serial 3 Set",
                                 " Append/Replace serial 2 Set", "Database db serial 2 Query [b] ==>> [2]"}));
}

// Another program holds the lock: a set made in steps is not yet done at any step while
// the swap is there, and a read in steps is not yet answered (the peer's rewrite goes
// on); once the other program's swap file is gone, the set finishes and the read answers
// from the databank.
TEST_F(Store, SetEntryWaitsForTheSwapAndQueryAnswersAfterIt) {
  Write("db", "a=1\r\n");
  const std::string swap = scratch_.Temp() + "/DSP.korvan.db.TMP";
  testing_support::Scratch::Write(swap, "a=0\r\n");  // a peer's moved databank
  int passes = 0;
  std::string seen;
  Data::ReadWait read;
  Data::PendingSet set(env, "db", "b", "2");
  while (!set.Step()) {
    if (++passes == 3) {
      EXPECT_FALSE(Data::QueryStep(env, "db", "a", read, seen)) << "not yet";
    }
    if (passes == 6) std::filesystem::remove(swap);
  }
  EXPECT_GE(passes, 6);
  EXPECT_TRUE(read.since.has_value());
  EXPECT_TRUE(Data::QueryStep(env, "db", "a", read, seen));
  EXPECT_EQ(seen, "1");  // never the swap's
  EXPECT_EQ(Read("db"), "a=1\r\nb=2\r\n");
  EXPECT_FALSE(testing_support::Scratch::Exists(swap));
}

// A set made in steps keeps its wait from one step to the next: since when it waits, so
// that after two seconds the status line is told for how long, and the telling ends with
// the set.
TEST_F(Store, ASetInStepsKeepsItsWaitBetweenSteps) {
  Write("db", "a=1\r\n");
  const std::string swap = scratch_.Temp() + "/DSP.korvan.db.TMP";
  testing_support::Scratch::Write(swap, "a=0\r\n");  // a peer's moved databank
  std::vector<std::string> told;
  env.observer = [&told](platform::Activity kind, const std::string& text) {
    if (kind == platform::Activity::LockWait) told.push_back(text);
  };
  Data::PendingSet set(env, "db", "b", "2");
  bool done = set.Step();
  EXPECT_FALSE(done);
  EXPECT_TRUE(testing_support::WaitUntil([&] { return (done = set.Step()) || !told.empty(); }, 10));
  EXPECT_FALSE(done);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), "waiting for C:\\korvan\\db, locked by another program for 2 s");
  EXPECT_EQ(Read("db"), "a=1\r\n");
  std::filesystem::remove(swap);
  EXPECT_TRUE(set.Step());
  env.observer = nullptr;
  EXPECT_TRUE(set.Outcome());
  EXPECT_EQ(told.back(), "");
  EXPECT_EQ(Read("db"), "a=1\r\nb=2\r\n");
}

// A databank is missing while another program rewrites it: a writer then waits for that
// rewrite instead of creating the databank, so that it does not miss the entries that
// are being copied back.
TEST_F(Store, MissingDatabankWhileAnotherRewriteRuns) {
  std::filesystem::create_directories(scratch_.DriveC() + "/data");
  const std::string databank = scratch_.DriveC() + "/data/vars.dat";
  const std::string swap = scratch_.Temp() + "/DSP.data.vars.dat.TMP";
  testing_support::Scratch::Write(swap, "k=old\r\nkept=1\r\n");
  int passes = 0;
  Data::PendingSet set(env, "C:\\data\\vars.dat", "k", "new");
  while (!set.Step()) {
    if (++passes == 4) {
      // The other program finishes its rewrite.
      testing_support::Scratch::Write(databank, "k=old\r\nkept=1\r\n");
      std::filesystem::remove(swap);
    }
  }
  EXPECT_GE(passes, 4);
  EXPECT_EQ(testing_support::Scratch::Read(databank), "kept=1\r\nk=new\r\n");
}

// A reader never answers from a peer's swap. While the swap is younger than the grace, a
// read waits for the peer's rewrite to end and reads what the peer wrote; past the grace
// it reads the databank as it stands, half written or missing. A marker of ours holds
// nothing back: the databank beside it is whole.
TEST_F(Store, ReadersWaitOutAPeersRewriteAndNeverReadItsSwap) {
  ::setenv("KORVAN_STALE_SECONDS", "2", 1);
  const std::string registry = scratch_.DriveC() + "/FileLoc";
  const std::string swap = scratch_.Temp() + "/DSP.Root.FileLoc.TMP";
  const auto age = [&swap] {
    struct stat info;
    return ::stat(swap.c_str(), &info) == 0 ? platform::AgeSeconds(info, false) : -1.0;
  };
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "moved away" : "half written");
    testing_support::Scratch::Write(swap, "Korvan settings=D:\\old\r\n");
    std::filesystem::remove(registry);
    if (!missing) testing_support::Scratch::Write(registry, "Korvan");
    // The peer finishes while the reader waits: it writes the databank, then lets go.
    std::atomic<bool> finished{false};
    std::thread peer([&] {
      while (age() < 0.3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      testing_support::Scratch::Write(registry + ".new", "Korvan settings=E:\\new\r\n");
      std::filesystem::rename(registry + ".new", registry);
      finished = true;
      std::filesystem::remove(swap);
    });
    EXPECT_EQ(Data::Query(env, "C:\\FileLoc", "Korvan settings"), "E:\\new");
    peer.join();
    EXPECT_TRUE(finished);
    // Left behind past the grace: the databank as it stands, never the swap.
    testing_support::Scratch::Write(swap, "Korvan settings=D:\\old\r\nnumbered1=x\r\n");
    std::filesystem::remove(registry);
    if (!missing) testing_support::Scratch::Write(registry, "Korvan");
    while (age() < 2.0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Data::Query(env, "C:\\FileLoc", "Korvan settings"), "");
    EXPECT_EQ(Data::FindEntry(env, "C:\\FileLoc", "old"), "");
    EXPECT_EQ(Data::NextSerial(env, "C:\\FileLoc", "numbered"), 1);
    EXPECT_EQ(Data::CountLines(env, "C:\\FileLoc"), missing ? 0 : 1);
    std::filesystem::remove(swap);
  }
  {
    // Held by a live writer of ours: the databank itself is whole, and read at once.
    testing_support::Scratch::Write(registry, "Korvan settings=E:\\new\r\n");
    testing_support::Scratch::Write(swap, "Korvan lock marker\r\nholder: test 1 on here\r\n");
    platform::HostFile held(::open(swap.c_str(), O_RDONLY));
    ASSERT_EQ(::flock(held.Descriptor(), LOCK_EX), 0);
    EXPECT_EQ(Data::Query(env, "C:\\FileLoc", "Korvan settings"), "E:\\new");
  }
  ::unsetenv("KORVAN_STALE_SECONDS");
}

// Every kind of reader, not only Query: each must answer from the databank the peer
// writes back, never from the half-written file or nothing while the peer has it away.
TEST_F(Store, EveryReaderWaitsOutAPeersRewrite) {
  ::setenv("KORVAN_STALE_SECONDS", "5", 1);
  const std::string registry = scratch_.DriveC() + "/FileLoc";
  const std::string swap = scratch_.Temp() + "/DSP.Root.FileLoc.TMP";
  const struct {
    const char* reader;
    std::function<std::string()> read;
    const char* expected;
  } readers[] = {
      {"Query", [this] { return Data::Query(env, "C:\\FileLoc", "Korvan settings"); }, "E:\\new"},
      {"FindEntry", [this] { return Data::FindEntry(env, "C:\\FileLoc", "new"); }, "Korvan settings"},
      {"FindSerial", [this] { return Data::FindSerial(env, "C:\\FileLoc", "numbered", "x"); }, "numbered1"},
      {"FindSerialNumber",
       [this] { return std::to_string(Data::FindSerialNumber(env, "C:\\FileLoc", "numbered", "x")); }, "1"},
      {"NextSerial", [this] { return std::to_string(Data::NextSerial(env, "C:\\FileLoc", "numbered")); }, "2"},
      {"CountLines", [this] { return std::to_string(Data::CountLines(env, "C:\\FileLoc")); }, "2"},
      {"QueryByLineNumber", [this] { return Data::QueryByLineNumber(env, "C:\\FileLoc", 2).value; }, "x"},
  };
  for (const auto& r : readers) {
    for (const bool missing : {false, true}) {
      SCOPED_TRACE(std::string(r.reader) + (missing ? ", databank moved away" : ", databank half written"));
      testing_support::Scratch::Write(swap, "Korvan settings=D:\\old\r\n");
      std::filesystem::remove(registry);
      if (!missing) testing_support::Scratch::Write(registry, "Korvan");
      std::atomic<bool> reading{false};
      std::thread peer([&] {
        while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        testing_support::Scratch::Write(registry + ".new", "Korvan settings=E:\\new\r\nnumbered1=x\r\n");
        std::filesystem::rename(registry + ".new", registry);
        std::filesystem::remove(swap);
      });
      reading = true;
      EXPECT_EQ(r.read(), r.expected);
      peer.join();
    }
  }
  ::unsetenv("KORVAN_STALE_SECONDS");
}

TEST_F(Store, DatabankInADriveRoot) {
  testing_support::Scratch::Write(scratch_.DriveC() + "/top.dat", "a=1\r\n");
  Data::SetEntry(env, "C:\\top.dat", "b", "2");
  EXPECT_EQ(testing_support::Scratch::Read(scratch_.DriveC() + "/top.dat"), "a=1\r\nb=2\r\n");
  Data::SetEntry(env, "C:\\FileLoc", "STATUS", "C:\\temp\\STATUS");
  EXPECT_EQ(Data::Query(env, "C:\\FileLoc", "status"), "C:\\temp\\STATUS");
}

}  // namespace
