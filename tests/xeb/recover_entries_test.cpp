// xeb recover-entries on real files: a swap that another program's consumer left of an
// interface file (the family's consumer moves the file to its swap, takes the top entry
// and copies the rest back line by line, writers adding entries meanwhile), stopped at
// each point, and what each choice makes of it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lines.h"
#include "process.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

using Outcome = testing_support::Result;

Outcome Xeb(const std::vector<std::string>& arguments) { return testing_support::Run(XEB_PATH, arguments); }

// An entry as writers of the family write it; each name its own time stamp.
std::string Entry(const std::string& name) {
  return "--- Entry by DOD Default on 01-02-2026 10:00:0" + name + ".25\r\nSET SOURCE = 0.0.0.0\r\nSET k = " + name +
         "\r\n";
}
std::string Entries(const std::string& names) {
  std::string text;
  for (char name : names) text += Entry(std::string(1, name));
  return text;
}

double AgeOf(const std::string& host) {
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) return 0;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec - info.st_ctim.tv_sec) + (now.tv_nsec - info.st_ctim.tv_nsec) / 1e9;
}

class RecoverEntries : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KORVAN_STALE_SECONDS", "1", 1); }
  void TearDown() override { ::unsetenv("KORVAN_STALE_SECONDS"); }

  std::string Queue() const { return scratch_.Home() + "/PO.txt"; }
  std::string Swap(const std::string& name = "DOD.PO.txt.1.A3F.TMP") const { return scratch_.Temp() + "/" + name; }

  // A swap past the grace, as one is that its consumer left.
  void LeaveSwap(const std::string& content, const std::string& name = "DOD.PO.txt.1.A3F.TMP") const {
    Scratch::Write(Swap(name), content);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return AgeOf(Swap(name)) >= 1.0; }));
  }

  // The files in the temp folder by name: content, and the kept swap's under "kept".
  std::map<std::string, std::string> TempFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Temp())) {
      const std::string name = entry.path().filename().string();
      files[name.find(".kept-") != std::string::npos ? "kept" : name] = Scratch::Read(entry.path().string());
    }
    return files;
  }

  Scratch scratch_;
};

// T is the entry the consumer took; A, B, C the rest it was copying back; N and M
// entries that writers added meanwhile.
TEST_F(RecoverEntries, RequeueMissingPutsBackWhatTheFileLacksOnceAndInOrder) {
  const std::string cutAtALine = "--- Entry by DOD Default on 01-02-2026 10:00:0B.25\r\nSET SOURCE = 0.0.0.0\r\n";
  const std::string cutInALine = "--- Entry by DOD Default on 01-02-2026 10:00:0B.25\r\nSET SOU";
  const struct {
    const char* what;
    std::string swap;
    std::string file;  // "<missing>" for none
    std::string afterwards;
    const char* told;  // in what xeb shows
  } cases[] = {
      {"stopped right after the move", Entries("TAB"), "<missing>", Entries("AB"), "0 in the file, 2 missing"},
      {"moved, and writers added since", Entries("TAB"), Entries("NM"), Entries("ABNM"), "0 in the file, 2 missing"},
      {"stopped between two entries of the copy", Entries("TABC"), Entries("A"), Entries("ABC"),
       "1 in the file, 2 missing"},
      {"stopped after a line of an entry", Entries("TABC"), Entries("A") + cutAtALine, Entries("ABC"),
       "1 in the file and 1 cut short there, 1 missing"},
      {"stopped inside a line", Entries("TABC"), Entries("A") + cutInALine, Entries("ABC"),
       "1 in the file and 1 cut short there, 1 missing"},
      {"a writer's entry between copied ones", Entries("TABC"), Entries("ANB"), Entries("ANBC"),
       "2 in the file, 1 missing"},
      {"a writer's entry after a cut-short copy", Entries("TABC"), Entries("A") + cutAtALine + Entries("N"),
       Entries("ABCN"), "1 in the file and 1 cut short there, 1 missing"},
      {"copied whole, stopped before deleting its swap", Entries("TAB"), Entries("ANB"), Entries("ANB"),
       "2 in the file, 0 missing"},
      {"nothing after the top entry", Entries("T"), Entries("N"), Entries("N"), "0 in the file, 0 missing"},
      {"a last entry a writer had not finished", Entries("TA") + cutInALine, "<missing>", Entries("A"),
       "its last one has no line break at its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Queue());
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Temp())) std::filesystem::remove(entry.path());
    if (c.file != "<missing>") Scratch::Write(Queue(), c.file);
    LeaveSwap(c.swap);

    const Outcome shown = Xeb({"recover-entries", "PO.txt"});
    EXPECT_EQ(shown.status, 0) << shown.error;
    EXPECT_NE(shown.output.find("swap C:\\temp\\DOD.PO.txt.1.A3F.TMP: another program's, "), std::string::npos)
        << shown.output;
    EXPECT_NE(shown.output.find(c.told), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("its top entry, taken by the consumer that moved the file there: --- Entry by DOD "
                                "Default on 01-02-2026 10:00:0T.25"),
              std::string::npos)
        << shown.output;
    EXPECT_EQ(Scratch::Read(Queue()), c.file) << "showing changes nothing";
    EXPECT_EQ(Scratch::Read(Swap()), c.swap) << "showing changes nothing";

    const Outcome run = Xeb({"recover-entries", "PO.txt", "--requeue-missing"});
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(Scratch::Read(Queue()), c.afterwards);
    // The swap, its top entry with it, is kept aside whole; nothing else is left.
    EXPECT_EQ(TempFiles(), (std::map<std::string, std::string>{{"kept", c.swap}}));
    EXPECT_NE(run.output.find("\nkept C:\\temp\\DOD.PO.txt.1.A3F.TMP.kept-"), std::string::npos) << run.output;

    // Asked again, nothing is left to do.
    const Outcome again = Xeb({"recover-entries", "PO.txt", "--requeue-missing"});
    EXPECT_EQ(again.status, 0) << again.error;
    EXPECT_NE(again.output.find("no swap of another program holds entries of C:\\korvan\\PO.txt"), std::string::npos)
        << again.output;
    EXPECT_EQ(Scratch::Read(Queue()), c.afterwards);
  }
}

