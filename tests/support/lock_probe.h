// lock_probe.h - the state "someone waits for the flock() of this file", read from
// /proc/locks, for tests whose second party must be held by the lock under test. Only
// waiters on the file's own inode count: under a parallel ctest other tests' waiters
// must not satisfy the probe.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

// The inode number of a file as /proc/locks writes it; "none" when it is missing.
std::string InodeOf(const std::string& hostPath);

// Some process waits now for an flock() on the file with this inode.
bool SomeoneWaitsForTheLockOf(const std::string& inode);

// The process holds an flock() on the file with this inode now (not waits for one).
bool HoldsTheLockOf(pid_t pid, const std::string& inode);

// Waits until some process waits for an flock() on the file with this inode (true), or
// until `over` says the wait is moot, say because the party under test has finished
// without waiting (false). Gives up after about ten seconds (false).
bool WaitForLockWaiter(const std::string& inode, const std::function<bool()>& over = {});

}  // namespace testing_support
