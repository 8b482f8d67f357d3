// process_test.cpp - the real korvan binary offscreen on a scratch prefix, ended by the
// signals that close its window.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <signal.h>

#include <memory>
#include <string>

#include "scratch.h"

using testing_support::Scratch;

namespace {

// Converts a std::string to QString so QCOMPARE can compare it with QStringLiteral values and
// print both sides when they differ.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Waits until the file holds the text; false after ten seconds.
bool WaitForText(const std::string& hostPath, const std::string& text) {
  // Polls the file every 50 ms for at most 10000 ms, about 200 reads. QTest::qWait keeps the event
  // loop running between reads.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    if (Scratch::Read(hostPath).find(text) != std::string::npos) return true;
    QTest::qWait(50);
  }
  return false;
}

// A log line: the time stamp, "| " and the message.
void CheckLogLine(const std::string& line, const std::string& message) {
  // Expects a stamp such as "03-11-2024 14:05:09.123| ", where the fraction after the seconds is
  // optional. It is static, so the pattern is compiled only once.
  static const QRegularExpression stamp(QStringLiteral("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d(\\.\\d+)?\\| "));
  QVERIFY2(stamp.match(Q(line)).hasMatch(), line.c_str());
  // Runs only when the stamp matched, because QVERIFY2 returns on failure. The "| " is therefore
  // present and find cannot give npos.
  QCOMPARE(Q(line.substr(line.find("| ") + 2)), Q(message));
}

}  // namespace

// init gives each test function a fresh scratch. cleanup ends a korvan left running by a failed
// test and then drops the scratch.
class ProcessTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Scratch> scratch;
  QProcess korvan;

  // Program-folder path on the host, e.g. "STATUS.log" gives the host path of
  // C:\korvan\STATUS.log.
  std::string Home(const char* name) { return scratch->Host(std::string("C:\\korvan\\") + name); }
  std::string StatusFile() { return scratch->Host("C:\\temp\\STATUS"); }

  void Start() {
    korvan.setProgram(QStringLiteral(KORVAN_BINARY));
    // Reads this test process's environment as it stands when Start runs, after init has made the
    // scratch.
    korvan.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    korvan.setWorkingDirectory(Q(scratch->Host("C:\\work")));
    korvan.start();
    QVERIFY(korvan.waitForStarted());
  }

  // SIGINT and SIGHUP would normally end the process without running its shutdown. NormalExit with
  // code 0 shows the signal was handled and the window closed; the STATUS databank must then say
  // korvan is no longer running.
  void EndWith(int signal) {
    ::kill(static_cast<pid_t>(korvan.processId()), signal);
    QVERIFY(korvan.waitForFinished(10000));
    QCOMPARE(korvan.exitStatus(), QProcess::NormalExit);
    QCOMPARE(korvan.exitCode(), 0);
    QCOMPARE(Q(Scratch::DatabankValue(StatusFile(), "Korvan running")), QStringLiteral("No"));
  }

 private slots:
  void init() { scratch = std::make_unique<Scratch>(Scratch::Drives::Linked); }
  void cleanup() {
    // Only a test that failed before EndWith leaves korvan running. kill and wait make sure it has
    // ended before the scratch goes.
    if (korvan.state() != QProcess::NotRunning) {
      korvan.kill();
      korvan.waitForFinished();
    }
    scratch.reset();
  }

  // Runs the start-up test once for each signal in this table.
  void aSignalClosesTheWindowAfterStartUp_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void aSignalClosesTheWindowAfterStartUp() {
    QFETCH(int, signal);
    // Seeds the earlier logs so the test can check what start-up does with them.
    Scratch::Write(Home("Database_IO.log"), "previous databank log\r\n");
    Scratch::Write(Home("DOD_use.log"), "previous interface log\r\n");
    Scratch::Write(Home("STATUS.log"), "previous status log\r\n");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "one\r\n");
    Start();
    // The last step of start-up: VELT is not installed here.
    QVERIFY(WaitForText(Home("STATUS.log"), " App not installed"));
    EndWith(signal);

    // The first line of each log is a fresh stamped start-up message, not the seeded text.
    CheckLogLine(Scratch::FirstLine(Home("Database_IO.log")),
                 "Innitialized databank access with tempdir [C:\\temp], runpath [C:\\korvan] and wait file []");
    CheckLogLine(Scratch::FirstLine(Home("DOD_use.log")), "Innitialized interface file access with tempdir [C:\\temp]");
    CheckLogLine(Scratch::FirstLine(Home("STATUS.log")), "Located STATUS databank in [C:\\temp\\STATUS]");
    // The earlier content of these two logs is expected in a .x file next to each one.
    QCOMPARE(Q(Scratch::Read(Home("Database_IO.log.x"))), QStringLiteral("previous databank log\r\n"));
    QCOMPARE(Q(Scratch::Read(Home("DOD_use.log.x"))), QStringLiteral("previous interface log\r\n"));
    // Unlike the two logs above, STATUS.log is expected to have no readable .x copy.
    QCOMPARE(Q(Scratch::Read(Home("STATUS.log.x"))), QStringLiteral("<missing>"));
    QVERIFY(Scratch::Read(Home("STATUS.log")).find("Unregistered application [Korvan]") != std::string::npos);

    const std::string config = Home("Korvan.cfg");
    // The settings file korvan registered under FileLoc, and its defaults after a run with no user
    // changes.
    QCOMPARE(Q(Scratch::DatabankValue(scratch->Host("C:\\FileLoc"), "Korvan settings")), QStringLiteral("C:\\korvan\\Korvan.cfg"));
    QCOMPARE(Q(Scratch::DatabankValue(config, "Window state")), QStringLiteral("0"));
    QCOMPARE(Q(Scratch::DatabankValue(config, "Use objectives")), QStringLiteral("0"));
    QCOMPARE(Q(Scratch::DatabankValue(config, "Use objective disks")), QStringLiteral("0"));
    QCOMPARE(Q(Scratch::DatabankValue(config, "Objective Drive")), QStringLiteral("c: [drive_c]"));
    QCOMPARE(Q(Scratch::DatabankValue(StatusFile(), "Korvan path")), QStringLiteral("C:\\korvan\\korvan.EXE"));
    QCOMPARE(Q(Scratch::DatabankValue(StatusFile(), "Korvan ID")), QStringLiteral("XEB Script Korvan v110"));
    // Loaded and not edited: the list is not written at shutdown.
    QCOMPARE(Q(Scratch::Read(scratch->Host("C:\\korvan\\Objectives.lst"))), QStringLiteral("one\r\n"));
  }

  void aSignalEndsTheWaitForVelt() {
    // VELT is installed at a path where nothing can be started, so start-up waits.
    Scratch::Write(scratch->Host("C:\\FileLoc"), "STATUS=C:\\temp\\STATUS\r\n");
    // Names VELT as installed but not running, so start-up sits in its wait loop.
    Scratch::Write(StatusFile(), "VELT path=C:\\velt\\VELT.EXE\r\nVELT running=No\r\n");
    Start();
    QVERIFY(WaitForText(Home("STATUS.log"), " App not yet running, waiting..."));
    EndWith(SIGTERM);
    // The signal ended the wait without VELT ever being seen as running.
    QVERIFY(Scratch::Read(Home("STATUS.log")).find(" App now running!") == std::string::npos);
  }
};

QTEST_MAIN(ProcessTest)
#include "process_test.moc"
