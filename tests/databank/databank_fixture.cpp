#include "databank_fixture.h"

#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "databank/data.h"
#include "log/logs.h"
#include "fixed_clock.h"
#include "platform/clock.h"

extern char** environ;

namespace databank_testing {

void DatabankTest::SetUp() {
  Data::ResetStateForTests();
  Log::ResetSwitchesForTests();
  platform::SetClockForTests([] { return testing_support::At(73793); });
  Data::InitDatabank();
}

void DatabankTest::TearDown() {
  platform::SetClockForTests(nullptr);
  Log::ResetSwitchesForTests();
  Data::ResetStateForTests();
}

void DatabankTest::LogOn() { Log::SwitchAllOn(); }

std::vector<std::string> DatabankTest::TakeLog() {
  const std::string path = scratch_.Home() + "/Database_IO.log";
  const std::string text = testing_support::Scratch::Read(path);
  std::remove(path.c_str());
  std::vector<std::string> messages;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find("\r\n", from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    const std::size_t bar = line.find("| ");
    messages.push_back(bar == std::string::npos ? line : line.substr(bar + 2));
    from = end + 2;
  }
  return messages;
}

int RunProgram(const std::vector<std::string>& arguments, std::string* output) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr && ::pipe(pipeEnds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  }
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  if (output != nullptr && pipeEnds[0] >= 0) {
    output->clear();
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool MountSmallDisk(const std::string& folder, const std::string& size) {
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

bool RemountReadOnly(const std::string& folder) {
  return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void Unmount(const std::string& folder) { ::umount2(folder.c_str(), MNT_DETACH); }

}  // namespace databank_testing
