// A set on a disk that fills or fails, through the seam that fails a chosen write: the
// databank stays as it was, the caller is told why, and nothing is left behind in the
// program folder or the temp folder.
#include <cerrno>
#include <filesystem>
#include <string>

#include "databank/data.h"
#include "databank_fixture.h"
#include "platform/whole_files.h"
#include "platform/write_faults.h"

using platform::WriteFaults;

namespace {

using FailedWrites = databank_testing::DatabankTest;

// A databank of some hundred kilobytes: a rewrite takes many writes.
std::string LargeDatabank() {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "key" + std::to_string(i) + "=a value of some length, " + std::to_string(i) + "\r\n";
  return text;
}

struct Case {
  const char* what;
  bool existing;  // the databank is there before the set (else the set creates it)
  WriteFaults::Rule rule;
  long long at;
  int error;
};

const Case kCases[] = {
    {"a full disk", true, WriteFaults::Rule::AfterBytes, 0, ENOSPC},
    {"a disk that fills half-way through the rewrite", true, WriteFaults::Rule::AfterBytes, 100000, ENOSPC},
    {"an I/O error on the first write", true, WriteFaults::Rule::NthWrite, 1, EIO},
    {"an I/O error on a later write", true, WriteFaults::Rule::NthWrite, 2, EIO},
    {"a full disk for a new databank", false, WriteFaults::Rule::AfterBytes, 0, ENOSPC},
    {"an I/O error writing a new databank", false, WriteFaults::Rule::NthWrite, 1, EIO},
};

TEST_F(FailedWrites, ASetThatCannotWriteLeavesTheDatabankAsItWasAndSaysWhy) {
  const std::string before = LargeDatabank();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.existing) Write("bank", before);
    const std::set<std::string> filesBefore = scratch_.AllFiles();
    platform::Outcome outcome;
    {
      const WriteFaults faults(c.rule, c.at, c.error);
      outcome = Data::TrySetEntry(env, "bank", "key3000", "changed");
      EXPECT_GT(faults.Failed(), 0) << "no write was made to fail";
    }
    EXPECT_FALSE(outcome) << "a failed write reported as done";
    EXPECT_NE(outcome.reason.find(platform::ErrorText(c.error)), std::string::npos) << outcome.reason;
    EXPECT_NE(outcome.reason.find("bank"), std::string::npos) << outcome.reason;
    if (c.existing) {
      EXPECT_EQ(Read("bank"), before);
    } else {
      EXPECT_FALSE(Exists("bank"));
    }
    EXPECT_EQ(scratch_.AllFiles(), filesBefore) << "a file was left behind or removed";

    // Nothing stays held: the same set goes through once the disk is well.
    EXPECT_TRUE(Data::TrySetEntry(env, "bank", "key3000", "changed"));
    EXPECT_EQ(Data::Query(env, "bank", "key3000"), "changed");
    std::filesystem::remove(Host("bank"));
  }
}

}  // namespace
