// swap_lock.h - the swap-file lock of module Data (see data.h for the protocol): the
// databank a caller names, the lock on it, and the wait for a swap path to become free.
// Taking the lock is a step that never blocks (SwapLock::TryTake): it holds the lock,
// fails, or says "not yet" and leaves the wait in the caller's LockWait for the next
// step. The blocking form (SwapLock::Take) is the same steps with a sleep between them.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/whole_files.h"

namespace Data::internal {

// A databank named by a caller: the name as passed (for the log), its canonical form
// spelled as the file system lists it (for the swap name: one for every spelling and
// letter case of the file) and the program and host paths of its file; env is the
// program's whose operation it is.
struct Databank {
  Databank(platform::Environment& env, std::string_view name);
  platform::Environment& env;
  std::string name;
  std::string canonical;
  std::string path;
  std::string host;     // empty when the path names no drive
  bool climbs = false;  // a ".." of the name climbs above its drive's root
};

class LockWait;

// What a blocking wait does between two steps: it sleeps a little, handling nothing.
void PauseBetweenSteps();

// The swap-file lock on one databank (see data.h for the protocol). TryTake() is one
// step that never blocks: the lock is ours (Held), or there is no databank and no
// rewrite of it (Missing), or it gives up with a reason (Failed: a refused file, a
// signal, a swap file planted by another user, the wait limit), or another program
// holds it (NotYet: the wait goes on in the caller's LockWait, which the next step is
// given again). Take() repeats the step, sleeping between steps, until it is not NotYet.
// The destructor frees a lock still held, leaving the databank as it was.
class SwapLock {
 public:
  enum class State { Held, Missing, Failed, NotYet };
  explicit SwapLock(const Databank& databank);
  ~SwapLock();
  SwapLock(const SwapLock&) = delete;
  SwapLock& operator=(const SwapLock&) = delete;

  State Take();
  State TryTake(LockWait& wait);
  const std::string& Reason() const { return reason_; }
  const std::string& SwapPath() const { return swap_; }
  // The databank as it stood once the lock was ours, for reading it once; owned by the
  // caller afterwards.
  int TakePrevious();
  // The host path that the new databank replaces: the file a symbolic link names.
  const std::string& Target() const { return target_; }
  // Marks the rewrite as going on, for the lease of a FUSE file system (see LeaseHolds);
  // cheap enough to call for every block.
  void KeepFresh();
  // Puts a rewritten databank in place and frees the lock. False (databank as it was,
  // lock freed) when the new file cannot be put in place, or the lock is no longer
  // surely ours (see LostLock).
  bool Commit(platform::ReplacementFile& fresh);
  // The last Commit wrote nothing because the lock may no longer be ours: this writer
  // was stopped past the lease, or a peer took the swap path. The change is to be made
  // again.
  bool LostLock() const { return lost_; }
  // The last Commit put its file in place, but the swap no longer named our marker
  // afterwards: a peer took the lock meanwhile and may write back what it read before.
  // The change is to be made again wherever it is missing.
  bool Replaced() const { return replaced_; }
  void Release();

 private:
  enum class Attempt { Held, Busy, Failed };
  struct Marker {
    std::string swap;  // program path
    std::string host;
    std::string token;  // the marker's content, unique to this lock
    platform::HostFile file;
    struct stat info {};
    bool held = false;
  };
  class Lease;
  Attempt PlaceMarker(Marker& marker, const std::string& swap);
  bool NamesOurMarker(const Marker& marker) const;
  void WithdrawMarker(const Marker& marker);
  bool AllOurs() const;
  // A file at one of the databank's swap names, in any letter case, that is no marker of ours.
  bool PeerSwapBeside() const;
  bool LeaseHolds() const;

  const Databank& databank_;
  std::string swap_;
  std::string blocker_;  // the swap that the last Busy found
  std::string target_;
  Marker markers_[2];  // after the real place, then after the name as given
  std::unique_ptr<Lease> lease_;
  platform::HostFile previous_;
  struct stat before_ {};
  std::chrono::steady_clock::time_point refreshed_;
  double grace_ = 10;
  bool network_ = false;
  bool fuse_ = false;
  std::string reason_;
  bool held_ = false;
  bool lost_ = false;
  bool replaced_ = false;
};

// What a swap file at a swap path comes to: a stale marker of ours deleted (Recovered),
// still live or too young, gone meanwhile, planted by another user in a shared folder,
// left by a peer (a person decides), or not to be judged now (a failed open or delete).
enum class SwapCheck { Recovered, Live, Gone, Foreign, PeerLeft, Failed };
SwapCheck RecoverIfStale(const Databank& databank, const std::string& swap);

// The one wait for a swap path to become free, used by the lock and by AllocateSwap,
// kept by its caller from one step to the next: since when it waits, what it told, and
// the swap it waits for. A step only looks at the swap path (a stat, and a look at its
// file for staleness at most every second), making and copying nothing; it never
// blocks and never handles events. UntilFree is the blocking form, for the tools.
class LockWait {
 public:
  explicit LockWait(const Databank& databank);
  ~LockWait();
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

  enum class Look { Free, NotYet, Ended };
  // From now on the wait is for this swap path.
  void WaitFor(const std::string& swap);
  // A swap path is waited for and not yet seen free.
  bool Waiting() const { return !swap_.empty(); }
  // One look at the swap path: free (its file gone, replaced, or recovered by the rule
  // of the stale swap), not yet, or ended with reason: a stop request, the wait limit,
  // or a swap planted by another user.
  Look LookOnce(std::string& reason);
  // Looks, sleeping between looks, until the swap path is free (true) or the wait ends.
  bool UntilFree(const std::string& swap, std::string& reason);
  // False, with reason, once a stop is requested.
  bool NotStopped(std::string& reason) const;

 private:
  void Report();
  void TellBlocked(const std::string& swap);

  const Databank& databank_;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::time_point lastStaleLook_{};
  std::chrono::steady_clock::time_point lastTold_{};
  int reported_ = 0;
  std::string swap_;     // waited for; empty while none is
  bool looked_ = false;  // swap_ was looked at for staleness and first_ taken
  bool told_ = false;    // this wait set the blocked text
  struct stat first_ {};
};

}  // namespace Data::internal
