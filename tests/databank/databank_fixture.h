// databank_fixture.h - a scratch prefix per test with the databank module set up, a
// fixed clock, and the Database_IO.log messages at hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch.h"

namespace databank_testing {

class DatabankTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Host path of a bare databank name (in the program folder, C:\korvan).
  std::string Host(const std::string& name) const { return scratch_.Home() + "/" + name; }
  std::string Read(const std::string& name) const { return testing_support::Scratch::Read(Host(name)); }
  void Write(const std::string& name, const std::string& content) const {
    testing_support::Scratch::Write(Host(name), content);
  }
  bool Exists(const std::string& name) const { return testing_support::Scratch::Exists(Host(name)); }

  // Switches the database log on; InitDatabank has run before, so its lines stay out.
  void LogOn();
  // The messages of Database_IO.log, time stamps cut off, in order; cleared afterwards.
  // No log file yet means no messages.
  std::vector<std::string> TakeLog();

  testing_support::Scratch scratch_;
  platform::Environment& env = scratch_.env;
};

// Mounts a tmpfs of the size at the host folder; false when the host refuses.
bool MountSmallDisk(const std::string& folder, const std::string& size);
bool RemountReadOnly(const std::string& folder);
void Unmount(const std::string& folder);

}  // namespace databank_testing
