// window_test.cpp - the window offscreen: start-up, settings, shutdown, the status line, shortcuts and Help.
#include "window_fixture.h"

using namespace shelltest;

#include <QDialog>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <sys/stat.h>

class WindowTest : public WindowFixture {
  Q_OBJECT

 private slots:
  void beforeStartUpTheControlsHoldTheirInitialValues() {
    Window& w = Make();
    QCOMPARE(w.windowTitle(), QStringLiteral("XEB Project"));
    QVERIFY(w.ObjCheck.Value());
    QVERIFY(w.Standby.isChecked() && !w.Execute.isChecked());
    QVERIFY(!w.Keep.Value());
    QCOMPARE(Q(w.xWait.Text()), QStringLiteral(" 10"));
    QCOMPARE(Q(w.Dir.Path()), QStringLiteral("C:\\work"));
    QVERIFY(w.Drive.Value().rfind("c:", 0) == 0);
    QVERIFY(w.JustDoIt.isActive() && w.JustDoIt.interval() == 100);
    QVERIFY(!w.ObjTimer.isActive() && w.ObjTimer.interval() == 100);
    // The window starts at its least size: at least the panels' classic size, 9855 x 4575
    // twips at 96 dpi (the offscreen screen's), with the menu bar above and the status
    // line below.
    QVERIFY(w.Client.width() >= 657 && w.Client.height() >= 305);
    QCOMPARE(w.size(), w.minimumSize());
    QCOMPARE(w.MenuBar.height() + w.Client.height() + w.StatusBar.height(), w.height());
    QVERIFY(!w.isVisible());
    QCOMPARE(w.xFile.parentWidget(), &w.ScriptFileFrame);
    // Each frame's caption fits in the band above its first row of controls.
    for (const QWidget* frame : {&w.SelectFrame, &w.ScriptFileFrame, &w.ObjFrame}) {
      QVERIFY(QFontMetrics(frame->font()).height() <= 16);
    }
    QVERIFY(!w.windowIcon().isNull());
  }

