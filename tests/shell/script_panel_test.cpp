// script_panel_test.cpp - the script queue panel: the browser, the queue, drops and the switch.
#include "window_fixture.h"

#include "fixed_clock.h"
#include "platform/clock.h"
#include "runner/script_runner.h"

using namespace shelltest;

class ScriptPanelTest : public WindowFixture {
  Q_OBJECT

 private slots:
  void aDriveAddedLaterCanBeChosen() {
    Window& w = Make();
    std::filesystem::create_directories(scratch->Root() + "/f");
    std::filesystem::create_directory_symlink(scratch->Root() + "/f", scratch->Root() + "/prefix/dosdevices/f:");
    QVERIFY(w.Drive.SetValue("F:"));
    QCOMPARE(Q(w.Dir.Path()), QStringLiteral("F:\\"));
  }

  void choosingADriveMovesTheBrowserToItsRoot() {
    Scratch::Write(scratch->Host("D:\\root.xeb"), "");
    Window& w = Started();
    w.Drive.SetValue("d");
    QCOMPARE(Q(w.Dir.Path()), QStringLiteral("D:\\"));
    QCOMPARE(Names(w.xFile), QStringList({"root.xeb"}));
    QCOMPARE(Q(Config("Script Path")), QStringLiteral("D:\\"));
    QCOMPARE(Q(Config("Script Drive")), QStringLiteral("d: [d]"));
  }

  void theFolderListShowsTheLevelsThenTheSubfolders() {
    std::filesystem::create_directories(scratch->Host("C:\\work\\Beta"));
    std::filesystem::create_directories(scratch->Host("C:\\work\\alpha"));
    std::filesystem::create_directories(scratch->Host("C:\\work\\.hidden"));
    Window& w = Started();
    QStringList entries;
    for (int row = 0; row < w.Dir.count(); ++row) entries << Q(w.Dir.EntryPath(row));
    QCOMPARE(entries, QStringList({"C:\\", "C:\\work", "C:\\work\\alpha", "C:\\work\\Beta"}));
    DoubleClickRow(w.Dir, 3);
    QCOMPARE(Q(w.Dir.Path()), QStringLiteral("C:\\work\\Beta"));
    QCOMPARE(Q(Config("Script Path")), QStringLiteral("C:\\work\\Beta"));
    DoubleClickRow(w.Dir, 0);
    QCOMPARE(Q(w.Dir.Path()), QStringLiteral("C:\\"));
  }

  void addingScriptsFromTheBrowser() {
    for (const char* name : {"D:\\root.xeb", "D:\\scripts\\b.XEB", "D:\\scripts\\a.xeb", "D:\\scripts\\C.Xeb",
                             "D:\\scripts\\notes.txt", "D:\\scripts\\.hidden.xeb"}) {
      Scratch::Write(scratch->Host(name), "");
    }
    std::filesystem::create_directories(scratch->Host("D:\\scripts\\folder.xeb"));
    Window& w = Started();
    w.Drive.SetValue("d");
    // A file in a root folder: no doubled backslash.
    w.xFile.SetSelected(0, true);
    w.AddScript.click();
    QCOMPARE(Rows(w.Running), QStringList({"D:\\root.xeb"}));

    w.Dir.SetPath("D:\\scripts");
    QCOMPARE(Names(w.xFile), QStringList({"a.xeb", "b.XEB", "C.Xeb"}));
    // Three selected files, in the order of the list whatever the order of selecting.
    ClickRow(w.xFile, 2);
    ClickRow(w.xFile, 0, Qt::ControlModifier);
    ClickRow(w.xFile, 1, Qt::ControlModifier);
    w.AddScript.click();
    QCOMPARE(Rows(w.Running),
             QStringList({"D:\\root.xeb", "D:\\scripts\\a.xeb", "D:\\scripts\\b.XEB", "D:\\scripts\\C.Xeb"}));

    // A double-click adds exactly that file, queued already or not.
    DoubleClickRow(w.xFile, 1);
    QCOMPARE(w.Running.Count(), 5);
    QCOMPARE(Q(w.Running.Text(4)), QStringLiteral("D:\\scripts\\b.XEB"));
    QCOMPARE(w.Running.Selected(), -1);

    // Add with nothing selected adds nothing.
    w.xFile.clearSelection();
    w.AddScript.click();
    QCOMPARE(w.Running.Count(), 5);
  }

