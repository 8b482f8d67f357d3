// Module File on real files in a scratch prefix: C:\korvan is the program folder,
// C:\temp the temp folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "interface/file.h"
#include "log/logs.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/whole_files.h"
#include "fixed_clock.h"
#include "lock_probe.h"
#include "scratch.h"

using testing_support::At;
using testing_support::InodeOf;
using testing_support::WaitForLockWaiter;
using testing_support::Scratch;

namespace {

constexpr const char* kStamp = "09-05-2002 20:29:53.25";

std::string Hex(long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llX", value);
  return text;
}

// A peer holding the interface file's lock as every program of the family does: flock()
// on the file opened at its path, ended by the close.
class PeerLock {
 public:
  PeerLock(const std::string& hostPath, bool exclusive) : fd_(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) == 0;
  }
  ~PeerLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  PeerLock(const PeerLock&) = delete;
  PeerLock& operator=(const PeerLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

class InterfaceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    env.clock = [] { return At(73793.25); };
  }

  std::string Host(const std::string& name) const { return scratch_.Home() + "/" + name; }
  std::string Content(const std::string& name) const { return Scratch::Read(Host(name)); }
  std::string Log() const { return Scratch::Read(scratch_.Home() + "/DOD_use.log"); }
  static std::string Line(const std::string& message) { return std::string(kStamp) + "| " + message + "\r\n"; }

  // The swap name DeleteTopEntry takes first at the fixed clock: its counter word is 0,
  // which the family's rule never gives, so that a swap of ours is known after a crash.
  std::string FirstSwap(const std::string& name) const {
    std::mt19937 generator;
    platform::Randomize(generator, env.Timer());
    return "C:\\temp\\DOD." + name + ".0." + Hex(platform::RoundHalfEven(platform::Random(generator) * 4095)) + ".TMP";
  }

  // Seconds since the file's status last changed.
  static double AgeOf(const std::string& host) {
    struct stat info {};
    ::stat(host.c_str(), &info);
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec - info.st_ctim.tv_sec) + (now.tv_nsec - info.st_ctim.tv_nsec) / 1e9;
  }

  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Temp())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  Scratch scratch_;
  platform::Environment& env = scratch_.env;
};

}  // namespace

TEST_F(InterfaceFiles, InitFindsTheTempFolderAndLogsIt) {
  Log::ResetInterfaceLog(env, false);
  File::InitInterfaceFiles(env);
  EXPECT_EQ(File::InterfaceTempDir(env), "C:\\temp");
  EXPECT_EQ(Log(), Line("Innitialized interface file access with tempdir [C:\\temp]") + Line("   "));

  ::setenv("XEB", "D:\\spool", 1);
  File::InitInterfaceFiles(env);
  EXPECT_EQ(File::InterfaceTempDir(env), "D:\\spool");
  ::unsetenv("XEB");
}

TEST_F(InterfaceFiles, InterfacePathRules) {
  const struct {
    const char* path;
    const char* resolved;
  } cases[] = {
      {"PO.txt", "C:\\korvan\\PO.txt"},
      {"sub\\PO.txt", "C:\\korvan\\sub\\PO.txt"},
      {"C:\\queues\\PO.txt", "C:\\queues\\PO.txt"},
      {"\\x:y", "C:\\temp\\x:y"},  // holds ":" and begins with "\": the temp folder goes in front
  };
  for (const auto& c : cases) EXPECT_EQ(File::InterfacePath(env, c.path), c.resolved) << c.path;
  // The first call set the module up, without logging while the switch is off.
  EXPECT_EQ(File::InterfaceTempDir(env), "C:\\temp");
  EXPECT_FALSE(Scratch::Exists(scratch_.Home() + "/DOD_use.log"));
}

