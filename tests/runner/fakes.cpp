/*
 * Builds the runner test fixture: a clock driven by the test's `now`, paths into the scratch
 * folder, and a reader that splits an interface file into three-line entries and returns their
 * bodies.
 */
#include "fakes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lines.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "runner/objective_runner.h"
#include "runner/script_runner.h"

namespace runner_test {

RunnerTest::RunnerTest() {
  // The clock reads `now` at each call, so a test moves time by changing the member, while the
  // date stays fixed. For example, now = 3725.5 gives whole 3725, so hour 1, minute 2, second 5.
  env.clock = [this] {
    platform::Instant when;
    when.year = 2026;
    when.month = 12;
    when.day = 13;
    when.secondsSinceMidnight = now;
    int whole = static_cast<int>(std::floor(now));
    when.hour = whole / 3600;
    when.minute = whole / 60 % 60;
    when.second = whole % 60;
    return when;
  };
}

RunnerTest::~RunnerTest() = default;

std::string RunnerTest::HostPathOf(const std::string& name) const { return scratch.Root() + "/" + name; }

std::string RunnerTest::ProgramPathOf(const std::string& name) const {
  return platform::ProgramPath(HostPathOf(name));
}

void RunnerTest::WriteFile(const std::string& name, const std::string& content) const {
  testing_support::Scratch::Write(HostPathOf(name), content);
}

std::vector<std::string> RunnerTest::EntryBodies(const std::string& name) const {
  if (!testing_support::Scratch::Exists(HostPathOf(name))) return {};
  std::string content = testing_support::Scratch::Read(HostPathOf(name));
  EXPECT_TRUE(content.empty() || content.ends_with("\r\n")) << "a line without CR LF at the end of " << name;
  std::vector<std::string> lines = testing_support::CrLfLines(content);
  // When the file lacks a final CR LF, which the check above reports, the last element is dropped
  // before grouping.
  if (!content.ends_with("\r\n") && !lines.empty()) lines.pop_back();
  std::vector<std::string> bodies;
  EXPECT_EQ(lines.size() % 3, 0u) << content;
  // Each entry is a header line, a source line and the body. The condition i + 2 < size skips a
  // trailing partial group, which the modulo check has already reported.
  for (std::size_t i = 0; i + 2 < lines.size(); i += 3) {
    EXPECT_EQ(lines[i].rfind("--- Entry by DOD Default on ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[i + 1], "SET SOURCE = 0.0.0.0");
    bodies.push_back(lines[i + 2]);
  }
  return bodies;
}

}  // namespace runner_test