  void removingAScriptFromTheQueue() {
    Window& w = Started();
    for (const char* row : {"C:\\a.xeb", "C:\\b.xeb", "C:\\c.xeb"}) w.Running.AddItem(row);
    w.RemoveScript.click();  // nothing selected
    QCOMPARE(w.Running.Count(), 3);
    ClickRow(w.Running, 1);
    QCOMPARE(w.Running.Selected(), 1);
    w.RemoveScript.click();
    QCOMPARE(Rows(w.Running), QStringList({"C:\\a.xeb", "C:\\c.xeb"}));
    QCOMPARE(w.Running.Selected(), -1);
  }

  void dropsOnTheQueue() {
    Scratch::Write(scratch->Host("D:\\scripts\\notes.txt"), "");
    std::filesystem::create_directories(scratch->Host("D:\\scripts\\sub"));
    Window& w = Started();
    auto files = [&] {
      auto* data = new QMimeData;
      data->setUrls({QUrl::fromLocalFile(Q(scratch->Host("D:\\scripts\\notes.txt"))),
                     QUrl::fromLocalFile(Q(scratch->Host("D:\\scripts\\sub")))});
      return data;
    };
    w.ObjCheck.SetValue(true);
    std::unique_ptr<QMimeData> refused(files());
    Drop(w.Running, refused.get());
    QCOMPARE(w.Beeps(), 1);
    QCOMPARE(w.Running.Count(), 0);

    w.ObjCheck.SetValue(false);
    std::unique_ptr<QMimeData> accepted(files());
    Drop(w.Running, accepted.get());
    QCOMPARE(Rows(w.Running), QStringList({"D:\\scripts\\notes.txt", "D:\\scripts\\sub"}));

    // A dragged row carries text, no file: dropping it back adds nothing.
    QMimeData text;
    text.setText(QStringLiteral("D:\\scripts\\notes.txt"));
    Drop(w.Running, &text);
    QCOMPARE(w.Running.Count(), 2);
    QCOMPARE(w.Beeps(), 1);
  }

  void objCheckSwitchesTheScriptPanel() {
    Window& w = Started();
    w.ObjCheck.click();
    QVERIFY(w.ObjCheck.Value());
    QVERIFY(!w.AddScript.isEnabled() && !w.RemoveScript.isEnabled() && !w.ScriptFileFrame.isEnabled());
    QVERIFY(w.Running.isEnabled() && w.Execute.isEnabled() && w.Keep.isEnabled() && w.xWait.isEnabled());
    QCOMPARE(Q(Config("Use objectives")), QStringLiteral("1"));
    w.ObjCheck.click();
    QVERIFY(w.AddScript.isEnabled() && w.RemoveScript.isEnabled() && w.ScriptFileFrame.isEnabled());
    QCOMPARE(Q(Config("Use objectives")), QStringLiteral("0"));
  }

  void theSwitchKeepsExactlyOneSideDown() {
    Window& w = Started();
    w.Execute.click();  // an empty queue: straight back to Standby
    QVERIFY(w.Standby.isChecked() && !w.Execute.isChecked());
    w.SwitchToExecute();
    QVERIFY(w.Execute.isChecked() && !w.Standby.isChecked());
    w.Standby.click();
    QVERIFY(w.Standby.isChecked() && !w.Execute.isChecked());
  }

  void theRunnersSeeTheControls() {
    Window& w = Started();
    w.AppendRow("C:\\a.xeb");
    w.AppendRow("C:\\b.xeb");
    w.SelectRow(1);
    QCOMPARE(w.SelectedRow(), 1);
    QCOMPARE(Q(w.RowText(1)), QStringLiteral("C:\\b.xeb"));
    w.RemoveRow(0);
    QCOMPARE(w.RowCount(), 1);
    QCOMPARE(w.SelectedRow(), -1);
    QCOMPARE(Q(w.WaitText()), QStringLiteral(" 10"));
    w.Keep.click();
    QVERIFY(w.KeepChecked());
    w.SetObjTimerEnabled(true);
    QVERIFY(w.ObjTimer.isActive());
    w.SetObjTimerEnabled(false);
    // A waiting panel takes no edit, but its list still scrolls.
    w.SetObjFrameEnabled(false);
    QVERIFY(w.Objectives.isEnabled() && w.Objectives.Locked());
    QVERIFY(!w.AddObj.isEnabled() && !w.RunObj.isEnabled() && !w.ObjPath.isEnabled() && !w.ObjDri.isEnabled());
    QVERIFY(!w.BeginAction->isEnabled() && !w.OpenAction->isEnabled() && w.StopAction->isEnabled());
    w.SetObjFrameEnabled(true);
    QVERIFY(!w.Objectives.Locked() && w.AddObj.isEnabled() && !w.ObjDri.isEnabled());
  }

