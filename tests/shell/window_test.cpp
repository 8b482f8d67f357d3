// window_test.cpp - the window offscreen: start-up, settings, both panels, shutdown.
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "databank/data.h"
#include "platform/paths.h"
#include "scratch.h"
#include "shell/window.h"
#include "status/status.h"

using shell::Window;
using shelltest::Exists;
using shelltest::ReadFile;
using shelltest::Scratch;
using shelltest::WriteFile;


namespace {

QStringList Rows(const shell::ListBox& list) {
  QStringList rows;
  for (int row = 0; row < list.Count(); ++row) rows << QString::fromStdString(list.Text(row));
  return rows;
}

QStringList Names(const shell::FileList& files) {
  QStringList names;
  for (int row = 0; row < files.Count(); ++row) names << QString::fromStdString(files.FileName(row));
  return names;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// As the user's: a press and release, then the double-click.
void DoubleClickRow(QListWidget& list, int row) {
  const QPoint where = list.visualItemRect(list.item(row)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, where);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, where);
}

void ClickRow(QListWidget& list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPoint where = list.visualItemRect(list.item(row)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, where);
}

void Drop(QAbstractScrollArea& list, QMimeData* data) {
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &drop);
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Scratch> scratch;
  std::unique_ptr<Window> window;
  int ends = 0;

  Window& Make() {
    window = std::make_unique<Window>();
    window->SetEndProgram([this] { ++ends; });
    return *window;
  }
  Window& Started() {
    Make().Load();
    return *window;
  }
  std::string Config(std::string_view key) { return shelltest::DatabankValue(scratch->Host("C:\\korvan\\Korvan.cfg"), key); }
  void Configure(const std::string& lines) { WriteFile(scratch->Host("C:\\korvan\\Korvan.cfg"), lines); }

