/*
 * Reads /proc/locks to tell whether some process waits for, or holds, an flock() on a given inode,
 * and polls until a waiter shows up. Inodes travel as the decimal strings that InodeOf makes. A
 * match needs the ':' plus inode tail of the device:inode field, so one inode never matches
 * another whose digits merely end the same.
 */
#include "lock_probe.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {

std::string InodeOf(const std::string& hostPath) {
  struct stat info {};
  // A missing file gives "none", which no numeric device:inode field ends with, so the probes then
  // report false.
  return ::stat(hostPath.c_str(), &info) == 0 ? std::to_string(info.st_ino) : "none";
}

// A waiter is a "->" line; its device:inode field ends in ":" and the inode.
bool SomeoneWaitsForTheLockOf(const std::string& inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string ending = ":" + inode;
  while (std::getline(locks, line)) {
    // Only blocked waiters carry "-> FLOCK"; held locks and POSIX waiters are skipped here.
    if (line.find("-> FLOCK") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      // For inode 123, "08:01:123" matches but "08:01:9123" does not. The field must also be
      // longer than ":123" itself.
      if (field.size() > ending.size() && field.compare(field.size() - ending.size(), ending.size(), ending) == 0) {
        return true;
      }
    }
  }
  return false;
}

// A held lock reads "N: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE 0 EOF".
bool HoldsTheLockOf(pid_t pid, const std::string& inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, holder, file;
    // Waiter lines have an extra "->" field, so their kind reads "->" and they fail the FLOCK
    // test. Only held locks get through.
    if (!(fields >> number >> kind >> advisory >> mode >> holder >> file) || kind != "FLOCK") continue;
    const std::string ending = ":" + inode;
    if (holder == std::to_string(pid) && file.size() > ending.size() &&
        file.compare(file.size() - ending.size(), ending.size(), ending) == 0) {
      return true;
    }
  }
  return false;
}

bool WaitForLockWaiter(const std::string& inode, const std::function<bool()>& over) {
  // 2000 rounds with 5 ms sleeps give the roughly ten seconds. The waiter is checked before
  // over(), so a waiter that is present still wins.
  for (int i = 0; i < 2000; ++i) {
    if (SomeoneWaitsForTheLockOf(inode)) return true;
    if (over && over()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace testing_support
