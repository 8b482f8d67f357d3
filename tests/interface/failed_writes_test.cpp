// Taking the top entry on a disk that fills or fails, through the seam that fails a
// chosen write: the interface file stays as it was, the caller is told why, and nothing
// is left behind beside it or in the temp folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "interface/file.h"
#include "platform/whole_files.h"
#include "platform/write_faults.h"
#include "scratch.h"

using platform::WriteFaults;
using testing_support::Scratch;

namespace {

// Entries of a few hundred lines each: the rest of the file takes many writes.
std::string Entries() {
  std::string text;
  for (int entry = 0; entry < 4; ++entry) {
    text += "--- Entry by DOD Default on 09-05-2002 20:29:53.25\r\n";
    for (int line = 0; line < 8000; ++line) text += "SET k" + std::to_string(line) + " = entry " + std::to_string(entry) + "\r\n";
  }
  return text;
}

struct Case {
  const char* what;
  WriteFaults::Rule rule;
  long long at;
  int error;
};

const Case kCases[] = {
    {"a full disk", WriteFaults::Rule::AfterBytes, 0, ENOSPC},
    {"a disk that fills half-way through the rest", WriteFaults::Rule::AfterBytes, 100000, ENOSPC},
    {"an I/O error on the first write", WriteFaults::Rule::NthWrite, 1, EIO},
    {"an I/O error on a later write", WriteFaults::Rule::NthWrite, 2, EIO},
};

TEST(FailedWrites, ADeleteTopThatCannotWriteLeavesTheFileAsItWasAndSaysWhy) {
  Scratch scratch(Scratch::Drives::Linked);
  platform::Environment& env = scratch.env;
  const std::string host = scratch.Home() + "/PO.txt";
  const std::string before = Entries();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Scratch::Write(host, before);
    const std::set<std::string> filesBefore = scratch.AllFiles();
    platform::Outcome outcome;
    {
      const WriteFaults faults(c.rule, c.at, c.error);
      outcome = File::TryDeleteTopEntries(env, "PO.txt", 1);
      EXPECT_GT(faults.Failed(), 0) << "no write was made to fail";
    }
    EXPECT_FALSE(outcome) << "a failed write reported as done";
    EXPECT_NE(outcome.reason.find(platform::ErrorText(c.error)), std::string::npos) << outcome.reason;
    EXPECT_EQ(Scratch::Read(host), before);
    EXPECT_EQ(scratch.AllFiles(), filesBefore) << "a file was left behind or removed";

    // Nothing stays held: the same delete goes through once the disk is well.
    EXPECT_TRUE(File::TryDeleteTopEntries(env, "PO.txt", 1));
    EXPECT_EQ(File::ReadTopEntry(env, "PO.txt").substr(0, 16), "SET k0 = entry 1");
  }
}

}  // namespace