 private slots:
  void init() {
    scratch = std::make_unique<Scratch>();
    ends = 0;
  }
  void cleanup() {
    window.reset();
    scratch.reset();
  }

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
    QCOMPARE(w.width(), 657);  // 9855 twips at 96 dpi (the offscreen screen's)
    QCOMPARE(w.height(), 305);
    QVERIFY(!w.isVisible());
    // Twips at 15 a pixel, relative to the enclosing frame.
    QCOMPARE(w.ObjFrame.geometry(), QRect(0, 176, 657, 129));
    QCOMPARE(w.Running.geometry(), QRect(8, 16, 233, 108));
    QCOMPARE(w.RemoveObj.geometry(), QRect(576, 96, 73, 25));
    QCOMPARE(w.xFile.parentWidget(), &w.ScriptFileFrame);
    // Each frame's caption fits in the band above its first row of controls.
    for (const QWidget* frame : {&w.SelectFrame, &w.ScriptFileFrame, &w.ObjFrame}) {
      QVERIFY(QFontMetrics(frame->font()).height() <= 16);
    }
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
  }

  void firstStartStoresWhatTheControlsEndWith() {
    Window& w = Started();
    QCOMPARE(Q(w.ConfigPath()), QStringLiteral("C:\\korvan\\Korvan.cfg"));
    QCOMPARE(Q(shelltest::DatabankValue(scratch->Host("C:\\FileLoc"), "Korvan settings")), QStringLiteral("C:\\korvan\\Korvan.cfg"));
    QVERIFY(w.InputQueuePath().empty() && w.DataVariablesPath().empty());
    QCOMPARE(w.windowTitle(), QStringLiteral("XEB Script Korvan v110"));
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
    QVERIFY(STATUS::IsRunning("Korvan"));
    QCOMPARE(Q(STATUS::RetrieveInformation("Korvan", "ID")), QStringLiteral("XEB Script Korvan v110"));
    QCOMPARE(Q(STATUS::RetrieveInformation("Korvan", "Author")), QString::fromUtf8(shell::kAuthorCredit));
    QVERIFY(w.ObjectivesSaved());
    QVERIFY(w.Objectives.Count() == 0 && !w.ObjTimer.isActive());
  }

  void theFileLocRegistryNamesTheSettingsAndVeltsFiles() {
    std::filesystem::create_directories(scratch->Host("D:\\conf"));
    WriteFile(scratch->Host("C:\\FileLoc"),
              "Korvan settings=D:\\conf\\k.cfg\r\nVELT PO Input=C:\\velt\\PO_Input.txt\r\nVELT Data variables=C:\\velt\\Data\r\n");
    Window& w = Started();
    QCOMPARE(Q(w.ConfigPath()), QStringLiteral("D:\\conf\\k.cfg"));
    QCOMPARE(Q(w.InputQueuePath()), QStringLiteral("C:\\velt\\PO_Input.txt"));
    QCOMPARE(Q(w.DataVariablesPath()), QStringLiteral("C:\\velt\\Data"));
    QCOMPARE(Q(shelltest::DatabankValue(scratch->Host("D:\\conf\\k.cfg"), "Use objectives")), QStringLiteral("0"));
    QVERIFY(!Exists(scratch->Host("C:\\korvan\\Korvan.cfg")));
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
    WriteFile(scratch->Host("D:\\scripts\\sub\\s.xeb"), "*x\r\n");
    WriteFile(scratch->Host("C:\\work\\sub\\w.xeb"), "*x\r\n");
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
    const std::string log = ReadFile(scratch->Host("C:\\korvan\\Database_IO.log"));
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
    WriteFile(scratch->Host("D:\\obj\\Objectives.lst"), "first\r\nsecond\r\n");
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

  // Start-up waits for VELT with the events flowing; a minimized window shows only after.
  void aMinimizedWindowStaysHiddenWhileStartUpWaitsForVelt() {
    const std::string status = scratch->Host("C:\\temp\\STATUS");
    Configure("Window state=1\r\n");
    WriteFile(scratch->Host("C:\\FileLoc"), "STATUS=C:\\temp\\STATUS\r\n");
    WriteFile(status, "VELT path=C:\\velt\\VELT.EXE\r\nVELT running=No\r\n");
    bool hiddenWhileWaiting = false;
    bool timerRan = false;
    QTimer::singleShot(300, [&] {
      timerRan = true;
      hiddenWhileWaiting = !window->isVisible();
      WriteFile(status, "VELT path=C:\\velt\\VELT.EXE\r\nVELT running=Yes\r\n");
    });
    Window& w = Started();
    QVERIFY(timerRan);
    QVERIFY(hiddenWhileWaiting);
    QVERIFY(w.isVisible() && w.isMinimized());
    QVERIFY(ReadFile(scratch->Host("C:\\korvan\\STATUS.log")).find(" App now running!") != std::string::npos);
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
  }

  void aDriveAddedLaterCanBeChosen() {
    Window& w = Make();
    std::filesystem::create_directories(scratch->Root() + "/f");
    std::filesystem::create_directory_symlink(scratch->Root() + "/f", scratch->Root() + "/prefix/dosdevices/f:");
    QVERIFY(w.Drive.SetValue("F:"));
    QCOMPARE(Q(w.Dir.Path()), QStringLiteral("F:\\"));
  }

  void choosingADriveMovesTheBrowserToItsRoot() {
    WriteFile(scratch->Host("D:\\root.xeb"), "");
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
      WriteFile(scratch->Host(name), "");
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
    WriteFile(scratch->Host("D:\\scripts\\notes.txt"), "");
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
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), "A\r\nB\r\nC\r\nD\r\n");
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
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), "go\r\n GO \r\nGo\r\ngo on\r\nx\r\n\r\n  \r\n");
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
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), "one\r\ntwo\r\n");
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
    WriteFile(file, "a\nb");
    Window& w = Started();
    w.Objective.SetText("c");
    w.AddObj.click();
    DoubleClickRow(w.Objectives, 1);
    QCOMPARE(w.Objectives.Selected(), 1);
    QCOMPARE(Q(w.Objective.Text()), QStringLiteral("b"));
    QCOMPARE(Q(ReadFile(file)), QStringLiteral("a\r\nb\r\nc\r\n"));
    QVERIFY(w.ObjectivesSaved());
  }

  void savingEndsEveryRowWithCrLf() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    Window& w = Started();
    for (const char* row : {"one", " two ", ""}) {
      w.Objective.SetText(row);
      w.AddObj.click();
    }
    w.SaveObjectives();
    QCOMPARE(Q(ReadFile(file)), QStringLiteral("one\r\n two \r\n\r\n"));
    w.RemoveObj.click();
    w.Objective.SetText("one");
    w.RemoveObj.click();
    w.Objective.SetText("two");
    w.RemoveObj.click();
    w.SaveObjectives();
    QCOMPARE(Q(ReadFile(file)), QString());
  }

  void loadingReadsEveryKindOfLineBreak() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    WriteFile(file, "a\r\n b \r\rc\nlast");
    Window& w = Started();
    QCOMPARE(Rows(w.Objectives), QStringList({"a", " b ", "", "c", "last"}));
  }

  void autorunStartsTheRunnerOnlyFromTheFirstRow_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("running");
    QTest::newRow("first row") << "AUTORUN\r\nx\r\n" << true;
    QTest::newRow("lower case between spaces") << "  autorun \r\n" << true;
    QTest::newRow("a later row") << "x\r\nAUTORUN\r\n" << false;
    QTest::newRow("more on the row") << "AUTORUN now\r\n" << false;
    QTest::newRow("empty file") << "" << false;
  }
  void autorunStartsTheRunnerOnlyFromTheFirstRow() {
    QFETCH(QString, content);
    QFETCH(bool, running);
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), content.toStdString());
    Window& w = Started();
    QCOMPARE(w.ObjTimer.isActive(), running);
    w.LoadObjectives();  // loading stops a running list, then AUTORUN starts it again
    QCOMPARE(w.ObjTimer.isActive(), running);
    w.ObjTimer.stop();
  }

  void enterInThePathReloadsEvenWhileReadOnly() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    WriteFile(file, "one\r\n");
    Window& w = Started();
    QVERIFY(w.ObjPath.isReadOnly());
    WriteFile(file, "two\r\nthree\r\n");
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

  void anEditedListFollowsANewPathButNeverOverAFile() {
    const std::string existing = scratch->Host("D:\\other\\Objectives.lst");
    WriteFile(existing, "precious\r\n");
    Window& w = Started();
    w.Obj.click();
    w.Objective.SetText("mine");
    w.AddObj.click();
    w.ObjPath.SetText("D:\\other\\Objectives.lst");
    QCOMPARE(Q(ReadFile(existing)), QStringLiteral("precious\r\n"));
    QVERIFY(!w.ObjectivesSaved());
    w.ObjPath.SetText("D:\\new.lst");
    QCOMPARE(Q(ReadFile(scratch->Host("D:\\new.lst"))), QStringLiteral("mine\r\n"));
    QVERIFY(w.ObjectivesSaved());
    // Closing with edits while the path names a file that was never loaded keeps that file.
    w.AddObj.click();
    w.ObjPath.SetText("D:\\other\\Objectives.lst");
    w.Unload();
    QCOMPARE(Q(ReadFile(existing)), QStringLiteral("precious\r\n"));
  }

  void closingSavesOnlyAnEditedList() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    {
      WriteFile(file, "a\r\n");
      Window& w = Started();
      w.Objective.SetText("a");
      w.RemoveObj.click();  // the list is empty now
      w.close();
      QCOMPARE(ends, 1);
      QCOMPARE(Q(ReadFile(file)), QString());
      QCOMPARE(Q(shelltest::DatabankValue(scratch->Host("C:\\temp\\STATUS"), "Korvan running")), QStringLiteral("No"));
      w.Unload();  // shutdown runs once
      QCOMPARE(ends, 1);
    }
    window.reset();
    std::filesystem::remove(file);
    Data::ResetStateForTests();
    STATUS::ResetStateForTests();
    Window& w = Started();  // the file does not exist: an empty list, marked saved
    w.Unload();
    QVERIFY(!Exists(file));
    QCOMPARE(ends, 2);
  }

  void moveDownOnTheLastRowStillMarksTheListForSaving() {
    const std::string file = scratch->Host("C:\\korvan\\Objectives.lst");
    WriteFile(file, "A\nB");
    Window& w = Started();
    w.Objectives.Select(1);
    w.MoveDownObj.click();
    w.Unload();
    QCOMPARE(Q(ReadFile(file)), QStringLiteral("A\r\nB\r\n"));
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
    w.SetObjFrameEnabled(false);
    QVERIFY(!w.ObjFrame.isEnabled() && !w.Objectives.isEnabled());
    w.SetObjFrameEnabled(true);
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
