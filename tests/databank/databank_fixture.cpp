/*
 * Gives each databank test the module initialised on its scratch environment with a fixed clock.
 * It also reads and then clears Database_IO.log, and mounts, remounts or detaches tmpfs disks at a
 * host folder.
 */
#include "databank_fixture.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>

#include "databank/data.h"
#include "log/logs.h"
#include "fixed_clock.h"
#include "lines.h"
#include "platform/clock.h"

namespace databank_testing {

void DatabankTest::SetUp() {
  // Set before InitDatabank, so env already carries the fixed clock when it is passed in.
  env.clock = [] { return testing_support::At(73793); };
  Data::InitDatabank(env);
}

void DatabankTest::LogOn() { Log::SwitchAllOn(env); }

std::vector<std::string> DatabankTest::TakeLog() {
  const std::string path = scratch_.Home() + "/Database_IO.log";
  if (!testing_support::Scratch::Exists(path)) return {};
  const std::string text = testing_support::Scratch::Read(path);
  // Deleting the file clears the log, so the next TakeLog returns only later messages.
  std::remove(path.c_str());
  return testing_support::LogMessages(text);
}

bool MountSmallDisk(const std::string& folder, const std::string& size) {
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

bool RemountReadOnly(const std::string& folder) {
  // MS_REMOUNT changes an existing mount, so MountSmallDisk must have succeeded first.
  return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// MNT_DETACH detaches lazily, so open files do not keep the mount from going.
void Unmount(const std::string& folder) { ::umount2(folder.c_str(), MNT_DETACH); }

}  // namespace databank_testing