TEST_F(RecoverEntries, KeepFileSetsTheSwapAsideAndLeavesTheFile) {
  Scratch::Write(Queue(), Entries("N"));
  LeaveSwap(Entries("TAB"));
  const Outcome run = Xeb({"recover-entries", "C:\\korvan\\PO.txt", "--keep-file"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(Scratch::Read(Queue()), Entries("N"));
  EXPECT_EQ(TempFiles(), (std::map<std::string, std::string>{{"kept", Entries("TAB")}}));
}

// What must stay as it is: a swap that a running program holds, one that changed within
// the grace (its consumer may be copying still), two swaps of the file (which is whose?),
// and a wrong command line.
TEST_F(RecoverEntries, NothingChangesWhereAPersonCannotBeSure) {
  const std::string file = Entries("A");
  const std::string swap = Entries("TAB");
  const struct {
    const char* what;
    const char* grace;
    bool held;
    bool second;  // a second swap of the file
    bool fileThere;
    const char* choice;
    const char* reason;
  } cases[] = {
      {"held", "1", true, false, true, "--requeue-missing",
       "C:\\temp\\DOD.PO.txt.1.A3F.TMP is held by a running program"},
      {"held, the file missing", "1", true, false, false, "--requeue-missing",
       "C:\\temp\\DOD.PO.txt.1.A3F.TMP is held by a running program"},
      {"held", "1", true, false, true, "--keep-file", "C:\\temp\\DOD.PO.txt.1.A3F.TMP is held by a running program"},
      {"young", "60", false, false, true, "--requeue-missing",
       "C:\\temp\\DOD.PO.txt.1.A3F.TMP changed less than 60 s ago: its consumer may still be copying it back"},
      {"young, the file missing", "60", false, false, false, "--requeue-missing",
       "C:\\temp\\DOD.PO.txt.1.A3F.TMP changed less than 60 s ago: its consumer may still be copying it back"},
      {"two swaps", "1", false, true, true, "--requeue-missing", "more than one swap of another program: "},
      {"two swaps", "1", false, true, true, "--keep-file", "more than one swap of another program: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.choice);
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Temp())) std::filesystem::remove(entry.path());
    std::filesystem::remove(Queue());
    if (c.fileThere) Scratch::Write(Queue(), file);
    LeaveSwap(swap);
    if (c.second) LeaveSwap(Entries("UA"), "dod.po.TXT.2.1.tmp");
    const int held = c.held ? ::open(Swap().c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (c.held) {
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
    }
    ::setenv("KORVAN_STALE_SECONDS", c.grace, 1);
    const Outcome run = Xeb({"recover-entries", "PO.txt", c.choice});
    ::setenv("KORVAN_STALE_SECONDS", "1", 1);
    if (held >= 0) ::close(held);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.error.find(c.reason), std::string::npos) << run.error;
    EXPECT_EQ(Scratch::Read(Queue()), c.fileThere ? file : "<missing>");
    EXPECT_EQ(Scratch::Read(Swap()), swap);
    EXPECT_EQ(TempFiles().size(), c.second ? 2u : 1u);
  }
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"recover-entries"},
           {"recover-entries", "PO.txt", "--keep-file", "--requeue-missing"},
           {"recover-entries", "--keep-file"},
           {"recover-entries", "PO.txt", "--restore-swap"}}) {
    const Outcome run = Xeb(wrong);
    EXPECT_EQ(run.status, 2) << wrong.size();
    EXPECT_EQ(run.error.rfind("usage: xeb recover-entries PATH", 0), 0u) << run.error;
  }
  EXPECT_EQ(Scratch::Read(Queue()), file);
}