TEST_F(InterfaceFiles, AddSourceCases) {
  const struct {
    const char* source;
    const char* body;
    const char* text;
  } cases[] = {
      {"1.2.3.4", "SET x = 1", "SET SOURCE = 1.2.3.4\r\nSET x = 1"},
      {"", "body", "SET SOURCE = 0.0.0.0\r\nbody"},
      {"   ", "body", "SET SOURCE = 0.0.0.0\r\nbody"},
      {" a ", " b\r\nc ", "SET SOURCE =  a \r\n b\r\nc "},  // both passed unchanged
      {"1.2.3.4", "", ""},
      {"1.2.3.4", "    ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(File::AddSource(c.source, c.body), c.text) << c.source << "|" << c.body;
}

TEST_F(InterfaceFiles, SplitSourceCases) {
  const struct {
    const char* text;
    const char* source;
    const char* body;
  } cases[] = {
      {"SET SOURCE = 0.0.0.0\r\nline", "0.0.0.0", "line"},
      {"set source=1.2.3.4\r\nbody line", "1.2.3.4", "body line"},
      {"Set Source =  5.6.7.8  \r\n  a\r\nb  ", "5.6.7.8", "a\r\nb"},
      // One CR LF goes at each end of the body, after the spaces.
      {"SET SOURCE = s\r\n\r\n\r\nbody\r\n\r\n\r\n", "s", "\r\nbody\r\n\r\n"},
      {"SET SOURCE = s=t\r\nx", "s=t", "x"},
      // Without the header: the default source and the text unchanged.
      {"no header\r\nline", "0.0.0.0", "no header\r\nline"},
      {" SET SOURCE = s\r\nx", "0.0.0.0", " SET SOURCE = s\r\nx"},
      {"", "0.0.0.0", ""},
      // Cases the format leaves open. One line: the source runs to the end, no body.
      {"SET SOURCE = 9.9.9.9", "9.9.9.9", ""},
      {"SET SOURCE = ", "", ""},
      // A first line without "=" is the source as a whole, even when a later line has one.
      {"SET SOURCE 1.2.3.4\r\nx = 1", "SET SOURCE 1.2.3.4", "x = 1"},
      {"SET SOURCE\r\nbody", "SET SOURCE", "body"},
      {"SET SOURCES", "SET SOURCES", ""},
  };
  for (const auto& c : cases) {
    const auto split = File::SplitSource(c.text);
    EXPECT_EQ(split.source, c.source) << c.text;
    EXPECT_EQ(split.body, c.body) << c.text;
  }
}

TEST_F(InterfaceFiles, StripLineBreaksCases) {
  const struct {
    const char* text;
    const char* stripped;
  } cases[] = {
      {"\r\nabc\r\n", "abc"},
      {"\r\n\r\nabc\r\n\r\n", "\r\nabc\r\n"},  // one at each end at most
      {"  abc  ", "abc"},
      {" \r\nabc\r\n ", "\r\nabc\r\n"},  // spaces first hide the breaks
      {"\r\n  abc  \r\n", "abc"},
      {"\r\n", ""},
      {"", ""},
      {"\n abc\r", "\n abc\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(File::StripLineBreaks(c.text), c.stripped) << c.text;
}

TEST_F(InterfaceFiles, TwoEntriesMakeSixLines) {
  File::WriteEntry(env, "PO.txt", File::AddSource("", "SET a = 1"));
  File::WriteEntry(env, "C:\\korvan\\PO.txt", File::AddSource("0.0.0.0", "SET b = 2"));
  EXPECT_EQ(Content("PO.txt"), std::string("--- Entry by DOD Default on ") + kStamp +
                                   "\r\nSET SOURCE = 0.0.0.0\r\nSET a = 1\r\n"
                                   "--- Entry by DOD Default on " +
                                   kStamp + "\r\nSET SOURCE = 0.0.0.0\r\nSET b = 2\r\n");
}

TEST_F(InterfaceFiles, WriteEntryLogsAFreshDateAndTimeWithTheEntrysFraction) {
  Log::ResetInterfaceLog(env, false);
  File::InitInterfaceFiles(env);
  std::filesystem::remove(scratch_.Home() + "/DOD_use.log");
  // Each reading of the clock is one second and a quarter later than the one before.
  double seconds = 73793.25;
  env.clock = [&seconds] {
    const auto when = At(seconds);
    seconds += 1.25;
    return when;
  };
  File::WriteEntry(env, "PO.txt", "SET SOURCE = 0.0.0.0\r\nline");
  EXPECT_EQ(Content("PO.txt"), "--- Entry by DOD Default on 09-05-2002 20:29:53.25\r\nSET SOURCE = 0.0.0.0\r\nline\r\n");
  // Entry at 53.25, the copy's date and time at 54.5 with the entry's fraction, the log line at 55.75.
  EXPECT_EQ(Log(),
            "09-05-2002 20:29:55.75| Wrote down (C:\\korvan\\PO.txt, 1):\r\n"
            " --- Entry by DOD Default on 09-05-2002 20:29:54.25| SET SOURCE = 0.0.0.0\r\nline\r\n");
}

TEST_F(InterfaceFiles, BlankTextOrPathWritesAndLogsNothing) {
  Log::ResetInterfaceLog(env, false);
  File::InitInterfaceFiles(env);
  std::filesystem::remove(scratch_.Home() + "/DOD_use.log");
  File::WriteEntry(env, "PO.txt", File::AddSource("1.2.3.4", "   "));
  File::WriteEntry(env, "PO.txt", "  ");
  File::WriteEntry(env, "  ", "text");
  EXPECT_FALSE(Scratch::Exists(Host("PO.txt")));
  EXPECT_FALSE(Scratch::Exists(scratch_.Home() + "/DOD_use.log"));
}

TEST_F(InterfaceFiles, TopEntryCases) {
  Log::ResetInterfaceLog(env, false);
  File::InitInterfaceFiles(env);
  const std::string h = "--- Entry by DOD Default on x\r\n";
  const struct {
    const char* what;
    std::string file;
    std::string top;        // what ReadTopEntry returns
    std::string afterwards;  // the file after DeleteTopEntry
  } cases[] = {
      {"no separator", "a\r\nb\r\n", "a\r\nb\r\n", ""},
      {"one entry", h + "SET SOURCE = 0.0.0.0\r\nx\r\n", "SET SOURCE = 0.0.0.0\r\nx\r\n", ""},
      {"two entries", h + "one\r\n" + h + "two\r\n", "one\r\n", h + "two\r\n"},
      {"lines before the first separator", "stray\r\n" + h + "one\r\n" + h + "two\r\n", "stray\r\none\r\n",
       h + "two\r\n"},
      {"a text line beginning with ---", h + "a\r\n---b\r\nc\r\n", "a\r\n", "---b\r\nc\r\n"},
      {"LF and lone CR lines are read and written back with CR LF", h + "a\n" + h + "b\rc\n", "a\r\n",
       h + "b\r\nc\r\n"},
      {"separators only", h + h + h, "", h + h},
      {"an empty line in the entry", h + "\r\n" + h, "\r\n", h},
  };
  for (const auto& c : cases) {
    Scratch::Write(Host("PO.txt"), c.file);
    std::filesystem::remove(scratch_.Home() + "/DOD_use.log");
    EXPECT_EQ(File::ReadTopEntry(env, "PO.txt"), c.top) << c.what;
    EXPECT_EQ(Content("PO.txt"), c.file) << c.what << ": reading changes nothing";
    const std::string readLog = c.top.empty() ? "" : Line("Read (C:\\korvan\\PO.txt, 1): [" + c.top + "]");
    const std::string swap = FirstSwap("PO.txt");
    File::DeleteTopEntry(env, "PO.txt");
    EXPECT_EQ(Content("PO.txt"), c.afterwards) << c.what;
    EXPECT_TRUE(Scratch::Exists(Host("PO.txt"))) << c.what << ": an emptied file stays";
    EXPECT_EQ(Log(), readLog + Line("Deleted top entry from C:\\korvan\\PO.txt, 1, swap " + swap + ", 2")) << c.what;
    EXPECT_TRUE(TempFiles().empty()) << c.what;
  }
}

TEST_F(InterfaceFiles, OneEntryThenNothing) {
  File::WriteEntry(env, "PO.txt", File::AddSource("", "only"));
  EXPECT_EQ(File::ReadTopEntry(env, "PO.txt"), "SET SOURCE = 0.0.0.0\r\nonly\r\n");
  File::DeleteTopEntry(env, "PO.txt");
  EXPECT_EQ(Content("PO.txt"), "");
  EXPECT_EQ(File::ReadTopEntry(env, "PO.txt"), "");
}

TEST_F(InterfaceFiles, MissingOrEmptyFileIsLeftAloneWithoutALogLine) {
  Log::ResetInterfaceLog(env, false);
  File::InitInterfaceFiles(env);
  std::filesystem::remove(scratch_.Home() + "/DOD_use.log");
  EXPECT_EQ(File::ReadTopEntry(env, "PO.txt"), "");
  File::DeleteTopEntry(env, "PO.txt");
  EXPECT_FALSE(Scratch::Exists(Host("PO.txt")));
  Scratch::Write(Host("PO.txt"), "");
  EXPECT_EQ(File::ReadTopEntry(env, "PO.txt"), "");
  File::DeleteTopEntry(env, "PO.txt");
  EXPECT_EQ(File::ReadTopEntry(env, "  "), "");
  EXPECT_TRUE(Scratch::Exists(Host("PO.txt")));
  EXPECT_FALSE(Scratch::Exists(scratch_.Home() + "/DOD_use.log"));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(InterfaceFiles, SwapCandidateThatExistsIsPassedOver) {
  Scratch::Write(Host("PO.txt"), "x\r\n");
  std::mt19937 generator;
  platform::Randomize(generator, env.Timer());
  const long long first = platform::RoundHalfEven(platform::Random(generator) * 4095);
  const long long second = platform::RoundHalfEven(platform::Random(generator) * 4095);
  const std::string firstName = "DOD.PO.txt.1." + Hex(first) + ".TMP";
  Scratch::Write(scratch_.Temp() + "/" + firstName, "someone else's");

  platform::Randomize(env.generator, env.Timer());
  EXPECT_EQ(File::AllocateInterfaceSwap(env, "C:\\korvan\\po.TXT"), "C:\\temp\\DOD.PO.txt.2." + Hex(second) + ".TMP")
      << "the name as the folder lists it, counter 2 and a fresh random part";

  // DeleteTopEntry passes over it as well and leaves the other file alone.
  File::DeleteTopEntry(env, "PO.txt");
  EXPECT_EQ(Content("PO.txt"), "");
  EXPECT_EQ(Scratch::Read(scratch_.Temp() + "/" + firstName), "someone else's");
  EXPECT_EQ(TempFiles().size(), 1u);
}

TEST_F(InterfaceFiles, SwapNamesUseUpperCaseHexWithoutLeadingZeros) {
  Scratch::Write(Host("q.dat"), "x\r\n");
  for (int i = 0; i < 200; ++i) {
    const std::string swap = File::AllocateInterfaceSwap(env, "q.dat");
    ASSERT_EQ(swap.rfind("C:\\temp\\DOD.q.dat.1.", 0), 0u) << swap;
    const std::string random = swap.substr(20, swap.size() - 20 - 4);
    ASSERT_EQ(swap.substr(swap.size() - 4), ".TMP");
    ASSERT_FALSE(random.empty());
    ASSERT_LE(random.size(), 3u) << swap;
    ASSERT_EQ(random.find_first_not_of("0123456789ABCDEF"), std::string::npos) << swap;
    ASSERT_TRUE(random == "0" || random[0] != '0') << swap;
  }
}

// Writing the rest that fails half way (here the file size limit) leaves the file as it
// was: nothing is left in the temp folder and nothing claims a delete.
TEST_F(InterfaceFiles, FailedRewriteLeavesTheFileAsItWas) {
  Log::ResetInterfaceLog(env, false);
  File::InitInterfaceFiles(env);
  std::filesystem::remove(scratch_.Home() + "/DOD_use.log");
  const std::string body(2000, 'x');
  for (int i = 0; i < 3; ++i) File::WriteEntry(env, "PO.txt", File::AddSource("", body + std::to_string(i)));
  const std::string before = Content("PO.txt");
  std::filesystem::remove(scratch_.Home() + "/DOD_use.log");

  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 3000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  File::DeleteTopEntry(env, "PO.txt");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(Content("PO.txt"), before);
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_FALSE(Scratch::Exists(scratch_.Home() + "/DOD_use.log"));

  // With room again the same call succeeds.
  File::DeleteTopEntry(env, "PO.txt");
  EXPECT_TRUE(File::SplitSource(File::ReadTopEntry(env, "PO.txt")).body == body + "1");
}

// The swaps of an interface file that a consumer finds in the temp folder. Ours carry
// the counter word 0, which the family's rule never gives: left by a consumer of ours
// that stopped before its rename, so the file still holds every entry; deleted while the
// file is there (at once: no flock held proves its consumer gone), moved back when it is
// missing. A peer's is never touched, only told once past the grace; nor is anything
// that is no swap of this file.
TEST_F(InterfaceFiles, SwapsLeftInTheTempFolder) {
  ::setenv("KORVAN_STALE_SECONDS", "1", 1);
  const std::string h = "--- Entry by DOD Default on x\r\n";
  const struct {
    const char* name;
    bool fileThere;
    bool gone;      // the swap is gone afterwards
    bool told;      // the outcome tells of it
    const char* afterwards;  // the interface file
  } cases[] = {
      {"DOD.PO.txt.0.ABC.TMP", true, true, false, "--- Entry by DOD Default on x\r\ntwo\r\n"},
      {"dod.po.TXT.0.1.tmp", true, true, false, "--- Entry by DOD Default on x\r\ntwo\r\n"},
      {"DOD.PO.txt.0.ABC.TMP", false, true, false, "--- Entry by DOD Default on x\r\nrest\r\n"},
      {"DOD.PO.txt.1.ABC.TMP", true, false, true, "--- Entry by DOD Default on x\r\ntwo\r\n"},
      {"DOD.PO.txt.1.ABC.TMP", false, false, true, "<missing>"},
      {"DOD.PO.txt.0.ABC.TMP.kept-20260101-000000", true, false, false, "--- Entry by DOD Default on x\r\ntwo\r\n"},
      {"DOD.PO.txt.0.TMP", true, false, false, "--- Entry by DOD Default on x\r\ntwo\r\n"},
      {"DOD.PO.txt.0.XYZ.TMP", true, false, false, "--- Entry by DOD Default on x\r\ntwo\r\n"},
      {"DOD.Other.txt.0.1.TMP", true, false, false, "--- Entry by DOD Default on x\r\ntwo\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.fileThere ? ", file there" : ", file missing"));
    const std::string swap = scratch_.Temp() + "/" + c.name;
    Scratch::Write(swap, h + "rest\r\n");
    if (c.fileThere) Scratch::Write(Host("PO.txt"), h + "one\r\n" + h + "two\r\n");
    // Past the grace: what is left alone is left for its content, not its age.
    while (AgeOf(swap) < 1.0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const platform::Outcome outcome = File::TryDeleteTopEntries(env, "PO.txt", 1);
    EXPECT_TRUE(outcome.done) << outcome.reason;
    EXPECT_EQ(!Scratch::Exists(swap), c.gone);
    if (!c.gone) {
      EXPECT_EQ(Scratch::Read(swap), h + "rest\r\n");
    }
    EXPECT_EQ(outcome.notice.find("swap C:\\temp\\" + std::string(c.name) + " of another program") !=
                  std::string::npos,
              c.told)
        << outcome.notice;
    EXPECT_EQ(Content("PO.txt"), c.afterwards);
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Temp())) std::filesystem::remove(entry.path());
    std::filesystem::remove(Host("PO.txt"));
  }
  // A swap of ours that a live consumer holds is left to it.
  Scratch::Write(Host("PO.txt"), h + "one\r\n" + h + "two\r\n");
  const std::string held = scratch_.Temp() + "/DOD.PO.txt.0.5.TMP";
  Scratch::Write(held, "rest\r\n");
  const platform::HostFile holder(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.Descriptor(), LOCK_EX), 0);
  EXPECT_TRUE(File::TryDeleteTopEntries(env, "PO.txt", 1).done);
  EXPECT_EQ(Scratch::Read(held), "rest\r\n");
  ::unsetenv("KORVAN_STALE_SECONDS");
}

// A temp folder given in another letter case: a swap is named where it is, as the file
// system spells its folder.
TEST_F(InterfaceFiles, ASwapIsNamedWhereItIs) {
  ::setenv("KORVAN_STALE_SECONDS", "1", 1);
  ::setenv("TEMP", "C:\\TEMP", 1);
  File::InitInterfaceFiles(env);
  Scratch::Write(Host("PO.txt"), "--- a\r\none\r\n");
  const std::string swap = scratch_.Temp() + "/DOD.PO.txt.1.ABC.TMP";
  Scratch::Write(swap, "--- a\r\nrest\r\n");
  while (AgeOf(swap) < 1.0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const platform::Outcome outcome = File::TryDeleteTopEntries(env, "PO.txt", 1);
  EXPECT_EQ(File::InterfaceTempDir(env), "C:\\TEMP");
  EXPECT_EQ(outcome.notice.rfind("swap C:\\temp\\DOD.PO.txt.1.ABC.TMP of another program, unchanged for ", 0), 0u)
      << outcome.notice;
  ::unsetenv("KORVAN_STALE_SECONDS");
}

TEST_F(InterfaceFiles, BareNameWritesIntoTheProgramFolder) {
  File::WriteEntry(env, "Queue.txt", "x");
  EXPECT_TRUE(Scratch::Exists(Host("Queue.txt")));
  File::WriteEntry(env, "C:\\Queue.txt", "y");
  EXPECT_TRUE(Scratch::Exists(scratch_.DriveC() + "/Queue.txt"));
}

// A writer that opened the file just before a reader of this project moved it away waits
// for the lock, finds the file gone from the path, and appends to the file now there.
TEST_F(InterfaceFiles, WriterThatOpenedTheMovedFileWritesToTheNewOne) {
  File::WriteEntry(env, "PO.txt", "first");
  auto lock = std::make_unique<PeerLock>(Host("PO.txt"), true);
  ASSERT_TRUE(lock->Locked());
  std::thread writer([this] { File::WriteEntry(env, "PO.txt", "second"); });
  ASSERT_TRUE(WaitForLockWaiter(InodeOf(Host("PO.txt"))));  // the writer has opened the file and waits
  std::filesystem::rename(Host("PO.txt"), scratch_.Temp() + "/moved");
  lock.reset();
  writer.join();
  EXPECT_EQ(File::SplitSource(Scratch::Read(scratch_.Temp() + "/moved")).body.find("second"), std::string::npos);
  EXPECT_EQ(File::ReadTopEntry(env, "PO.txt"), "second\r\n");
}

// DeleteTopEntry waits for a writer in the middle of its entry; the entry is copied back.
TEST_F(InterfaceFiles, DeleteTopEntryWaitsForAWriterHoldingTheLock) {
  File::WriteEntry(env, "PO.txt", "first");
  auto lock = std::make_unique<PeerLock>(Host("PO.txt"), true);
  ASSERT_TRUE(lock->Locked());
  std::thread reader([this] { File::DeleteTopEntry(env, "PO.txt"); });
  ASSERT_TRUE(WaitForLockWaiter(InodeOf(Host("PO.txt"))));
  std::ofstream(Host("PO.txt"), std::ios::binary | std::ios::app) << "--- Entry by DOD Default on x\r\nlate\r\n";
  lock.reset();
  reader.join();
  EXPECT_EQ(Content("PO.txt"), "--- Entry by DOD Default on x\r\nlate\r\n");
}

// ReadTopEntry waits for a writer in the middle of its entry and then reads it whole: it
// never returns the half that is there while the writer holds the lock.
TEST_F(InterfaceFiles, ReadTopEntryWaitsForAWriterHoldingTheLock) {
  const std::string header = "--- Entry by DOD Default on 09-05-2002 20:29:53.25\r\n";
  std::ofstream(Host("PO.txt"), std::ios::binary) << header << "SET SOURCE = 0.0.0.0\r\nSET half";
  auto lock = std::make_unique<PeerLock>(Host("PO.txt"), true);
  ASSERT_TRUE(lock->Locked());

  std::atomic<bool> done{false};
  std::string top;
  std::thread reader([&] {
    top = File::ReadTopEntry(env, "PO.txt");
    done = true;
  });
  // Either the reader waits for the lock on this file, or it has already read.
  const bool waits = WaitForLockWaiter(InodeOf(Host("PO.txt")), [&] { return done.load(); });
  EXPECT_TRUE(waits);
  EXPECT_FALSE(done) << "read while the writer held the lock: [" << top << "]";

  std::ofstream(Host("PO.txt"), std::ios::binary | std::ios::app) << " = whole\r\n";
  lock.reset();
  reader.join();
  EXPECT_EQ(top, "SET SOURCE = 0.0.0.0\r\nSET half = whole\r\n");
}

// A consumer takes the file's lock exclusively: while a reader holds its shared lock,
// DeleteTopEntry waits, so that no two consumers, and no consumer and reader, work on
// the file at once.
TEST_F(InterfaceFiles, DeleteTopEntryWaitsForAReaderHoldingItsSharedLock) {
  File::WriteEntry(env, "PO.txt", "first");
  File::WriteEntry(env, "PO.txt", "second");
  auto reader = std::make_unique<PeerLock>(Host("PO.txt"), false);
  ASSERT_TRUE(reader->Locked());
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    File::DeleteTopEntry(env, "PO.txt");
    done = true;
  });
  EXPECT_TRUE(WaitForLockWaiter(InodeOf(Host("PO.txt")), [&] { return done.load(); }));
  EXPECT_FALSE(done) << "the top entry was taken while a reader held the file";
  reader.reset();
  consumer.join();
  EXPECT_EQ(File::ReadTopEntry(env, "PO.txt"), "second\r\n");
}
