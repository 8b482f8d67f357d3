// wait_test.cpp - the window stays live during every wait: the look for a companion that
// is starting, an objective's wait, a PO input file locked by a stopped program, and
// databanks that another program has moved away for its rewrite.
// Real processes: the companion stand-in, flock(1) as the stopped writer, and a shell
// that rewrites databanks as the family's programs built for Windows do.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMenu>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "runner/objective_runner.h"
#include "window_fixture.h"

using namespace shelltest;

namespace {

// A program started with its arguments, killed when the test is over.
class Program {
 public:
  explicit Program(const std::vector<std::string>& words)
      : pid_(testing_support::Start(words.front(), std::vector<std::string>(words.begin() + 1, words.end()))) {}
  ~Program() { End(SIGKILL); }
  pid_t Pid() const { return pid_; }
  void Signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }
  void End(int number) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, number);
    testing_support::Wait(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Whether another process holds the file's flock() now.
bool LockedByAnother(const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

// An empty PO input file named in FileLoc, a script of two entries (C:\s\two.xeb) and no
// objectives. Returns the input file's host path.
std::string WriteQueueOfTwoEntries(Scratch& scratch) {
  Scratch::Write(scratch.Host("C:\\FileLoc"), "VELT PO Input=C:\\velt\\PO_Input.txt\r\n");
  const std::string input = scratch.Host("C:\\velt\\PO_Input.txt");
  Scratch::Write(input, "");
  Scratch::Write(scratch.Host("C:\\s\\two.xeb"), "*one\r\n*two\r\n");
  Scratch::Write(scratch.Host("C:\\korvan\\Objectives.lst"), "");
  return input;
}

// Tells when the watched widget is hidden.
class HideWatch : public QObject {
 public:
  explicit HideWatch(std::function<void()> hidden) : hidden_(std::move(hidden)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) hidden_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> hidden_;
};

// The part of the status line that begins with the prefix, up to the next separator.
QString Part(const QString& status, const QString& prefix) {
  for (const QString& part : status.split(QStringLiteral("   |   "))) {
    if (part.startsWith(prefix)) return part;
  }
  return {};
}

}  // namespace

class WaitTest : public WindowFixture {
  Q_OBJECT

 private slots:
  // The companion registers ten seconds after it was started, while an objective waits
  // for a variable that never comes: neither wait holds the other back.
  void aLateCompanionIsSeenWhileAnObjectiveWaits() {
    const std::string folder = scratch->Host("C:\\velt");
    const std::string pidFile = scratch->Root() + "/velt.pid";
    Scratch::Write(folder + "/VELT", "#!/bin/sh\necho $$ > " + pidFile + "\nKORVAN_HOME=" + folder +
                                    " exec " VELT_STANDIN_PATH " --start-delay 10\n");
    QVERIFY(::chmod((folder + "/VELT").c_str(), 0755) == 0);
    Scratch::Write(scratch->Host("C:\\FileLoc"), "STATUS=C:\\temp\\STATUS\r\nVELT Data variables=C:\\velt\\Data\r\n");
    const std::string status = scratch->Host("C:\\temp\\STATUS");
    Scratch::Write(status, "VELT path=C:\\velt\\VELT.EXE\r\nVELT running=No\r\n");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "AUTORUN\r\nWAIT FOR (DATA:never)\r\n");
    struct Leftover {
      std::string pidFile;
      ~Leftover() {
        const std::string pid = Scratch::Read(pidFile);
        if (pid != "<missing>" && !pid.empty()) ::kill(std::stoi(pid), SIGKILL);
      }
    } leftover{pidFile};

    Window& w = Started();
    // Start-up has handed its last step to a timer: both waits are under way.
    QVERIFY(w.StatusText().startsWith(QStringLiteral("VELT: starting (0 s)")));
    QTRY_VERIFY(w.ObjectiveWaiting());
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // Every part of the status line moves on meanwhile.
    std::set<QString> companion, objective;
    QTimer sample;
    connect(&sample, &QTimer::timeout, this, [&] {
      companion.insert(Part(w.StatusText(), QStringLiteral("VELT: ")));
      objective.insert(Part(w.StatusText(), QStringLiteral("Objective 2: ")));
    });
    sample.start(50);
    const auto registered = [&] { return Scratch::DatabankValue(status, "VELT running") == "Yes"; };
    QTRY_VERIFY_WITH_TIMEOUT(registered(), 30000);
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(w.StatusText().contains(QStringLiteral("VELT: running")), 10000);
    qInfo("\"VELT: running\" shown %lld ms after the companion registered", static_cast<long long>(since.elapsed()));
    sample.stop();
    QVERIFY2(companion.size() >= 6, "the companion's part counted the seconds");
    QVERIFY2(objective.size() >= 6, "the objective's part counted the seconds");
    QVERIFY(w.ObjectiveWaiting());
    QVERIFY(w.StatusText().contains(QStringLiteral("Objective 2: WAIT FOR (DATA:never), now \"\" for")));
    const std::string log = Scratch::Read(scratch->Host("C:\\korvan\\STATUS.log"));
    QVERIFY(log.find(" App not yet running, waiting...") < log.find(" App now running!"));

    // Esc ends the wait at once: nothing more has to run for it.
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.ObjectiveWaiting());
    QVERIFY(!w.ObjTimer.isActive());
    QVERIFY(w.AddObj.isEnabled() && !w.Objectives.Locked());
    QCOMPARE(w.Objectives.Selected(), 1);
    QCOMPARE(Part(w.StatusText(), QStringLiteral("Objectives stopped")), QStringLiteral("Objectives stopped at row 2"));
  }

  // A writer stopped while it holds the PO input file's lock: the script runner's ticks
  // go on without waiting in the kernel, the window answers, and the status line shows
  // the lock wait until the writer is gone; then the script is written whole, once.
  void aStoppedWriterHoldingThePoInputFileFreezesNothing() {
    const std::string input = WriteQueueOfTwoEntries(*scratch);
    // --no-fork: the process that holds the lock is the one stopped and ended.
    Program writer({"/usr/bin/flock", "--exclusive", "--no-fork", input, "/bin/sleep", "600"});
    QVERIFY(writer.Pid() > 0);
    QTRY_VERIFY(LockedByAnother(input));
    writer.Signal(SIGSTOP);
    // Should a tick wait in the kernel for the lock after all, the writer goes away after
    // a while, so that the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!over.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
        ::kill(writer.Pid(), SIGKILL);
        ::kill(writer.Pid(), SIGCONT);
      }
    });
    struct Join {
      std::mutex& mutex;
      std::condition_variable& over;
      bool& done;
      std::thread& thread;
      ~Join() {
        {
          std::lock_guard<std::mutex> lock(mutex);
          done = true;
        }
        over.notify_all();
        thread.join();
      }
    } join{mutex, over, done, watchdog};

    Window& w = Started();
    w.Running.AddItem("C:\\s\\two.xeb");
    w.Execute.click();
    const QString waiting = QStringLiteral("waiting for C:\\velt\\PO_Input.txt, locked by another program for ");
    QTRY_VERIFY(w.StatusText().contains(waiting + QStringLiteral("0 s")));
    QTRY_VERIFY(w.StatusText().contains(waiting + QStringLiteral("2 s")));

    // The window answers: its File menu opens.
    QMenu* file = w.MenuBar.actions().front()->menu();
    QVERIFY(file);
    w.MenuBar.setActiveAction(w.MenuBar.actions().front());
    QTRY_VERIFY(file->isVisible());
    file->hide();
    QCOMPARE(w.Running.Count(), 1);
    QCOMPARE(Scratch::Read(input), std::string());

    writer.End(SIGTERM);
    QTRY_VERIFY(w.StatusText().contains(QStringLiteral("Queue: wrote C:\\s\\two.xeb (2 entries)")));
    QVERIFY(!w.StatusText().contains(waiting));
    const std::string written = Scratch::Read(input);
    QCOMPARE(static_cast<int>(std::count(written.begin(), written.end(), '\n')), 6);
    QVERIFY(written.find("\r\none\r\n") != std::string::npos && written.find("\r\ntwo\r\n") != std::string::npos);
  }

  // A script held by the PO input file's lock is still being written: Clear queue is
  // refused, with a word, until it is done. A row that cannot be read holds nothing
  // written, and Clear empties the queue.
  void theQueueIsNotClearedUnderAHeldScript() {
    const std::string input = WriteQueueOfTwoEntries(*scratch);
    Program writer({"/usr/bin/flock", "--exclusive", "--no-fork", input, "/bin/sleep", "600"});
    QVERIFY(writer.Pid() > 0);
    QTRY_VERIFY(LockedByAnother(input));

    Window& w = Started();
    w.Running.AddItem("C:\\s\\two.xeb");
    w.Running.AddItem("C:\\s\\gone.xeb");
    w.Execute.click();
    QTRY_VERIFY(w.StatusText().contains(QStringLiteral("waiting for C:\\velt\\PO_Input.txt")));
    QVERIFY(!w.ClearQueueAction->isEnabled());
    w.ClearQueueClick();
    QCOMPARE(w.Running.Count(), 2);
    QCOMPARE(Part(w.StatusText(), QStringLiteral("Queue: ")),
             QStringLiteral("Queue: not cleared while a script is being written; Standby gives it up"));

    writer.End(SIGTERM);
    QTRY_VERIFY(w.StatusText().contains(QStringLiteral("Queue: held: cannot read C:\\s\\gone.xeb")));
    QTRY_VERIFY(w.ClearQueueAction->isEnabled());
    w.ClearQueueAction->trigger();
    QCOMPARE(w.Running.Count(), 0);
    const std::string written = Scratch::Read(input);
    QCOMPARE(static_cast<int>(std::count(written.begin(), written.end(), '\n')), 6);  // both entries, once
  }

  // Another program rewrites both the settings databank and the data-variables databank
  // for ten seconds, each moved to its swap path meanwhile, as the family's programs
  // built for Windows do. The window answers a click that changes a setting, typing and
  // a close while the lock is held; the objective's wait goes on waiting and never reads
  // the half-written databank; the setting is written once the lock is free, after the
  // other program's own rewrite, and before the shutdown unregisters Korvan.
  void aDatabankLockHeldTenSecondsFreezesNothing() {
    ::setenv("KORVAN_STALE_SECONDS", "60", 1);  // the other program's swaps count as live throughout
    struct Unset {
      ~Unset() { ::unsetenv("KORVAN_STALE_SECONDS"); }
    } unset;
    const std::string config = scratch->Host("C:\\korvan\\Korvan.cfg");
    const std::string data = scratch->Host("C:\\velt\\Data");
    Scratch::Write(scratch->Host("C:\\FileLoc"),
                   "Korvan settings=C:\\korvan\\Korvan.cfg\r\nVELT Data variables=C:\\velt\\Data\r\n");
    Scratch::Write(config, "Kept=1\r\nUse objectives=1\r\n");
    Scratch::Write(data, "other=1\r\n");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "AUTORUN\r\nWAIT FOR (DATA:done)\r\n");
    const std::string taken = scratch->Root() + "/taken";
    const std::string released = scratch->Root() + "/released";
    const std::string temp = scratch->Temp();

    Window& w = Started();
    QTRY_VERIFY(w.ObjectiveWaiting());
    QVERIFY(w.ObjCheck.Value());
    const pid_t holder = testing_support::StartShell(
        "mv '" + config + "' '" + temp + "/DSP.korvan.Korvan.cfg.TMP' && mv '" + data + "' '" + temp +
        "/DSP.velt.Data.TMP' && printf 'done=ha' > '" + data + "' && touch '" + taken + "' && sleep 10 && " +
        "printf 'done=yes\\r\\nother=1\\r\\n' > '" + data + "' && rm '" + temp + "/DSP.velt.Data.TMP' && mv '" +
        temp + "/DSP.korvan.Korvan.cfg.TMP' '" + config + "' && touch '" + released + "'");
    QVERIFY(holder > 0);
    struct Reap {
      pid_t pid;
      ~Reap() { testing_support::Finish(pid, 30); }
    } reap{holder};
    QVERIFY(testing_support::WaitUntil([&] { return Scratch::Exists(taken); }, 10));
    const auto held = [&] { return !Scratch::Exists(released); };

    // The objective's wait is checked at every tick meanwhile and never reads the
    // half-written databank: the value stays "", the seconds go on.
    QTRY_VERIFY(w.StatusText().contains(QStringLiteral("Objective 2: WAIT FOR (DATA:done), now \"\" for 2 s")));
    QVERIFY(w.ObjectiveWaiting());

    QElapsedTimer answer;
    answer.start();
    QTest::mouseClick(&w.ObjCheck, Qt::LeftButton);
    const qint64 clickUs = answer.nsecsElapsed() / 1000;
    QVERIFY(held());
    QVERIFY(!w.ObjCheck.Value());
    QCOMPARE(w.PendingSettings(), 1);

    answer.restart();
    TypeInto(w.xWait, QStringLiteral("7"));
    const qint64 typingUs = answer.nsecsElapsed() / 1000;
    QVERIFY(held());
    QCOMPARE(w.xWait.text(), QStringLiteral("7"));

    // The setting waits, told in the status line; the wait for DATA goes on.
    QTRY_VERIFY(w.StatusText().contains(
        QStringLiteral("waiting for C:\\korvan\\Korvan.cfg, locked by another program for 2 s")));
    QVERIFY(held());
    QVERIFY(w.ObjectiveWaiting());
    QCOMPARE(Scratch::Read(data), std::string("done=ha"));
    QCOMPARE(w.PendingSettings(), 1);

    // The close: the window goes at once, the shutdown finishes its writes once the lock
    // is free.
    qint64 hiddenUs = -1;
    bool hiddenWhileHeld = false;
    HideWatch watch([&] {
      if (hiddenUs < 0) {
        hiddenUs = answer.nsecsElapsed() / 1000;
        hiddenWhileHeld = held();
      }
    });
    w.installEventFilter(&watch);
    answer.restart();
    w.close();
    w.removeEventFilter(&watch);
    QVERIFY(hiddenUs >= 0);
    QVERIFY2(hiddenWhileHeld, "the window was hidden while the other program still held the lock");
    QVERIFY(!held());
    QCOMPARE(ends, 1);
    qInfo("answered while the lock was held: click %lld us, typing %lld us, close (hidden) %lld us",
          static_cast<long long>(clickUs), static_cast<long long>(typingUs), static_cast<long long>(hiddenUs));

    // The setting landed after the other program's rewrite, which it kept.
    QCOMPARE(Scratch::DatabankValue(config, "Use objectives"), std::string("0"));
    QCOMPARE(Scratch::DatabankValue(config, "Kept"), std::string("1"));
    const std::string log = Scratch::Read(scratch->Host("C:\\korvan\\Database_IO.log"));
    const std::size_t set = log.find("Set [Use objectives], [0]");
    const std::size_t unregistered = log.find("Set [Korvan running], [No]");
    QVERIFY(set != std::string::npos && unregistered != std::string::npos);
    QVERIFY2(set < unregistered, "the setting is written before the shutdown's own writes");
    QVERIFY2(log.find("Set [Use objectives]", set + 1) == std::string::npos, "the setting is written once");
  }
};

QTEST_MAIN(WaitTest)
#include "wait_test.moc"
