// objectives_panel_test.cpp - the objectives panel: editing, loading and saving the list, the objective disk, Begin and Stop.
#include "window_fixture.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>

using namespace shelltest;

#include <QFileDialog>
#include <QLineEdit>
#include <QListView>

#include "platform/stop.h"
#include "runner/references.h"
#include "shell/list_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

class ObjectivesPanelTest : public WindowFixture {
  Q_OBJECT

 private slots:
  void movingObjectives_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("up from the third") << 2 << "u" << QStringList({"A", "C", "B", "D"});
    QTest::newRow("up twice") << 2 << "uu" << QStringList({"A", "B", "C", "D"});
    QTest::newRow("up from the first") << 0 << "u" << QStringList({"A", "B", "C", "D"});
    QTest::newRow("up with none selected") << -1 << "u" << QStringList({"A", "B", "C", "D"});
    QTest::newRow("down from the second") << 1 << "d" << QStringList({"A", "C", "B", "D"});
    QTest::newRow("down from the last") << 3 << "d" << QStringList({"A", "B", "C", "D"});
    QTest::newRow("down with none selected") << -1 << "d" << QStringList({"A", "B", "C", "D"});
  }
  void movingObjectives() {
    QFETCH(int, selected);
    QFETCH(QString, clicks);
    QFETCH(QStringList, expected);
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "A\r\nB\r\nC\r\nD\r\n");
    Window& w = Started();
    w.Objectives.Select(selected);
    const std::string shown = w.Objective.Text();
    for (QChar click : clicks) (click == 'u' ? w.MoveUpObj : w.MoveDownObj).click();
    QCOMPARE(Rows(w.Objectives), expected);
    QCOMPARE(w.Objectives.Selected(), selected);
    QCOMPARE(Q(w.Objective.Text()), Q(shown));  // no selection changed, so no Click ran
    QVERIFY(!w.ObjectivesSaved());
  }

  void removingObjectivesMatchesTrimmedTextInAnyCase() {
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "go\r\n GO \r\nGo\r\ngo on\r\nx\r\n\r\n  \r\n");
    Window& w = Started();
    w.Objective.SetText(" gO ");
    w.RemoveObj.click();
    QCOMPARE(Rows(w.Objectives), QStringList({"go on", "x", "", "  "}));
    QCOMPARE(Q(w.Objective.Text()), QString());
    QVERIFY(!w.ObjectivesSaved());
    w.RemoveObj.click();  // a blank objective removes every blank row
    QCOMPARE(Rows(w.Objectives), QStringList({"go on", "x"}));
  }

  void addingObjectivesEvenEmptyOnes() {
    Window& w = Started();
    w.Objective.SetText(" LOAD SCRIPT C:\\a.xeb ");
    w.AddObj.click();
    w.AddObj.click();
    QCOMPARE(Rows(w.Objectives), QStringList({" LOAD SCRIPT C:\\a.xeb ", ""}));
    QCOMPARE(w.Objectives.Selected(), -1);
    QVERIFY(!w.ObjectivesSaved());
  }

  void theObjectiveFollowsTheSelectedRow() {
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "one\r\ntwo\r\n");
    Window& w = Started();
    ClickRow(w.Objectives, 1);
    QCOMPARE(Q(w.Objective.Text()), QStringLiteral("two"));
    w.SelectObjective(0);
    QCOMPARE(Q(w.Objective.Text()), QStringLiteral("one"));
    w.Objective.SetText("edited");
    ClickRow(w.Objectives, 0);  // a click on the selected row is a click still
    QCOMPARE(Q(w.Objective.Text()), QStringLiteral("one"));
  }

  void doubleClickingARowSavesTheList() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    Scratch::Write(file, "a\nb");
    Window& w = Started();
    w.Objective.SetText("c");
    w.AddObj.click();
    DoubleClickRow(w.Objectives, 1);
    QCOMPARE(w.Objectives.Selected(), 1);
    QCOMPARE(Q(w.Objective.Text()), QStringLiteral("b"));
    QCOMPARE(Q(Scratch::Read(file)), QStringLiteral("a\r\nb\r\nc\r\n"));
    QVERIFY(w.ObjectivesSaved());
  }

  // A row of megabytes is shown by its start only, but kept whole: the selected row, a
  // save and the list's text are the row as the file holds it.
  void aLongRowIsShownCutAndKeptWhole() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    std::string longRow = "WAIT FOR (DATA:done) ";
    while (longRow.size() < 3 * 1024 * 1024) longRow += "0123456789\xc3\xa9";
    Scratch::Write(file, longRow + "\r\nshort\r\n");
    Window& w = Started();
    QCOMPARE(w.Objectives.Count(), 2);
    QVERIFY(w.Objectives.Text(0) == longRow);
    QVERIFY(w.Objectives.item(0)->text().size() < 10000);
    QVERIFY(w.Objectives.item(0)->text().startsWith(QStringLiteral("WAIT FOR (DATA:done) 0123456789")));
    QVERIFY(!w.Objectives.item(0)->text().contains(QChar::ReplacementCharacter));
    QCOMPARE(w.Objectives.item(1)->text(), QStringLiteral("short"));
    ClickRow(w.Objectives, 0);
    QVERIFY(w.Objective.Text() == longRow);
    w.SaveObjectives();
    QVERIFY(Scratch::Read(file) == longRow + "\r\nshort\r\n");
  }

  void savingEndsEveryRowWithCrLf() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    Window& w = Started();
    for (const char* row : {"one", " two ", ""}) {
      w.Objective.SetText(row);
      w.AddObj.click();
    }
    w.SaveObjectives();
    QCOMPARE(Q(Scratch::Read(file)), QStringLiteral("one\r\n two \r\n\r\n"));
    w.RemoveObj.click();
    w.Objective.SetText("one");
    w.RemoveObj.click();
    w.Objective.SetText("two");
    w.RemoveObj.click();
    w.SaveObjectives();
    QCOMPARE(Q(Scratch::Read(file)), QString());
  }

  void loadingReadsEveryKindOfLineBreak() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    Scratch::Write(file, "a\r\n b \r\rc\nlast");
    Window& w = Started();
    QCOMPARE(Rows(w.Objectives), QStringList({"a", " b ", "", "c", "last"}));
  }

  void autorunStartsTheListOnEveryLoad_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("running");
    QTest::newRow("first row") << "AUTORUN\r\nx\r\n" << true;
    QTest::newRow("lower case between spaces") << "  autorun \r\n" << true;
    QTest::newRow("a later row") << "x\r\nAUTORUN\r\n" << false;
    QTest::newRow("more on the row") << "AUTORUN now\r\n" << false;
    QTest::newRow("empty file") << "" << false;
  }
  // AUTORUN in the first row starts the list at every load: at start-up, on Enter in the
  // path box and from File > Open. A list that does not run says that it waits for Begin.
  void autorunStartsTheListOnEveryLoad() {
    QFETCH(QString, content);
    QFETCH(bool, running);
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    Scratch::Write(file, content.toStdString());
    Window& w = Started();
    w.ObjTimer.setInterval(60000);  // the list must not run to its end before it is looked at
    const QString waits = QStringLiteral("Objectives list waits for Begin (F5)");
    QCOMPARE(w.ObjTimer.isActive(), running);
    QCOMPARE(w.StatusText().contains(waits), !running && w.Objectives.Count() > 0);
    w.StopClick();
    QVERIFY(!w.ObjTimer.isActive());
    QCOMPARE(w.StatusText().contains(waits), w.Objectives.Count() > 0);
    QTest::keyClick(&w.ObjPath, Qt::Key_Return);
    QCOMPARE(w.ObjTimer.isActive(), running);
    w.StopClick();
    Scratch::Write(scratch->Host("D:\\l\\other.lst"), content.toStdString());
    w.OpenObjectivesList("D:\\l\\other.lst");
    QCOMPARE(w.ObjTimer.isActive(), running);
    QCOMPARE(w.StatusText().contains(waits), !running && w.Objectives.Count() > 0);
  }

  // A list that ran to its end, then another loaded: the end is no longer news, and the
  // new list waits for Begin.
  void aReloadedListForgetsHowTheLastRunEnded() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    Scratch::Write(file, "AUTORUN\r\nNote\r\n");
    Window& w = Started();
    QTRY_VERIFY(w.StatusText().contains(QStringLiteral("Objectives list finished")));
    QVERIFY(w.StatusText().contains(QStringLiteral("Objectives list waits for Begin (F5)")));
    Scratch::Write(file, "Note\r\n");
    QTest::keyClick(&w.ObjPath, Qt::Key_Return);
    QVERIFY(!w.StatusText().contains(QStringLiteral("finished")));
    QVERIFY(w.StatusText().contains(QStringLiteral("Objectives list waits for Begin (F5)")));
    Scratch::Write(file, "");
    QTest::keyClick(&w.ObjPath, Qt::Key_Return);
    QVERIFY(!w.StatusText().contains(QStringLiteral("Begin")));
  }

  void enterInThePathReloadsEvenWhileReadOnly() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    Scratch::Write(file, "one\r\n");
    Window& w = Started();
    QVERIFY(w.ObjPath.isReadOnly());
    Scratch::Write(file, "two\r\nthree\r\n");
    w.RunObj.click();
    QVERIFY(w.ObjTimer.isActive());
    QTest::keyClick(&w.ObjPath, Qt::Key_Return);
    QCOMPARE(Rows(w.Objectives), QStringList({"two", "three"}));
    QVERIFY(!w.ObjTimer.isActive());
  }

  void theObjectiveDisk() {
    Window& w = Started();
    w.Obj.click();
    QVERIFY(w.ObjDri.isEnabled() && !w.ObjPath.isReadOnly());
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("C:\\korvan\\Objectives.lst"));
    QCOMPARE(Q(Config("Use objective disks")), QStringLiteral("1"));

    w.ObjDri.SetValue("d");
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("D:\\Objectives.lst"));
    QCOMPARE(Q(Config("Objective Drive")), QStringLiteral("d: [d]"));
    // A path typed into the box: its folder is remembered.
    w.ObjPath.SetText("D:\\lists\\mine.lst");
    QCOMPARE(Q(w.OptiDir()), QStringLiteral("\\lists"));
    QCOMPARE(Q(Config("OptiDir")), QStringLiteral("\\lists"));
    w.ObjDri.SetValue("e");
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("E:\\lists\\Objectives.lst"));
    // The program folder's drive gives the default path and keeps OptiDir.
    w.ObjDri.SetValue("c");
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("C:\\korvan\\Objectives.lst"));
    QCOMPARE(Q(Config("OptiDir")), QStringLiteral("\\lists"));
    // A path without a backslash after the drive leaves OptiDir as it was.
    w.ObjPath.SetText("D:x");
    QCOMPARE(Q(w.OptiDir()), QStringLiteral("\\lists"));

    w.ObjDri.SetValue("e");
    w.Obj.click();
    QVERIFY(!w.ObjDri.isEnabled() && w.ObjPath.isReadOnly());
    QCOMPARE(Q(w.ObjDri.Value()), QStringLiteral("c: [drive_c]"));
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("C:\\korvan\\Objectives.lst"));
    QCOMPARE(Q(Config("Use objective disks")), QStringLiteral("0"));
  }

  void aTypedPathCountsWhenWholeAndNeverOverAFile() {
    const std::string existing = scratch->Host("D:\\other\\Objectives.lst");
    Scratch::Write(existing, "precious\r\n");
    Window& w = Started();
    w.Obj.click();
    w.Objective.SetText("mine");
    w.AddObj.click();
    // Character by character: nothing is saved and nothing is remembered until Enter.
    TypeInto(w.ObjPath, "D:\\new.lst");
    QCOMPARE(DriveRoot('D'), QStringList({"other"}));
    QCOMPARE(Q(Config("OptiDir")), QString());
    QTest::keyClick(&w.ObjPath, Qt::Key_Return);
    QCOMPARE(Q(Scratch::Read(scratch->Host("D:\\new.lst"))), QStringLiteral("mine\r\n"));
    QCOMPARE(DriveRoot('D'), QStringList({"new.lst", "other"}));
    // Enter loads the file the whole path names: the list just saved there.
    QCOMPARE(Rows(w.Objectives), QStringList({"mine"}));
    QVERIFY(w.ObjectivesSaved());
    // Leaving the box counts too; a file that was never loaded is not written over.
    w.AddObj.click();
    TypeInto(w.ObjPath, "D:\\other\\Objectives.lst");
    Leave(w.ObjPath);
    QCOMPARE(Q(Config("OptiDir")), QStringLiteral("\\other"));
    QCOMPARE(Q(Scratch::Read(existing)), QStringLiteral("precious\r\n"));
    QVERIFY(!w.ObjectivesSaved());
    QVERIFY(w.StatusText().contains(QStringLiteral("not saved to D:\\other\\Objectives.lst: another file is there")));
  }

  // An edit that cannot be saved where it belongs is kept in the program folder, else the
  // temp folder, else $XDG_STATE_HOME/korvan; the next start says where and offers to
  // open it, once. Folders that refuse a file need a user other than root: ctest runs
  // this test once more as the user nobody.
  void anEditIsKeptWhereItCanBe_data() {
    QTest::addColumn<QString>("readOnly");  // folders that take no file
    QTest::addColumn<QString>("keptIn");
    QTest::newRow("the program folder") << "" << "C:\\korvan\\Objectives.lst.unsaved";
    QTest::newRow("the temp folder") << "C:\\korvan" << "C:\\temp\\Objectives.lst.unsaved";
    QTest::newRow("the state folder") << "C:\\korvan C:\\temp" << "state\\korvan\\Objectives.lst.unsaved";
  }
  void anEditIsKeptWhereItCanBe() {
    QFETCH(QString, readOnly);
    QFETCH(QString, keptIn);
    if (!readOnly.isEmpty() && ::geteuid() == 0) QSKIP("root writes into every folder (objectives_panel_tests_other_user runs this)");
    const std::string state = scratch->Host("C:\\state");
    std::filesystem::create_directories(state);
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state));
    std::vector<std::string> locked;
    struct Restore {
      std::vector<std::string>& folders;
      QByteArray state;
      ~Restore() {
        for (const std::string& folder : folders) ::chmod(folder.c_str(), 0755);
        qputenv("XDG_STATE_HOME", state);
      }
    } restore{locked, stateBefore};
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "default\r\n");
    Scratch::Write(scratch->Host("D:\\other\\Objectives.lst"), "precious\r\n");
    Window& w = Started();
    w.Obj.click();
    w.Objective.SetText("mine");
    w.AddObj.click();
    TypeInto(w.ObjPath, "D:\\other\\Objectives.lst");
    Leave(w.ObjPath);
    QVERIFY(!w.ObjectivesSaved());
    for (const QString& folder : readOnly.split(' ', Qt::SkipEmptyParts)) {
      locked.push_back(scratch->Host(folder.toStdString()));
      QCOMPARE(::chmod(locked.back().c_str(), 0555), 0);
    }
    w.Unload();
    QCOMPARE(ends, 1);
    const std::string kept = keptIn.startsWith("state") ? state + "/korvan/Objectives.lst.unsaved"
                                                        : scratch->Host(keptIn.toStdString());
    QCOMPARE(Q(Scratch::Read(kept)), QStringLiteral("default\r\nmine\r\n"));
    QCOMPARE(Q(Scratch::Read(scratch->Host("D:\\other\\Objectives.lst"))), QStringLiteral("precious\r\n"));
    for (const std::string& folder : locked) ::chmod(folder.c_str(), 0755);
    locked.clear();
    const std::string keptPath = platform::ProgramPath(kept);
    QVERIFY(w.StatusText().contains(Q("Edited objectives list kept in " + keptPath)));

    // The next start says where the edit is and offers to open it.
    window.reset();
    Window& next = Started();
    QWidget* question = next.KeptListQuestion();
    QVERIFY(question && question->isVisible() && !question->isModal());
    auto* box = qobject_cast<QMessageBox*>(question);
    QVERIFY(box->text().contains(Q(keptPath)));
    QVERIFY(next.StatusText().contains(Q("An edited objectives list was kept in " + keptPath)));
    QAbstractButton* open = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == QStringLiteral("Open")) open = button;
    }
    QVERIFY(open);
    open->click();
    QTRY_COMPARE(Q(next.ObjPath.Text()), Q(keptPath));
    QCOMPARE(Rows(next.Objectives), QStringList({"default", "mine"}));
    QVERIFY(!next.KeptListQuestion());
    // Asked once: the start after that says nothing of it.
    window.reset();
    QVERIFY(!Started().KeptListQuestion());
  }

  // Each way an edit used to be lost, and where the edit goes now.
  void editsAreKept_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("keptIn");     // where the edited list ends up
    QTest::addColumn<QString>("untouched");  // a file that keeps its content
    QTest::addColumn<bool>("logged");        // Objectives.log names where it went
    QTest::newRow("typed over another file, then closed")
        << "type other, leave, close" << "C:\\korvan\\Objectives.lst.unsaved2" << "D:\\other\\Objectives.lst" << true;
    QTest::newRow("typed over another file, then Enter")
        << "type other, enter" << "C:\\korvan\\Objectives.lst.unsaved2" << "D:\\other\\Objectives.lst" << true;
    QTest::newRow("typed into a missing folder, then closed")
        << "type missing, leave, close" << "C:\\korvan\\Objectives.lst.unsaved2" << "C:\\korvan\\Objectives.lst" << true;
    QTest::newRow("a drive chosen")
        << "drive d, close" << "C:\\korvan\\Objectives.lst" << "D:\\other\\Objectives.lst" << false;
    QTest::newRow("a save that cannot write")
        << "type folder, leave, save, close" << "C:\\korvan\\folder.unsaved" << "D:\\other\\Objectives.lst" << true;
  }
  void editsAreKept() {
    QFETCH(QString, action);
    QFETCH(QString, keptIn);
    QFETCH(QString, untouched);
    QFETCH(bool, logged);
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "default\r\n");
    Scratch::Write(scratch->Host("D:\\other\\Objectives.lst"), "precious\r\n");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst.unsaved"), "older\r\n");
    std::filesystem::create_directories(scratch->Host("D:\\folder"));
    const std::string before = Scratch::Read(scratch->Host(untouched.toStdString()));
    Window& w = Started();
    w.Obj.click();
    w.Objective.SetText("mine");
    w.AddObj.click();
    if (action.startsWith("type other")) TypeInto(w.ObjPath, "D:\\other\\Objectives.lst");
    if (action.startsWith("type missing")) TypeInto(w.ObjPath, "D:\\missing\\Objectives.lst");
    if (action.startsWith("type folder")) TypeInto(w.ObjPath, "D:\\folder");
    if (action.contains("leave")) Leave(w.ObjPath);
    if (action.contains("enter")) QTest::keyClick(&w.ObjPath, Qt::Key_Return);
    if (action.contains("drive d")) w.ObjDri.SetValue("d");
    if (action.contains("save")) {
      QVERIFY(!w.SaveObjectivesClick());
      QVERIFY(!w.ObjectivesSaved());  // a failed save leaves the list unsaved
      QVERIFY(w.StatusText().contains(QStringLiteral("not saved to D:\\folder: a folder is there")));
    }
    if (action.contains("close")) w.Unload();  // the shutdown itself: a close would ask first
    QCOMPARE(Q(Scratch::Read(scratch->Host(keptIn.toStdString()))), QStringLiteral("default\r\nmine\r\n"));
    QCOMPARE(Q(Scratch::Read(scratch->Host(untouched.toStdString()))), Q(before));
    const std::string log = Scratch::Read(scratch->Host("C:\\korvan\\Objectives.log"));
    QCOMPARE(log.find("kept in [" + keptIn.toStdString() + "]") != std::string::npos, logged);
    if (logged) QVERIFY(w.StatusText().contains(QStringLiteral("Edited objectives list kept in ") + keptIn));
    QVERIFY(!Scratch::Exists(scratch->Host("D:\\Objectives.lst")));
  }

  // Unticking "Use objective disk:" moves the path box to the default list and loads
  // nothing: the list on screen, its selection and a run stay as they were. A save then
  // never writes the disk's list over the default one.
  void untickingTheObjectiveDiskLoadsNothing() {
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "default\r\n");
    Scratch::Write(scratch->Host("D:\\Objectives.lst"), "disk one\r\ndisk two\r\n");
    Configure("Use objective disks=1\r\nObjective Drive=d: [d]\r\n");
    Window& w = Started();
    QCOMPARE(Rows(w.Objectives), QStringList({"disk one", "disk two"}));
    w.ObjTimer.setInterval(60000);
    w.Objectives.Select(1);
    w.RunObj.click();
    w.Obj.click();
    QVERIFY(!w.Obj.Value());
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("C:\\korvan\\Objectives.lst"));
    QCOMPARE(Rows(w.Objectives), QStringList({"disk one", "disk two"}));
    QCOMPARE(w.Objectives.Selected(), 1);
    QVERIFY(w.ObjTimer.isActive());
    w.StopClick();
    w.Objective.SetText("edited");
    w.AddObj.click();
    QVERIFY(!w.SaveObjectivesClick());
    QCOMPARE(Q(Scratch::Read(scratch->Host("C:\\korvan\\Objectives.lst"))), QStringLiteral("default\r\n"));
    QVERIFY(w.StatusText().contains(QStringLiteral("another file is there")));
  }

  // The window's references read VELT's databank: an empty DATA name gives the serial
  // entries 1, 2, ..., and a WAIT FOR on it ends once they are there.
  void anEmptyDataNameReadsTheNumberedEntries() {
    Scratch::Write(scratch->Host("C:\\FileLoc"), "VELT Data variables=C:\\velt\\Data\r\n");
    Scratch::Write(scratch->Host("C:\\velt\\Data"), "other=x\r\n");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "AUTORUN\r\nWAIT FOR (DATA:)\r\nLOAD SCRIPT C:\\done.xeb\r\n");
    Window& w = Started();
    QCOMPARE(Q(runner::ReplaceAll(scratch->env, "(DATA:)", w.DataVariablesPath())), QString());
    QTRY_VERIFY(w.StatusText().contains(QStringLiteral("WAIT FOR (DATA:)")));
    Scratch::Write(scratch->Host("C:\\velt\\Data"), "1=one\r\n2=two\r\n");
    QCOMPARE(Q(runner::ReplaceAll(scratch->env, "[(DATA:)]", w.DataVariablesPath())), QStringLiteral("[one, two, ,]"));
    QCOMPARE(Q(runner::ReplaceVariables(scratch->env, "(data:)", w.DataVariablesPath())), QStringLiteral("one, two, ,"));
    QTRY_COMPARE(Rows(w.Running), QStringList({"C:\\done.xeb"}));
  }

  // A save is whole: on a disk that is full, the old list stays as it was, nothing is
  // left beside it, and the status line says why. Needs root for a small disk of its own.
  void aSaveOnAFullDiskLeavesTheOldList() {
    const std::string disk = scratch->Host("D:\\full");
    std::filesystem::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) QSKIP("no small disk can be mounted here (needs root)");
    struct Unmount {
      std::string at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string list = disk + "/Objectives.lst";
    Scratch::Write(list, "old\r\n");
    {
      std::FILE* filler = std::fopen((disk + "/filler").c_str(), "wb");
      QVERIFY(filler);
      const std::string block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
      }
      std::fclose(filler);
    }
    Window& w = Started();
    w.OpenObjectivesList("D:\\full\\Objectives.lst");
    QCOMPARE(Rows(w.Objectives), QStringList({"old"}));
    w.Objective.SetText(std::string(3000, 'n'));
    w.AddObj.click();
    QVERIFY(!w.SaveObjectivesClick());
    QVERIFY(!w.ObjectivesSaved());
    QCOMPARE(Q(Scratch::Read(list)), QStringLiteral("old\r\n"));
    QVERIFY2(w.StatusText().contains(QStringLiteral("not saved to D:\\full\\Objectives.lst: cannot write it: no space left on device")),
             qPrintable(w.StatusText()));
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(disk)) names << Q(entry.path().filename().string());
    names.sort();
    QCOMPARE(names, QStringList({"Objectives.lst", "filler"}));
    // With room again the same save goes through.
    std::filesystem::remove(disk + "/filler");
    QVERIFY(w.SaveObjectivesClick());
    QCOMPARE(Q(Scratch::Read(list)), Q("old\r\n" + std::string(3000, 'n') + "\r\n"));
  }

  // A list saved through a link replaces the file the link names, keeping its mode.
  void aSaveReplacesTheFileALinkNames() {
    const std::string real = scratch->Host("D:\\real.lst");
    Scratch::Write(real, "a\r\n");
    QCOMPARE(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink(real, scratch->Host("D:\\Objectives.lst"));
    Window& w = Started();
    w.OpenObjectivesList("D:\\Objectives.lst");
    w.Objective.SetText("b");
    w.AddObj.click();
    QVERIFY(w.SaveObjectivesClick());
    QVERIFY(std::filesystem::is_symlink(scratch->Host("D:\\Objectives.lst")));
    QCOMPARE(Q(Scratch::Read(real)), QStringLiteral("a\r\nb\r\n"));
    struct stat info {};
    QCOMPARE(::stat(real.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0640u);
  }

  // What is not an ordinary file, or is larger than 16 MB, is refused at once: start-up
  // goes on, and the status line and Objectives.log say why.
  void aListThatIsNoOrdinaryFileIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("a FIFO") << "fifo" << "is not an ordinary file";
    QTest::newRow("a link to /dev/zero") << "zero" << "is not an ordinary file";
    QTest::newRow("larger than 16 MB") << "large" << "is larger than 16 MB";
    // Written to but not read (mode 200), it must not be saved over either. Root reads any
    // file: ctest runs this row once more under another user id.
    QTest::newRow("that its user cannot read") << "unreadable" << "cannot be read";
  }
  void aListThatIsNoOrdinaryFileIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const std::string list = scratch->Host("C:\\korvan\\Objectives.lst");
    if (kind == "fifo") QCOMPARE(::mkfifo(list.c_str(), 0666), 0);
    if (kind == "zero") std::filesystem::create_symlink("/dev/zero", list);
    if (kind == "large") {
      Scratch::Write(list, "");
      std::filesystem::resize_file(list, 16 * 1024 * 1024 + 1);
    }
    if (kind == "unreadable") {
      if (::geteuid() == 0) QSKIP("root reads every file (objectives_panel_tests_other_user runs this row)");
      Scratch::Write(list, "theirs\r\n");
      QCOMPARE(::chmod(list.c_str(), 0200), 0);
    }
    Window& w = Started();
    QCOMPARE(w.Objectives.Count(), 0);
    QVERIFY(w.StatusText().contains(QStringLiteral("Objectives list C:\\korvan\\Objectives.lst not loaded: it ") + why));
    const std::string log = Scratch::Read(scratch->Host("C:\\korvan\\Objectives.log"));
    QVERIFY(log.find("Objectives list [C:\\korvan\\Objectives.lst] not loaded: it " + why.toStdString()) != std::string::npos);
    // Nothing may replace it: an edit is kept elsewhere at close.
    w.Objective.SetText("x");
    w.AddObj.click();
    w.Unload();
    QCOMPARE(ends, 1);
    if (kind == "large") QCOMPARE(std::filesystem::file_size(list), std::uintmax_t(16 * 1024 * 1024 + 1));
    if (kind == "unreadable") {
      QCOMPARE(::chmod(list.c_str(), 0600), 0);
      QCOMPARE(Scratch::Read(list), std::string("theirs\r\n"));
    }
  }

  void aMissingListIsSaidSo() {
    Window& w = Started();
    QCOMPARE(w.StatusText(), QStringLiteral("VELT: not installed   |   No objectives list at C:\\korvan\\Objectives.lst"));
  }

  void openingAListFromTheMenu() {
    Scratch::Write(scratch->Host("D:\\lists\\mine.lst"), "one\r\ntwo\r\n");
    Window& w = Started();
    w.OpenObjectivesList("D:\\lists\\mine.lst");
    QVERIFY(w.Obj.Value());
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("D:\\lists\\mine.lst"));
    QCOMPARE(Rows(w.Objectives), QStringList({"one", "two"}));
    QCOMPARE(Q(Config("OptiDir")), QStringLiteral("\\lists"));
  }

  void moveDownOnTheLastRowStillMarksTheListForSaving() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    Scratch::Write(file, "A\nB");
    Window& w = Started();
    w.Objectives.Select(1);
    w.MoveDownObj.click();
    w.Unload();
    QCOMPARE(Q(Scratch::Read(file)), QStringLiteral("A\r\nB\r\n"));
  }

  // An edit that the shutdown could not save where it belongs: the close asks first,
  // unless it comes from a signal, when nobody may be there to answer.
  void anEditThatCannotBeSavedAsksBeforeClosing_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancel") << "Cancel";
    QTest::newRow("discard") << "Discard";
    QTest::newRow("save as") << "Save As\u2026";
    QTest::newRow("closed on a signal") << "";
  }
  void anEditThatCannotBeSavedAsksBeforeClosing() {
    QFETCH(QString, answer);
    const std::string other = scratch->Host("D:\\other\\Objectives.lst");
    Scratch::Write(other, "precious\r\n");
    Window& w = Started();
    w.SetListChooser([](bool forSaving) { return forSaving ? std::string("D:\\other\\mine.lst") : std::string(); });
    w.Obj.click();
    w.Objective.SetText("mine");
    w.AddObj.click();
    TypeInto(w.ObjPath, "D:\\other\\Objectives.lst");
    Leave(w.ObjPath);
    QVERIFY(!w.ObjectivesSaved());
    QVERIFY(w.StatusText().contains(QStringLiteral("File > Save objectives list as (Ctrl+Shift+S) saves it elsewhere")));
    QCOMPARE(w.windowTitle(), QStringLiteral("XEB Script Korvan v110"));
    QCOMPARE(w.ListState.text(), QStringLiteral("Objectives.lst*"));
    QString asked;
    if (answer.isEmpty()) {
      platform::RequestStop();
    } else {
      AnswerQuestion(answer, &asked);
    }
    w.close();
    QCOMPARE(asked, answer.isEmpty() ? QString() : QStringLiteral("Save changes to D:\\other\\Objectives.lst before closing?"));
    QCOMPARE(ends, answer == "Cancel" ? 0 : 1);
    QCOMPARE(Q(Scratch::Read(other)), QStringLiteral("precious\r\n"));
    const std::string log = Scratch::Read(scratch->Host("C:\\korvan\\Objectives.log"));
    if (answer == "Cancel") {
      QVERIFY(w.isVisible() && !w.ObjectivesSaved());
    } else if (answer == "Discard") {
      QVERIFY(log.find("Edited objectives list for [D:\\other\\Objectives.lst] discarded at close") != std::string::npos);
      QVERIFY(!Scratch::Exists(other + ".unsaved"));
    } else if (answer.isEmpty()) {
      QCOMPARE(Q(Scratch::Read(scratch->Host("C:\\korvan\\Objectives.lst.unsaved"))), QStringLiteral("mine\r\n"));
    } else {
      QCOMPARE(Q(Scratch::Read(scratch->Host("D:\\other\\mine.lst"))), QStringLiteral("mine\r\n"));
      QVERIFY(!Scratch::Exists(other + ".unsaved"));
    }
  }

  // Save As writes where the user chose, replacing a file there, and the list goes on
  // from there: the path box, the status line's file name and the next save follow it.
  void saveAsMakesTheChosenFileTheLists() {
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "a\r\n");
    Scratch::Write(scratch->Host("D:\\lists\\old.lst"), "replaced\r\n");
    Window& w = Started();
    std::string chosen = "D:\\lists\\old.lst";
    w.SetListChooser([&chosen](bool forSaving) { return forSaving ? chosen : std::string(); });
    w.Objective.SetText("b");
    w.AddObj.click();
    QTest::keySequence(&w, QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QCOMPARE(Q(Scratch::Read(scratch->Host("D:\\lists\\old.lst"))), QStringLiteral("a\r\nb\r\n"));
    QCOMPARE(Q(Scratch::Read(scratch->Host("C:\\korvan\\Objectives.lst"))), QStringLiteral("a\r\n"));
    QVERIFY(w.ObjectivesSaved() && w.Obj.Value());
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("D:\\lists\\old.lst"));
    QCOMPARE(w.windowTitle(), QStringLiteral("XEB Script Korvan v110"));
    QCOMPARE(w.ListState.text(), QStringLiteral("old.lst"));
    QCOMPARE(w.ListState.toolTip(), QStringLiteral("D:\\lists\\old.lst"));
    w.Objective.SetText("c");
    w.AddObj.click();
    QVERIFY(w.SaveObjectivesClick());
    QCOMPARE(Q(Scratch::Read(scratch->Host("D:\\lists\\old.lst"))), QStringLiteral("a\r\nb\r\nc\r\n"));
    // A place that takes no file: said so, and the list stays unsaved.
    std::filesystem::create_directories(scratch->Host("D:\\folder"));
    chosen = "D:\\folder";
    w.Objective.SetText("d");
    w.AddObj.click();
    QVERIFY(!w.SaveObjectivesAs(chosen));
    QVERIFY(w.StatusText().contains(QStringLiteral("Objectives list not saved to D:\\folder: a folder is there")));
    QVERIFY(!w.ObjectivesSaved());
  }

  // After Save As the status line says which list the next start loads, and the next
  // start does load that one.
  void saveAsSaysWhichListTheNextStartLoads_data() {
    QTest::addColumn<QString>("savedTo");
    QTest::addColumn<QString>("next");
    QTest::newRow("on the program folder's drive") << "C:\\work3\\Objectives.lst" << "C:\\korvan\\Objectives.lst";
    QTest::newRow("another name on another drive") << "D:\\lists\\mine.lst" << "D:\\lists\\Objectives.lst";
    QTest::newRow("the disk's own name") << "D:\\lists\\Objectives.lst" << "D:\\lists\\Objectives.lst";
  }
  void saveAsSaysWhichListTheNextStartLoads() {
    QFETCH(QString, savedTo);
    QFETCH(QString, next);
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "old\r\n");
    std::filesystem::create_directories(scratch->Host("C:\\work3"));
    std::filesystem::create_directories(scratch->Host("D:\\lists"));
    Window& w = Started();
    w.SetListChooser([savedTo](bool) { return savedTo.toStdString(); });
    w.Objective.SetText("new");
    w.AddObj.click();
    QTest::keySequence(&w, QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QVERIFY(w.StatusText().contains("Objectives list saved to " + savedTo + "; the next start loads " +
                                    (next == savedTo ? QStringLiteral("it") : next)));
    QCOMPARE(Q(w.NextStartListPath()), next);
    w.Unload();
    window.reset();
    Window& again = Started();
    QCOMPARE(Q(again.ObjPath.Text()), next);
  }

  // File > Open names the drives by their letters and takes a typed program path.
  void openShowsDrivesByLetterAndTakesAProgramPath_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("as the program writes it") << "C:\\work2\\wait.lst";
    QTest::newRow("slashes and another case") << " c:/WORK2/Wait.LST ";
    QTest::newRow("dots and doubled separators") << "C:\\work2\\.\\x\\..\\\\wait.lst";
  }
  void openShowsDrivesByLetterAndTakesAProgramPath() {
    QFETCH(QString, typed);
    Scratch::Write(scratch->Host("C:\\work2\\wait.lst"), "one\r\n");
    Window& w = Started();
    QStringList sidebar;
    QStringList folders;
    WhenModalShows<QFileDialog>([&](QFileDialog* shown) {
      auto* dialog = dynamic_cast<shell::ListFileDialog*>(shown);
      auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
      for (int row = 0; places && row < places->model()->rowCount(); ++row) sidebar << dialog->SidebarName(row);
      folders << dialog->ShownFolder();
      dialog->setDirectory(Q(scratch->Host("C:\\work2")));
      folders << dialog->ShownFolder();
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
      QMetaObject::invokeMethod(dialog, "accept");
    });
    w.OpenAction->trigger();
    QCOMPARE(sidebar, QStringList({"C:\\", "D:\\", "E:\\", "Z:\\"}));
    QCOMPARE(folders, QStringList({"C:\\korvan", "C:\\work2"}));
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("C:\\work2\\wait.lst"));
    QCOMPARE(Rows(w.Objectives), QStringList({"one"}));
  }

  // The status line says how a list ended; Stop can be chosen only while one runs; an
  // added objective comes into view.
  void whatAPersonSeesOfARun() {
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "LOAD SCRIPT C:\\a.xeb\r\nLOAD SCRIPT C:\\b.xeb\r\n");
    Window& w = Started();
    QVERIFY(!w.StopAction->isEnabled());
    w.RunObj.click();
    QVERIFY(w.StopAction->isEnabled());
    QTRY_VERIFY(!w.ObjTimer.isActive());
    QVERIFY(w.StatusText().contains(QStringLiteral("Objectives list finished")));
    QVERIFY(!w.StopAction->isEnabled());
    QCOMPARE(w.Running.Count(), 2);
    for (int row = 0; row < 40; ++row) {
      w.Objective.SetText("row " + std::to_string(row));
      w.AddObj.click();
    }
    const QRect last = w.Objectives.visualItemRect(w.Objectives.item(w.Objectives.Count() - 1));
    QVERIFY(w.Objectives.viewport()->rect().contains(last));
  }

  // After every tick the status line, the selected row and the Objective box all name
  // the objective that ran, a wait's row included, never the one after it.
  void theObjectiveShownIsTheOneThatRuns() {
    Scratch::Write(scratch->Host("C:\\FileLoc"), "VELT Data variables=C:\\velt\\Data\r\n");
    Scratch::Write(scratch->Host("C:\\velt\\Data"), "other=1\r\n");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "first\r\nsecond\r\nWAIT FOR (DATA:done)\r\nfourth\r\nlast\r\n");
    Window& w = Started();
    QStringList shown;
    QStringList mismatches;
    connect(&w.ObjTimer, &QTimer::timeout, this, [&] {
      if (!w.ObjTimer.isActive()) return;  // the last row has run; the list's end is told
      const int row = w.Objectives.Selected();
      const QString objective = QStringLiteral("Objective %1: %2").arg(row + 1).arg(Q(w.Objectives.Text(row)));
      if (!w.StatusText().contains(objective) || w.Objective.Text() != w.Objectives.Text(row)) {
        mismatches << w.StatusText() + QStringLiteral(" / selected: ") + objective;
      }
      if (!shown.contains(objective)) shown << objective;
      if (w.Objectives.Text(row).rfind("WAIT FOR", 0) == 0) Data::SetEntry(scratch->env, w.DataVariablesPath(), "done", "yes");
    });
    w.RunObj.click();
    QTRY_VERIFY(!w.ObjTimer.isActive());
    QCOMPARE(mismatches, QStringList());
    QCOMPARE(shown, QStringList({"Objective 1: first", "Objective 2: second", "Objective 3: WAIT FOR (DATA:done)",
                                 "Objective 4: fourth"}));
    QCOMPARE(w.Objectives.Selected(), 4);
    QVERIFY(w.StatusText().contains(QStringLiteral("Objectives list finished")));
  }

  // A list reloaded between two ticks stops the run; Begin then starts at the selected
  // row, even the one the stopped run had just carried out.
  void aReloadedListBeginsAtItsSelectedRow() {
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "LOAD SCRIPT C:\\a\r\nLOAD SCRIPT C:\\b\r\nLOAD SCRIPT C:\\c\r\n");
    Window& w = Started();
    bool reloaded = false;
    connect(&w.ObjTimer, &QTimer::timeout, this, [&] {
      if (reloaded) return;
      reloaded = true;
      w.LoadObjectives();
    });
    w.RunObj.click();
    QTRY_VERIFY(reloaded);
    QVERIFY(!w.ObjTimer.isActive());
    w.Objectives.Select(0);
    w.RunObj.click();
    QTRY_VERIFY(!w.ObjTimer.isActive());
    QCOMPARE(Rows(w.Running), QStringList({"C:\\a", "C:\\a", "C:\\b", "C:\\c"}));
  }

  void stopEndsTheListInTheMiddleOfAWait() {
    Scratch::Write(scratch->Host("C:\\FileLoc"), "VELT Data variables=C:\\velt\\Data\r\n");
    Scratch::Write(scratch->Host("C:\\velt\\Data"), "other=1\r\n");
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"),
              "first\r\nWAIT FOR (DATA:done)\r\nLOAD SCRIPT C:\\after.xeb\r\nx1\r\nx2\r\nx3\r\nx4\r\nx5\r\nx6\r\nx7\r\nx8\r\n");
    Window& w = Started();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The checks run inside the wait, from the events it handles; whatever they find, Esc
    // ends the wait, so that a failure cannot hold the test.
    bool checked = false, locked = false, kept = false, scrolled = false, disabled = false;
    QElapsedTimer clock;
    clock.start();
    QTimer inside;
    connect(&inside, &QTimer::timeout, this, [&] {
      const bool waiting = w.StatusText().contains(QStringLiteral("Objective 2: WAIT FOR (DATA:done), now \"\" for"));
      if (checked || (!waiting && clock.elapsed() < 5000)) return;
      checked = true;
      locked = w.Objectives.isEnabled() && w.Objectives.Locked();
      ClickRow(w.Objectives, 0);
      QTest::keyClick(&w.Objectives, Qt::Key_Delete);
      kept = w.Objectives.Selected() == 1 && w.Objectives.Count() == 11;
      disabled = !w.AddObj.isEnabled() && !w.RunObj.isEnabled();
      w.Objectives.verticalScrollBar()->setValue(w.Objectives.verticalScrollBar()->maximum());
      scrolled = w.Objectives.verticalScrollBar()->value() > 0;
      QTest::keyClick(&w, Qt::Key_Escape);
      if (w.ObjTimer.isActive()) w.StopClick();  // the key did not reach the window
    });
    inside.start(20);
    w.RunObj.click();
    QTRY_VERIFY(checked && !w.ObjTimer.isActive());
    QVERIFY(locked && kept && disabled && scrolled);
    QCOMPARE(w.Objectives.Selected(), 1);  // the row where it stopped
    QVERIFY(!w.Objectives.Locked() && w.AddObj.isEnabled() && w.RunObj.isEnabled());
    QCOMPARE(w.Running.Count(), 0);  // the rows after it did not run
    QCOMPARE(w.Objectives.Count(), 11);
    QVERIFY(w.StatusText().contains(QStringLiteral("Objectives stopped at row 2")));
    QVERIFY(!w.StatusText().contains(QStringLiteral("WAIT FOR")));
  }

  void stopBetweenTicks() {
    Scratch::Write(scratch->Host("C:\\korvan\\Objectives.lst"), "a\r\nb\r\n");
    Window& w = Started();
    w.Objectives.Select(1);
    w.RunObj.click();
    w.StopAction->trigger();
    QVERIFY(!w.ObjTimer.isActive());
    QCOMPARE(w.Objectives.Selected(), 1);
    QVERIFY(w.StatusText().contains(QStringLiteral("Objectives stopped at row 2")));
  }

};

QTEST_MAIN(ObjectivesPanelTest)
#include "objectives_panel_test.moc"
