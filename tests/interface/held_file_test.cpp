// An interface file that another process holds: by flock(), as writers and consumers of
// the family do, shared as readers do, or by a lease (a file server's oplock or
// delegation, which an open for writing must wait for). The writer that must never wait
// (Korvan's) returns at once, busy, and writes and logs nothing; the writer that may
// wait (xeb's, the stand-in's) goes on once the holder lets go.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "interface/file.h"
#include "log/logs.h"
#include "scratch.h"

using testing_support::Scratch;

namespace {

// Another process that holds the file until it is killed, or, for a lease it lets go,
// until the kernel tells it that a writer wants the file (exit status 0 then).
class Holder {
 public:
  enum class Kind { Exclusive, Shared, Lease, LeaseLetGo };

  Holder(const std::string& host, Kind kind) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      // The kernel tells a lease holder by SIGIO, which would end it: taken by sigwait.
      sigset_t told;
      sigemptyset(&told);
      sigaddset(&told, SIGIO);
      ::sigprocmask(SIG_BLOCK, &told, nullptr);
      const int fd = ::open(host.c_str(), O_RDONLY);
      bool held = fd >= 0;
      if (held && (kind == Kind::Exclusive || kind == Kind::Shared)) {
        held = ::flock(fd, kind == Kind::Exclusive ? LOCK_EX : LOCK_SH) == 0;
      } else if (held) {
        held = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
      }
      const char answer = held ? 'y' : 'n';
      [[maybe_unused]] const ssize_t sent = ::write(ready[1], &answer, 1);
      if (kind == Kind::LeaseLetGo) {
        int signal = 0;
        ::sigwait(&told, &signal);
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::_exit(0);
      }
      for (;;) ::pause();
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char answer = 'n';
    held_ = pid_ > 0 && ::poll(&wait, 1, 10000) == 1 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~Holder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Finish();
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool Held() const { return held_; }
  // Its exit status once it has ended; -1 when it was killed.
  int Finish() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

const char* KindText(Holder::Kind kind) {
  switch (kind) {
    case Holder::Kind::Exclusive:
      return "an exclusive flock";
    case Holder::Kind::Shared:
      return "a shared flock";
    case Holder::Kind::Lease:
      return "a lease";
    case Holder::Kind::LeaseLetGo:
      return "a lease let go when asked";
  }
  return "";
}

class HeldFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SwitchAllOn(env);
    File::InitInterfaceFiles(env);  // its lines in the log first
  }
  std::string Queue() const { return scratch_.Home() + "/PO.txt"; }
  std::string Log() const { return Scratch::Read(scratch_.Home() + "/DOD_use.log"); }
  Scratch scratch_;
  platform::Environment& env = scratch_.env;
};

TEST_F(HeldFile, AWriterThatMustNotWaitReturnsAtOnceBusy) {
  const std::string before = "--- Entry by DOD Default on x\r\nSET SOURCE = 0.0.0.0\r\nfirst\r\n";
  for (const Holder::Kind kind : {Holder::Kind::Exclusive, Holder::Kind::Shared, Holder::Kind::Lease}) {
    SCOPED_TRACE(KindText(kind));
    Scratch::Write(Queue(), before);
    const std::string logBefore = Log();
    auto holder = std::make_unique<Holder>(Queue(), kind);
    ASSERT_TRUE(holder->Held()) << "the holder could not take " << KindText(kind);
    // A writer that waited would wait for as long as the holder lives: it is given ten
    // seconds, then the holder goes and the writer is let finish.
    auto writer = std::async(std::launch::async, [this] {
      bool busy = false;
      const platform::Outcome outcome = File::TryWriteEntryUnlessLocked(env, "PO.txt", "second", busy);
      return std::make_pair(outcome, busy);
    });
    const bool returned = writer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    holder.reset();
    const auto [outcome, busy] = writer.get();
    ASSERT_TRUE(returned) << "the writer waited for " << KindText(kind);
    EXPECT_TRUE(busy) << outcome.reason;
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(Scratch::Read(Queue()), before);
    EXPECT_EQ(Log(), logBefore) << "a busy try is logged";

    // Once the holder is gone, the next try writes.
    bool busyAfter = true;
    EXPECT_TRUE(File::TryWriteEntryUnlessLocked(env, "PO.txt", "second", busyAfter)) << "the holder's end";
    EXPECT_FALSE(busyAfter);
    EXPECT_NE(Scratch::Read(Queue()).find("\r\nsecond\r\n"), std::string::npos);
  }
}

// A lease holder is asked to let go by the kernel when a writer opens the file; the
// writer that may wait tries again until it has, instead of failing.
TEST_F(HeldFile, AWriterThatMayWaitGoesOnOnceALeaseIsLetGo) {
  Scratch::Write(Queue(), "");
  Holder holder(Queue(), Holder::Kind::LeaseLetGo);
  ASSERT_TRUE(holder.Held()) << "the holder could not take a lease";
  const platform::Outcome outcome = File::TryWriteEntry(env, "PO.txt", "second");
  EXPECT_TRUE(outcome) << outcome.reason;
  EXPECT_EQ(holder.Finish(), 0) << "the holder was not asked to let go";
  EXPECT_NE(Scratch::Read(Queue()).find("\r\nsecond\r\n"), std::string::npos);
}

}  // namespace