  // The seconds box is free text: whatever is typed stays, no key is refused or beeped
  // at, and the cycle pause reads the number the text begins with (spaces before it, a
  // sign, decimals), 0 when it begins with none. The pause ends once the clock lies more
  // than that many seconds from the second it began in.
  void theSecondsBoxIsReadForItsLeadingNumber_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stillPaused");  // seconds after the pause began; -1: not checked
    QTest::addColumn<double>("over");         // -1: not checked
    QTest::newRow("a fraction") << "2.5" << 2.5 << 2.6;
    QTest::newRow("spaces before it") << "   2.5" << 2.5 << 2.6;
    QTest::newRow("whole seconds") << "25" << 24.9 << 25.1;
    QTest::newRow("a minus sign") << "-1" << -1.0 << 0.0;
    QTest::newRow("a plus sign") << "+3" << 3.0 << 3.1;
    QTest::newRow("more than a day") << "100000" << 50000.0 << -1.0;
    QTest::newRow("text after the number") << "7.25 s" << 7.25 << 7.3;
    QTest::newRow("only decimals") << ".5" << 0.5 << 0.6;
    QTest::newRow("letters") << "abc" << 0.0 << 0.1;
    QTest::newRow("nothing") << "" << 0.0 << 0.1;
  }
  void theSecondsBoxIsReadForItsLeadingNumber() {
    QFETCH(QString, typed);
    QFETCH(double, stillPaused);
    QFETCH(double, over);
    double now = 1000.2;
    scratch->env.clock = [&now] { return testing_support::At(now); };
    Scratch::Write(scratch->Host("C:\\s\\a.xeb"), "*x\r\n");
    Window& w = Started();
    w.JustDoIt.stop();  // the test gives the ticks
    TypeInto(w.xWait, typed);
    Leave(w.xWait);
    QCOMPARE(w.xWait.text(), typed);
    QCOMPARE(Q(w.WaitText()), typed);
    QCOMPARE(w.Beeps(), 0);
    w.Keep.click();
    w.Running.AddItem("C:\\s\\a.xeb");
    w.Execute.click();
    w.JustDoItTimer();  // the last row written: the pause begins at second 1000
    QVERIFY(w.ScriptPausing());
    if (stillPaused >= 0) {
      now = 1000 + stillPaused;
      w.JustDoItTimer();
      QVERIFY(w.ScriptPausing());
    }
    if (over >= 0) {
      now = 1000 + over;
      w.JustDoItTimer();
      QVERIFY(!w.ScriptPausing());
    }
  }

  // A PO input file that cannot be written holds the queue's row for as long as that
  // lasts, tried at every tick: the status line says why at once, DOD_use.log says it
  // once and then at most once a minute with a count of the tries, and the row goes only
  // once its script is written.
  void aWriteFailureHoldsTheRowAndIsLoggedOnceAMinute() {
    double now = 1000.2;
    scratch->env.clock = [&now] { return testing_support::At(now); };
    Scratch::Write(scratch->Host("C:\\FileLoc"), "VELT PO Input=C:\\gone\\PO_Input.txt\r\n");
    Scratch::Write(scratch->Host("C:\\s\\a.xeb"), "*one\r\n");
    Window& w = Started();
    w.JustDoIt.stop();  // the test gives the ticks
    const std::string log = scratch->Host("C:\\korvan\\DOD_use.log");
    auto failures = [&log] {
      QStringList lines;
      for (const QString& line : Q(Scratch::Read(log)).split(QStringLiteral("\r\n"))) {
        if (line.contains(QStringLiteral("Could not write down"))) lines << line;
      }
      return lines;
    };
    w.Running.AddItem("C:\\s\\a.xeb");
    w.Execute.click();
    w.JustDoItTimer();
    QVERIFY(w.StatusText().contains(
        QStringLiteral("Queue: held: cannot write the PO input file: C:\\gone\\PO_Input.txt: no such file or directory")));
    QCOMPARE(failures().size(), 1);
    QVERIFY(failures()[0].endsWith(QStringLiteral("Could not write down (C:\\gone\\PO_Input.txt): "
                                                  "C:\\gone\\PO_Input.txt: no such file or directory")));
    for (int tick = 0; tick < 30; ++tick) {
      now += 1.9;
      w.JustDoItTimer();
    }
    QCOMPARE(failures().size(), 1);  // 57 seconds on
    now += 3.1;
    w.JustDoItTimer();
    QCOMPARE(failures().size(), 2);
    QVERIFY2(failures()[1].endsWith(QStringLiteral("(31 more failed tries since the line before)")),
             qPrintable(failures()[1]));
    w.JustDoItTimer();
    QCOMPARE(Rows(w.Running), QStringList({"C:\\s\\a.xeb"}));
    QVERIFY(w.Execute.isChecked());
    std::filesystem::create_directories(scratch->Host("C:\\gone"));
    w.JustDoItTimer();
    QCOMPARE(w.Running.Count(), 0);
    QCOMPARE(failures().size(), 3);  // the tries since the last line, counted when it cleared
    QVERIFY(failures()[2].endsWith(QStringLiteral("(1 more failed try since the line before)")));
    QVERIFY(Scratch::Read(scratch->Host("C:\\gone\\PO_Input.txt")).find("one") != std::string::npos);
    QVERIFY(w.StatusText().contains(QStringLiteral("Queue: wrote C:\\s\\a.xeb (1 entry)")));
  }

  // The queue's frame counts its rows, and Clear queue empties it.
  void theQueueIsCountedAndCleared() {
    Window& w = Started();
    QCOMPARE(w.SelectFrame.title(), QStringLiteral("Selected scripts"));
    QVERIFY(!w.ClearQueueAction->isEnabled());
    w.AppendRow("C:\\a.xeb");
    w.AppendRow("C:\\b.xeb");
    QCOMPARE(w.SelectFrame.title(), QStringLiteral("Selected scripts (2)"));
    QVERIFY(w.ClearQueueAction->isEnabled());
    w.ClearQueueAction->trigger();
    QCOMPARE(w.Running.Count(), 0);
    QCOMPARE(w.SelectFrame.title(), QStringLiteral("Selected scripts"));
    QVERIFY(!w.ClearQueueAction->isEnabled());
  }

  // Tab into the empty queue: the list looks different with the focus than without.
  void theFocusShowsInAnEmptyList() {
    Window& w = Started();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.AddScript.setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.AddScript.hasFocus());
    const QImage without = w.Running.grab().toImage();
    w.Running.setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.Running.hasFocus());
    QVERIFY(w.Running.grab().toImage() != without);
  }

  void theListsFollowTheShownFolder() {
    Window& w = Started();
    QCOMPARE(Names(w.xFile), QStringList());
    Scratch::Write(scratch->Host("C:\\work\\new.xeb"), "");
    QTRY_COMPARE(Names(w.xFile), QStringList({"new.xeb"}));
    std::filesystem::create_directories(scratch->Host("C:\\work\\sub"));
    QTRY_COMPARE(Q(w.Dir.EntryPath(w.Dir.count() - 1)), QStringLiteral("C:\\work\\sub"));
    std::filesystem::remove(scratch->Host("C:\\work\\new.xeb"));
    QTRY_COMPARE(Names(w.xFile), QStringList());
    // After a change of folder the new one is followed.
    w.Dir.SetPath("C:\\work\\sub");
    Scratch::Write(scratch->Host("C:\\work\\sub\\a.xeb"), "");
    QTRY_COMPARE(Names(w.xFile), QStringList({"a.xeb"}));
  }

  void aClippedRowShowsItsWholePathAsATip() {
    Window& w = Started();
    const QString longPath = QStringLiteral("C:\\") + QString(60, 'x') + QStringLiteral("\\script.xeb");
    w.Running.AddItem(longPath.toStdString());
    w.Running.AddItem("C:\\a.xeb");
    auto tipOver = [&](int row) {
      QToolTip::hideText();
      (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); });
      const QPoint where = w.Running.visualItemRect(w.Running.item(row)).center();
      QHelpEvent help(QEvent::ToolTip, where, w.Running.viewport()->mapToGlobal(where));
      QCoreApplication::sendEvent(w.Running.viewport(), &help);
      (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 50);  // a hiding tip goes
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipOver(0), longPath);
    QCOMPARE(tipOver(1), QString());
  }

};

QTEST_MAIN(ScriptPanelTest)
#include "script_panel_test.moc"