  void firstStartStoresWhatTheControlsEndWith() {
    Window& w = Started();
    QCOMPARE(Q(w.ConfigPath()), QStringLiteral("C:\\korvan\\Korvan.cfg"));
    QCOMPARE(Q(Scratch::DatabankValue(scratch->Host("C:\\FileLoc"), "Korvan settings")), QStringLiteral("C:\\korvan\\Korvan.cfg"));
    QVERIFY(w.InputQueuePath().empty() && w.DataVariablesPath().empty());
    QVERIFY(w.isVisible() && !w.isMinimized());
    // The box that starts checked ends unchecked, so the script panel is usable.
    QVERIFY(!w.ObjCheck.Value());
    QVERIFY(w.AddScript.isEnabled() && w.RemoveScript.isEnabled() && w.ScriptFileFrame.isEnabled());
    QVERIFY(!w.Obj.Value());
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("C:\\korvan\\Objectives.lst"));
    QVERIFY(w.ObjPath.isReadOnly() && !w.ObjDri.isEnabled());
    QCOMPARE(Q(w.ObjDri.Value()), QStringLiteral("c: [drive_c]"));
    QCOMPARE(Q(Config("Use objectives")), QStringLiteral("0"));
    QCOMPARE(Q(Config("Use objective disks")), QStringLiteral("0"));
    QCOMPARE(Q(Config("Objective Drive")), QStringLiteral("c: [drive_c]"));
    QCOMPARE(Q(Config("Window state")), QStringLiteral("0"));
    // The choosers never changed, so their keys were never written.
    QCOMPARE(Q(Config("Script Drive")), QString());
    QCOMPARE(Q(Config("Script Path")), QString());
    QCOMPARE(Q(Config("OptiDir")), QString());
    QVERIFY(STATUS::IsRunning(scratch->env, "Korvan"));
    QCOMPARE(Q(STATUS::RetrieveInformation(scratch->env, "Korvan", "ID")), QStringLiteral("XEB Script Korvan v110"));
    QCOMPARE(Q(STATUS::RetrieveInformation(scratch->env, "Korvan", "Author")), QString::fromUtf8(shell::kAuthorCredit));
    QVERIFY(w.ObjectivesSaved());
    QVERIFY(w.Objectives.Count() == 0 && !w.ObjTimer.isActive());
  }

  // The caption is the product's alone, whatever the list does (other programs find the
  // window by it); the list's file and its unsaved mark stay at the status line's right.
  void theCaptionIsTheProductsAndTheListShowsInTheStatusLine() {
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "a\r\n");
    Window& w = Started();
    const QString caption = QStringLiteral("XEB Script Korvan v110");
    QCOMPARE(w.windowTitle(), caption);
    QCOMPARE(w.ListState.text(), QStringLiteral("Objectives.lst"));
    QCOMPARE(w.ListState.toolTip(), QStringLiteral("C:\\korvan\\Objectives.lst"));
    w.Objective.SetText("b");
    w.AddObj.click();
    QCOMPARE(w.windowTitle(), caption);
    QCOMPARE(w.ListState.text(), QStringLiteral("Objectives.lst*"));
    QCoreApplication::processEvents();
    QVERIFY(w.ListState.isVisible() && w.StatusBar.rect().contains(w.ListState.geometry()));
    QVERIFY(w.StatusLine.geometry().right() < w.ListState.geometry().left());
    w.SaveAction->trigger();
    QCOMPARE(w.windowTitle(), caption);
    QCOMPARE(w.ListState.text(), QStringLiteral("Objectives.lst"));
    // A long name is shortened and never widens the window.
    const QSize least = w.minimumSize();
    const std::string longName = "D:\\" + std::string(300, 'n') + ".lst";
    Scratch::Write(scratch->Host(longName), "");
    w.OpenObjectivesList(longName);
    QCOMPARE(w.windowTitle(), caption);
    QVERIFY(w.ListState.text().contains(QChar(0x2026)));
    QCOMPARE(w.minimumSize(), least);
  }

  void theFileLocRegistryNamesTheSettingsAndVeltsFiles() {
    std::filesystem::create_directories(scratch->Host("D:\\conf"));
    Scratch::Write(scratch->Host("C:\\FileLoc"),
              "Korvan settings=D:\\conf\\k.cfg\r\nVELT PO Input=C:\\velt\\PO_Input.txt\r\nVELT Data variables=C:\\velt\\Data\r\n");
    Window& w = Started();
    QCOMPARE(Q(w.ConfigPath()), QStringLiteral("D:\\conf\\k.cfg"));
    QCOMPARE(Q(w.InputQueuePath()), QStringLiteral("C:\\velt\\PO_Input.txt"));
    QCOMPARE(Q(w.DataVariablesPath()), QStringLiteral("C:\\velt\\Data"));
    QCOMPARE(Q(Scratch::DatabankValue(scratch->Host("D:\\conf\\k.cfg"), "Use objectives")), QStringLiteral("0"));
    QVERIFY(!Scratch::Exists(scratch->Host("C:\\korvan\\Korvan.cfg")));
  }

  void restoringTheScriptBrowser_data() {
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expectedFolder");
    QTest::addColumn<QString>("storedFolder");
    QTest::newRow("other drive, folder on it") << "d: [d]" << "D:\\scripts\\sub" << "D:\\scripts\\sub" << "D:\\scripts\\sub";
    QTest::newRow("other drive, folder in another case") << "d:" << "d:\\SCRIPTS" << "D:\\scripts" << "D:\\scripts";
    QTest::newRow("other drive, folder elsewhere") << "d:" << "C:\\work\\sub" << "D:\\" << "D:\\";
    QTest::newRow("same drive") << "c: [drive_c]" << "C:\\work\\sub" << "C:\\work\\sub" << "C:\\work\\sub";
    QTest::newRow("no such drive") << "q:" << "C:\\work\\sub" << "C:\\work\\sub" << "C:\\work\\sub";
    QTest::newRow("no such folder") << "" << "C:\\nowhere" << "C:\\work" << "C:\\nowhere";
    QTest::newRow("nothing stored") << "" << "" << "C:\\work" << "";
  }
  void restoringTheScriptBrowser() {
    QFETCH(QString, drive);
    QFETCH(QString, folder);
    QFETCH(QString, expectedFolder);
    QFETCH(QString, storedFolder);
    Scratch::Write(scratch->Host("D:\\scripts\\sub\\s.xeb"), "*x\r\n");
    Scratch::Write(scratch->Host("C:\\work\\sub\\w.xeb"), "*x\r\n");
    std::string config;
    if (!drive.isEmpty()) config += "Script Drive=" + drive.toStdString() + "\r\n";
    if (!folder.isEmpty()) config += "Script Path=" + folder.toStdString() + "\r\n";
    Configure(config);
    Window& w = Started();
    QCOMPARE(Q(w.Dir.Path()), expectedFolder);
    QCOMPARE(Q(w.xFile.Folder()), expectedFolder);
    QCOMPARE(Q(platform::DrivePrefix(w.Drive.Value())), expectedFolder.left(2));
    QCOMPARE(Q(Config("Script Path")), storedFolder);
  }

  // Which handlers start-up raises shows in the settings each of them writes: a stored
  // value equal to the control's starting one raises nothing, and the two Click handlers
  // that start-up runs in any case write their settings once more.
  void startUpCascades_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QList<int>>("writes");  // Use objectives, Objective Drive, Script Drive, Script Path, Use objective disks
    QTest::newRow("stored values equal the starting ones")
        << "Use objectives=1\r\nObjective Drive=c: [drive_c]\r\nScript Drive=c: [drive_c]\r\nScript Path=C:\\work\r\n"
           "Use objective disks=0\r\n"
        << QList<int>{1, 1, 0, 0, 1};
    QTest::newRow("every stored value differs")
        << "Use objectives=0\r\nObjective Drive=d: [d]\r\nScript Drive=d: [d]\r\nScript Path=D:\\s\r\n"
           "Use objective disks=1\r\n"
        << QList<int>{2, 3, 1, 2, 2};
  }
  void startUpCascades() {
    QFETCH(QString, config);
    QFETCH(QList<int>, writes);
    std::filesystem::create_directories(scratch->Host("D:\\s"));
    Configure(config.toStdString());
    Started();
    const std::string log = Scratch::Read(scratch->Host("C:\\korvan\\Database_IO.log"));
    auto count = [&](const std::string& key) {
      const std::string needle = "Korvan.cfg serial 1 Set [" + key + "], [";
      int found = 0;
      for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++found;
      return found;
    };
    const QList<int> actual{count("Use objectives"), count("Objective Drive"), count("Script Drive"), count("Script Path"),
                            count("Use objective disks")};
    QCOMPARE(actual, writes);
  }

  void restoringTheObjectiveDisk() {
    Scratch::Write(scratch->Host("D:\\obj\\Objectives.lst"), "first\r\nsecond\r\n");
    Configure("OptiDir=\\obj\r\nObjective Drive=d: [d]\r\nUse objective disks=1\r\nUse objectives=1\r\n");
    Window& w = Started();
    QVERIFY(w.Obj.Value() && w.ObjDri.isEnabled() && !w.ObjPath.isReadOnly());
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("D:\\obj\\Objectives.lst"));
    QCOMPARE(Rows(w.Objectives), QStringList({"first", "second"}));
    QVERIFY(w.ObjCheck.Value());
    QVERIFY(!w.AddScript.isEnabled() && !w.RemoveScript.isEnabled() && !w.ScriptFileFrame.isEnabled());
    QCOMPARE(Q(Config("OptiDir")), QStringLiteral("\\obj"));
    QCOMPARE(Q(Config("Use objectives")), QStringLiteral("1"));
    QCOMPARE(Q(Config("Use objective disks")), QStringLiteral("1"));
  }

  void storedCheckBoxesAreReadAsLeadingNumbers_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("checked");
    QTest::newRow("1") << " 1" << true;
    QTest::newRow("1.2 rounds to 1") << "1.2abc" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("text") << "yes" << false;
  }
  void storedCheckBoxesAreReadAsLeadingNumbers() {
    QFETCH(QString, stored);
    QFETCH(bool, checked);
    Configure("Use objectives=" + stored.toStdString() + "\r\n");
    Window& w = Started();
    QCOMPARE(w.ObjCheck.Value(), checked);
    QCOMPARE(Q(Config("Use objectives")), checked ? QStringLiteral("1") : QStringLiteral("0"));
  }

  void aStoredMinimizedWindowComesUpMinimized() {
    Configure("Window state=1\r\n");
    Window& w = Started();
    QVERIFY(w.isVisible());
    QVERIFY(w.isMinimized());
    QCOMPARE(Q(Config("Window state")), QStringLiteral("1"));
    w.showNormal();
    QCOMPARE(Q(Config("Window state")), QStringLiteral("0"));
    w.showMinimized();
    QCOMPARE(Q(Config("Window state")), QStringLiteral("1"));
  }

  void aStoredMaximizedWindowComesUpMaximized() {
    Configure("Window state=2\r\n");
    Window& w = Started();
    QVERIFY(w.isMaximized());
    QCOMPARE(Q(Config("Window state")), QStringLiteral("2"));
  }

  // Start-up's look for VELT goes on after Load returns, with the events flowing; a
  // minimized window shows only when VELT runs.
  void aMinimizedWindowStaysHiddenWhileStartUpWaitsForVelt() {
    const std::string status = scratch->Host("C:\\temp\\STATUS");
    const std::string log = scratch->Host("C:\\korvan\\STATUS.log");
    Configure("Window state=1\r\n");
    Scratch::Write(scratch->Host("C:\\FileLoc"), "STATUS=C:\\temp\\STATUS\r\n");
    Scratch::Write(status, "VELT path=C:\\velt\\VELT.EXE\r\nVELT running=No\r\n");
    Window& w = Started();
    const auto looks = [&] {
      const std::string text = Scratch::Read(log);
      int count = 0;
      for (std::size_t at = text.find("is running as [False]"); at != std::string::npos;
           at = text.find("is running as [False]", at + 1)) {
        ++count;
      }
      return count;
    };
    QTRY_VERIFY(looks() >= 3);  // two before the wait, one of the wait
    QVERIFY(!w.isVisible());
    Scratch::Write(status, "VELT path=C:\\velt\\VELT.EXE\r\nVELT running=Yes\r\n");
    QTRY_VERIFY(w.isVisible() && w.isMinimized());
    QVERIFY(Scratch::Read(log).find(" App now running!") != std::string::npos);
  }

  // Rule 1 for every kind of control: a new value from code raises the handler before the
  // assignment returns, the same value raises nothing, a refused value nothing either.
  void assignedValuesRaiseHandlersOnlyWhenTheyChange() {
    Window& w = Make();
    int raised = 0;
    bool valueSeenInHandler = false;
    w.Keep.onClick = [&] { ++raised, valueSeenInHandler = w.Keep.Value(); };
    w.Keep.SetValue(false);
    QCOMPARE(raised, 0);
    w.Keep.SetValue(true);
    QCOMPARE(raised, 1);
    QVERIFY(valueSeenInHandler);

    raised = 0;
    w.xWait.onChange = [&] { ++raised; };
    w.xWait.SetText(" 10");
    w.xWait.SetText("5");
    w.xWait.SetText("5");
    QCOMPARE(raised, 1);

    raised = 0;
    w.Running.onClick = [&] { ++raised; };
    w.Running.AddItem("a");
    w.Running.AddItem("b");
    w.Running.Select(1);
    w.Running.Select(1);
    w.Running.Select(7);  // refused
    QCOMPARE(raised, 1);
    QCOMPARE(w.Running.Selected(), 1);

    raised = 0;
    w.Drive.onChange = [&] { ++raised; };
    QVERIFY(w.Drive.SetValue("C:"));  // the same drive, written differently
    QVERIFY(!w.Drive.SetValue("q:"));
    QVERIFY(!w.Drive.SetValue(""));
    QCOMPARE(raised, 0);
    QVERIFY(w.Drive.SetValue("d"));
    QCOMPARE(raised, 1);
    QCOMPARE(Q(w.Drive.Value()), QStringLiteral("d: [d]"));

    raised = 0;
    w.Dir.onChange = [&] { ++raised; };
    QVERIFY(w.Dir.SetPath("c:\\WORK"));
    QVERIFY(!w.Dir.SetPath("C:\\missing"));
    QCOMPARE(raised, 0);
    QVERIFY(w.Dir.SetPath("C:"));
    QCOMPARE(Q(w.Dir.Path()), QStringLiteral("C:\\"));
    QCOMPARE(raised, 1);
    // ".." at the root stays there, "." and doubled separators drop, and each name is spelled
    // as its folder lists it; the levels shown lead from the root down to the folder.
    QVERIFY(w.Dir.SetPath("c:\\..\\WORK\\.\\\\"));
    QCOMPARE(Q(w.Dir.Path()), QStringLiteral("C:\\work"));
    QCOMPARE(raised, 2);
    QCOMPARE(Q(w.Dir.EntryPath(0)), QStringLiteral("C:\\"));
    QCOMPARE(Q(w.Dir.EntryPath(1)), QStringLiteral("C:\\work"));
    QCOMPARE(w.Dir.item(0)->text(), QStringLiteral("c:\\"));
  }

  void closingSavesOnlyAnEditedList() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    {
      Scratch::Write(file, "a\r\n");
      Window& w = Started();
      w.Objective.SetText("a");
      w.RemoveObj.click();  // the list is empty now
      w.close();
      QCOMPARE(ends, 1);
      QCOMPARE(Q(Scratch::Read(file)), QString());
      QCOMPARE(Q(Scratch::DatabankValue(scratch->Host("C:\\temp\\STATUS"), "Korvan running")), QStringLiteral("No"));
      w.Unload();  // shutdown runs once
      QCOMPARE(ends, 1);
    }
    window.reset();
    std::filesystem::remove(file);
    scratch->env = platform::Environment();  // a Korvan started anew
    Window& w = Started();  // the file does not exist: an empty list, marked saved
    w.Unload();
    QVERIFY(!Scratch::Exists(file));
    QCOMPARE(ends, 2);
  }

  // What the status line says of VELT while start-up makes sure that it runs.
  void theStatusLineTellsVeltsState_data() {
    QTest::addColumn<QString>("path");  // VELT's registered path
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("during");  // shown while start-up waits
    QTest::newRow("not installed") << "" << false << "";
    QTest::newRow("running") << "C:\\velt\\velt.EXE" << true << "";
    QTest::newRow("cannot be started") << "C:\\velt\\nowhere.EXE" << false
                                       << "VELT: cannot be started (no program file at C:\\velt\\nowhere.EXE)";
    QTest::newRow("starting") << "Z:\\bin\\true" << false << "VELT: starting (0 s)";
  }
  void theStatusLineTellsVeltsState() {
    QFETCH(QString, path);
    QFETCH(bool, running);
    QFETCH(QString, during);
    std::string status;
    if (!path.isEmpty()) status += "VELT path=" + path.toStdString() + "\r\n";
    if (running) status += "VELT running=Yes\r\n";
    Scratch::Write(scratch->Host("C:\\temp\\STATUS"), status);
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "");
    Window& w = Started();
    if (!during.isEmpty()) {
      QCOMPARE(w.StatusText(), during);
      Data::SetEntry(scratch->env, STATUS::StatusPath(scratch->env), "VELT running", "Yes");  // the wait may end
    }
    QTRY_COMPARE(w.StatusText(), path.isEmpty() ? QStringLiteral("VELT: not installed") : QStringLiteral("VELT: running"));
  }

  // A VELT whose program file others may change is not started, not waited for, and the
  // status line says why.
  void theStatusLineTellsWhyVeltIsRefused() {
    const std::string program = scratch->Host("C:\\velt\\velt");
    Scratch::Write(program, "#!/bin/sh\n");
    ::chmod(program.c_str(), 0777);
    Scratch::Write(scratch->Host("C:\\temp\\STATUS"), "VELT path=C:\\velt\\velt\r\n");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "");
    Window& w = Make();
    w.Load();
    QTRY_COMPARE(w.StatusText(), QStringLiteral("VELT: Refused to run [C:\\velt\\velt]: writable by others"));
  }

  // What matters now comes first (a wait, a lock, a failure), then the steady states,
  // then news of finished work, which fades.
  void theStatusLineTellsTheQueueAndALockWait() {
    Scratch::Write(scratch->Host("C:\\FileLoc"), "VELT PO Input=C:\\velt\\PO_Input.txt\r\n");
    Scratch::Write(scratch->Host("C:\\velt\\PO_Input.txt"), "");
    Scratch::Write(scratch->Host("C:\\s\\two.xeb"), "*one\r\n*two\r\n");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "");
    Window& w = Started();
    w.Running.AddItem("C:\\s\\gone.xeb");
    w.Execute.click();
    QTRY_COMPARE(w.StatusText(), QStringLiteral("Queue: held: cannot read C:\\s\\gone.xeb   |   VELT: not installed"));
    w.Running.AddItem("C:\\s\\two.xeb");
    w.Running.RemoveItem(0);
    const QString wrote = QStringLiteral("VELT: not installed   |   Queue: wrote C:\\s\\two.xeb (2 entries)");
    QTRY_COMPARE(w.StatusText(), wrote);
    scratch->env.Report(platform::Activity::LockWait, "waiting for C:\\velt\\Data, locked by another program for 3 s");
    QCOMPARE(w.StatusText(), "waiting for C:\\velt\\Data, locked by another program for 3 s   |   " + wrote);
    scratch->env.Report(platform::Activity::LockWait, "");
    QCOMPARE(w.StatusText(), wrote);
    // One line, shortened to the window's width, the whole text in its tip.
    QCOMPARE(w.StatusLine.toolTip(), w.StatusText());
    QVERIFY(!w.StatusLine.text().contains('\n'));
    // The news fades; the steady part stays.
    QTRY_COMPARE_WITH_TIMEOUT(w.StatusText(), QStringLiteral("VELT: not installed"), shell::kNewsMilliseconds + 3000);
  }

  // At the first-start size a wait, a lock and a failure at once are shown whole, in
  // that order, ahead of everything else; the status line takes the lines they need.
  void nothingUrgentIsCutOff() {
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "");
    Window& w = Started();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString wait = QStringLiteral("Objective 2: WAIT FOR (DATA:a rather long variable name), now \"\" for 12 s");
    const QString lock = QStringLiteral(
        "waiting for C:\\velt\\Data variables of the plant, locked by another program for 35 s "
        "(DSP.velt.Data variables of the plant.TMP since 12:01:07; xeb recover \"C:\\velt\\Data variables of the plant\")");
    const QString failure = QStringLiteral(
        "Queue: held: cannot write the PO input file: C:\\velt\\inputs of the plant\\PO_Input.txt: no such file or directory");
    scratch->env.Report(platform::Activity::ScriptQueue, failure.mid(7).toStdString());
    scratch->env.Report(platform::Activity::LockWait, lock.toStdString());
    scratch->env.Report(platform::Activity::Objective, wait.toStdString());
    QVERIFY(w.StatusText().startsWith(wait + "   |   " + lock + "   |   " + failure));
    QCoreApplication::processEvents();
    const QString shown = w.StatusLine.text();
    for (const QString& part : {wait, lock, failure}) QVERIFY2(shown.contains(part), qPrintable(shown));
    const QFontMetrics metrics = w.StatusLine.fontMetrics();
    const QRect room = w.StatusLine.contentsRect();
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, shown);
    QVERIFY2(needed.height() <= room.height(), qPrintable(QStringLiteral("%1 > %2").arg(needed.height()).arg(room.height())));
    QVERIFY(w.rect().contains(w.StatusBar.geometry()));
    QVERIFY(w.Client.geometry().bottom() < w.StatusBar.geometry().top());
    // Once they are over, the line is one line again.
    scratch->env.Report(platform::Activity::Objective, "");
    scratch->env.Report(platform::Activity::LockWait, "");
    scratch->env.Report(platform::Activity::ScriptQueue, "");
    QVERIFY(!w.StatusLine.wordWrap());
  }

  void keyboardShortcuts() {
    Scratch::Write(scratch->Host("C:\\work\\a.xeb"), "");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "one\r\ntwo\r\nthree\r\n");
    Window& w = Started();
    // Enter in the file list queues the selected files; Delete removes a queue row.
    w.xFile.SetSelected(0, true);
    QTest::keyClick(&w.xFile, Qt::Key_Return);
    QCOMPARE(Rows(w.Running), QStringList({"C:\\work\\a.xeb"}));
    w.Running.Select(0);
    QTest::keyClick(&w.Running, Qt::Key_Delete);
    QCOMPARE(w.Running.Count(), 0);
    // Delete removes the selected objective only; Enter in Objective: adds one.
    w.Objectives.Select(1);
    QTest::keyClick(&w.Objectives, Qt::Key_Delete);
    QCOMPARE(Rows(w.Objectives), QStringList({"one", "three"}));
    QVERIFY(!w.ObjectivesSaved());
    TypeInto(w.Objective, "four");
    QTest::keyClick(&w.Objective, Qt::Key_Return);
    QCOMPARE(Rows(w.Objectives), QStringList({"one", "three", "four"}));
    // The menu's commands and their keys.
    QCOMPARE(w.SaveAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(w.QuitAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(w.StopAction->shortcut(), QKeySequence(Qt::Key_Escape));
    w.SaveAction->trigger();
    QCOMPARE(Q(Scratch::Read(scratch->Host("C:\\korvan\\Objectives.lst"))), QStringLiteral("one\r\nthree\r\nfour\r\n"));
    // With objective-based automation on, Delete leaves the queue alone as Remove does.
    w.ObjCheck.click();
    w.Running.AddItem("C:\\x.xeb");
    w.Running.Select(0);
    QTest::keyClick(&w.Running, Qt::Key_Delete);
    QCOMPARE(w.Running.Count(), 1);
    w.QuitAction->trigger();
    QCOMPARE(ends, 1);
  }

  void helpSaysWhatKorvanIs() {
    Window& w = Make();
    const QString about = w.AboutText();
    QVERIFY(about.startsWith(QStringLiteral("Korvan\n")));
    QVERIFY(about.contains(QStringLiteral("Version " KORVAN_VERSION)));
    QVERIFY(about.contains(QString::fromUtf8(shell::kAuthorCredit)));
    QVERIFY(QFileInfo::exists(Window::UserGuidePath()));
  }

  // F1 shows the user guide, written for users, with its pictures drawn.
  void theUserGuideIsShownWithItsPictures() {
    Window& w = Started();
    QVERIFY(Window::UserGuidePath().endsWith(QStringLiteral("docs/guide.md")));
    QTest::keyClick(&w, Qt::Key_F1);
    auto* guide = w.findChild<QDialog*>(QStringLiteral("userGuide"));
    QVERIFY(guide && guide->isVisible());
    auto* text = guide->findChild<QTextBrowser*>();
    QVERIFY(text->toPlainText().startsWith(QStringLiteral("Korvan user guide")));
    QVERIFY(!text->toPlainText().contains(QStringLiteral("cmake")));
    int pictures = 0;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
      for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
        const QTextCharFormat format = fragment.fragment().charFormat();
        if (!format.isImageFormat()) continue;
        const QString name = format.toImageFormat().name();
        const QVariant image = text->document()->resource(QTextDocument::ImageResource, QUrl(name));
        const QVariant loaded = image.isValid() ? image : text->loadResource(QTextDocument::ImageResource, QUrl(name));
        QImage picture;
        if (loaded.canConvert<QImage>()) picture = loaded.value<QImage>();
        if (picture.isNull() && loaded.canConvert<QByteArray>()) picture.loadFromData(loaded.toByteArray());
        QVERIFY2(!picture.isNull() && picture.width() > 100, qPrintable(name));
        ++pictures;
      }
    }
    QCOMPARE(pictures, 2);
    // F1 again brings the same window forward.
    QTest::keyClick(&w, Qt::Key_F1);
    QCOMPARE(w.findChildren<QDialog*>(QStringLiteral("userGuide")).size(), 1);
  }

  // The shutdown's steps come first; the window's place is stored after them.
  void theShutdownStoresThePlaceLast() {
    Window& w = Started();
    w.move(w.x() + 30, w.y() + 20);
    w.close();
    QCOMPARE(ends, 1);
    const std::string log = Scratch::Read(scratch->Host("C:\\korvan\\Database_IO.log"));
    const std::size_t unregistered = log.find("Set [Korvan running], [No]");
    const std::size_t stored = log.rfind("Set [Window geometry]");
    QVERIFY2(unregistered != std::string::npos && stored != std::string::npos, log.c_str());
    QVERIFY(unregistered < stored);
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