// A consumer of ours that meets the swap leaves it and names the command that settles it.
TEST_F(RecoverEntries, DeleteTopNamesTheCommand) {
  Scratch::Write(Queue(), Entries("AB"));
  LeaveSwap(Entries("TA"));
  const Outcome run = Xeb({"delete-top", "PO.txt"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_NE(run.error.find("left alone for a person to look at (xeb recover-entries 'C:\\korvan\\PO.txt')"),
            std::string::npos)
      << run.error;
  EXPECT_EQ(Scratch::Read(Swap()), Entries("TA"));
}

// Writers of ours appending all the while: the entries queued again go in once, in
// their order and in front of the writers' ones, and no writer's entry is lost or
// doubled; a writer that fails says which it was and how.
TEST_F(RecoverEntries, WritersOfOursLoseNothingWhileEntriesAreQueuedAgain) {
  constexpr int kWriters = 3;
  constexpr int kEntries = 60;
  Scratch::Write(Queue(), Entries("A"));
  LeaveSwap(Entries("TABC"));
  std::vector<std::unique_ptr<testing_support::Writer>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(testing_support::ShellWriter(
        "writer " + std::to_string(w), "i=0; while [ $i -lt " + std::to_string(kEntries) + " ]; do \"" XEB_PATH
                                       "\" write-entry PO.txt w" + std::to_string(w) + "-$i" +
                                       testing_support::kStepFailed + "; i=$((i+1)); done"));
  }
  // In the middle of the writers' work.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return Scratch::Read(Queue()).find("\r\nw0-5\r\n") != std::string::npos; }));
  const std::string lastOfWriter0 = "\r\nw0-" + std::to_string(kEntries - 1) + "\r\n";
  ASSERT_EQ(Scratch::Read(Queue()).find(lastOfWriter0), std::string::npos) << "the writers ended too soon";
  const Outcome run = Xeb({"recover-entries", "PO.txt", "--requeue-missing"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_NE(run.output.find("Queued again 2 entries of swap"), std::string::npos) << run.output;
  for (auto& writer : writers) EXPECT_EQ(writer->Finish(60), "");

  // Each entry's last line: "SET k = A" for the swap's, "w1-7" for a writer's.
  std::vector<std::string> bodies;
  for (const std::string& line : testing_support::CrLfLines(Scratch::Read(Queue()))) {
    if (line.rfind("---", 0) == 0) bodies.emplace_back();
    if (!bodies.empty()) bodies.back() = line;
  }
  std::vector<std::string> swapEntries;
  std::map<int, int> next;  // each writer's next number
  for (const std::string& body : bodies) {
    if (body.rfind("SET k = ", 0) == 0) {
      swapEntries.push_back(body.substr(8));
      continue;
    }
    const int w = std::stoi(body.substr(1, body.find('-') - 1));
    EXPECT_EQ(std::stoi(body.substr(body.find('-') + 1)), next[w]) << "writer " << w << ": " << body;
    ++next[w];
  }
  EXPECT_EQ(swapEntries, (std::vector<std::string>{"A", "B", "C"}));
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kEntries) << "writer " << w;
}

}  // namespace
