// window_test.cpp - the window offscreen: start-up, settings, both panels, shutdown.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QToolTip>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "databank/data.h"
#include "platform/activity.h"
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

// As the user types: the box has the focus, its text is selected and replaced key by key.
void TypeInto(shell::TextBox& box, const QString& text) {
  box.setFocus();
  box.selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(&box, Qt::Key_Backspace);
  } else {
    QTest::keyClicks(&box, text);
  }
}

// The focus leaves the box.
void Leave(shell::TextBox& box) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(&box, &out);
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
  QStringList DriveRoot(char letter) {
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch->Host(std::string(1, letter) + ":")))
      names << Q(entry.path().filename().string());
    names.sort();
    return names;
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
    // The panels' own size, 9855 x 4575 twips at 96 dpi (the offscreen screen's), is the
    // window's least, with the menu bar above and the status line below.
    QCOMPARE(w.Client.size(), QSize(657, 305));
    QCOMPARE(w.size(), w.minimumSize());
    QCOMPARE(w.Client.minimumSize(), QSize(657, 305));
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
    QVERIFY(!w.windowIcon().isNull());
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
    WriteFile(scratch->Host("C:\\FileLoc"), "STATUS=C:\\temp\\STATUS\r\n");
    WriteFile(status, "VELT path=C:\\velt\\VELT.EXE\r\nVELT running=No\r\n");
    Window& w = Started();
    const auto looks = [&] {
      const std::string text = ReadFile(log);
      int count = 0;
      for (std::size_t at = text.find("is running as [False]"); at != std::string::npos;
           at = text.find("is running as [False]", at + 1)) {
        ++count;
      }
      return count;
    };
    QTRY_VERIFY(looks() >= 3);  // two before the wait, one of the wait
    QVERIFY(!w.isVisible());
    WriteFile(status, "VELT path=C:\\velt\\VELT.EXE\r\nVELT running=Yes\r\n");
    QTRY_VERIFY(w.isVisible() && w.isMinimized());
    QVERIFY(ReadFile(log).find(" App now running!") != std::string::npos);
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

  void aTypedPathCountsWhenWholeAndNeverOverAFile() {
    const std::string existing = scratch->Host("D:\\other\\Objectives.lst");
    WriteFile(existing, "precious\r\n");
    Window& w = Started();
    w.Obj.click();
    w.Objective.SetText("mine");
    w.AddObj.click();
    // Character by character: nothing is saved and nothing is remembered until Enter.
    TypeInto(w.ObjPath, "D:\\new.lst");
    QCOMPARE(DriveRoot('D'), QStringList({"other"}));
    QCOMPARE(Q(Config("OptiDir")), QString());
    QTest::keyClick(&w.ObjPath, Qt::Key_Return);
    QCOMPARE(Q(ReadFile(scratch->Host("D:\\new.lst"))), QStringLiteral("mine\r\n"));
    QCOMPARE(DriveRoot('D'), QStringList({"new.lst", "other"}));
    // Enter loads the file the whole path names: the list just saved there.
    QCOMPARE(Rows(w.Objectives), QStringList({"mine"}));
    QVERIFY(w.ObjectivesSaved());
    // Leaving the box counts too; a file that was never loaded is not written over.
    w.AddObj.click();
    TypeInto(w.ObjPath, "D:\\other\\Objectives.lst");
    Leave(w.ObjPath);
    QCOMPARE(Q(Config("OptiDir")), QStringLiteral("\\other"));
    QCOMPARE(Q(ReadFile(existing)), QStringLiteral("precious\r\n"));
    QVERIFY(!w.ObjectivesSaved());
    QVERIFY(w.StatusText().contains(QStringLiteral("not saved to D:\\other\\Objectives.lst: another file is there")));
  }

  // Each way an edit used to be lost, and where the edit goes now.
  void editsAreKept_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("keptIn");     // where the edited list ends up
    QTest::addColumn<QString>("untouched");  // a file that keeps its content
    QTest::addColumn<bool>("logged");        // Objectives.log names where it went
    QTest::newRow("typed over another file, then closed")
        << "type other, leave, close" << "D:\\other\\Objectives.lst.unsaved2" << "D:\\other\\Objectives.lst" << true;
    QTest::newRow("typed over another file, then Enter")
        << "type other, enter" << "D:\\other\\Objectives.lst.unsaved2" << "D:\\other\\Objectives.lst" << true;
    QTest::newRow("typed into a missing folder, then closed")
        << "type missing, leave, close" << "C:\\korvan\\Objectives.lst.unsaved" << "C:\\korvan\\Objectives.lst" << true;
    QTest::newRow("a drive chosen")
        << "drive d, close" << "C:\\korvan\\Objectives.lst" << "D:\\other\\Objectives.lst" << false;
    QTest::newRow("a save that cannot write")
        << "type folder, leave, save, close" << "D:\\folder.unsaved" << "D:\\other\\Objectives.lst" << true;
  }
  void editsAreKept() {
    QFETCH(QString, action);
    QFETCH(QString, keptIn);
    QFETCH(QString, untouched);
    QFETCH(bool, logged);
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), "default\r\n");
    WriteFile(scratch->Host("D:\\other\\Objectives.lst"), "precious\r\n");
    WriteFile(scratch->Host("D:\\other\\Objectives.lst.unsaved"), "older\r\n");
    std::filesystem::create_directories(scratch->Host("D:\\folder"));
    const std::string before = ReadFile(scratch->Host(untouched.toStdString()));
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
      QVERIFY(w.StatusText().contains(QStringLiteral("not saved to D:\\folder: cannot write it")));
    }
    if (action.contains("close")) w.close();
    QCOMPARE(Q(ReadFile(scratch->Host(keptIn.toStdString()))), QStringLiteral("default\r\nmine\r\n"));
    QCOMPARE(Q(ReadFile(scratch->Host(untouched.toStdString()))), Q(before));
    const std::string log = ReadFile(scratch->Host("C:\\korvan\\Objectives.log"));
    QCOMPARE(log.find("kept in [" + keptIn.toStdString() + "]") != std::string::npos, logged);
    if (logged) QVERIFY(w.StatusText().contains(QStringLiteral("Edited objectives list kept in ") + keptIn));
    QVERIFY(!Exists(scratch->Host("D:\\Objectives.lst")));
  }

  void untickingTheObjectiveDiskLoadsTheDefaultList() {
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), "default\r\n");
    WriteFile(scratch->Host("D:\\Objectives.lst"), "disk\r\n");
    Configure("Use objective disks=1\r\nObjective Drive=d: [d]\r\n");
    Window& w = Started();
    QCOMPARE(Rows(w.Objectives), QStringList({"disk"}));
    w.Objective.SetText("edited");
    w.AddObj.click();
    w.Obj.click();
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("C:\\korvan\\Objectives.lst"));
    QCOMPARE(Rows(w.Objectives), QStringList({"default"}));
    // The disk's edit went to the disk's list, and a double-click saves the default list
    // as it is.
    QCOMPARE(Q(ReadFile(scratch->Host("D:\\Objectives.lst"))), QStringLiteral("disk\r\nedited\r\n"));
    DoubleClickRow(w.Objectives, 0);
    QCOMPARE(Q(ReadFile(scratch->Host("C:\\korvan\\Objectives.lst"))), QStringLiteral("default\r\n"));
  }

  void aMissingListIsSaidSo() {
    Window& w = Started();
    QCOMPARE(w.StatusText(), QStringLiteral("VELT: not installed   |   No objectives list at C:\\korvan\\Objectives.lst"));
  }

  void openingAListFromTheMenu() {
    WriteFile(scratch->Host("D:\\lists\\mine.lst"), "one\r\ntwo\r\n");
    Window& w = Started();
    w.OpenObjectivesList("D:\\lists\\mine.lst");
    QVERIFY(w.Obj.Value());
    QCOMPARE(Q(w.ObjPath.Text()), QStringLiteral("D:\\lists\\mine.lst"));
    QCOMPARE(Rows(w.Objectives), QStringList({"one", "two"}));
    QCOMPARE(Q(Config("OptiDir")), QStringLiteral("\\lists"));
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
    // A waiting panel takes no edit, but its list still scrolls.
    w.SetObjFrameEnabled(false);
    QVERIFY(w.Objectives.isEnabled() && w.Objectives.Locked());
    QVERIFY(!w.AddObj.isEnabled() && !w.RunObj.isEnabled() && !w.ObjPath.isEnabled() && !w.ObjDri.isEnabled());
    QVERIFY(!w.BeginAction->isEnabled() && !w.OpenAction->isEnabled() && w.StopAction->isEnabled());
    w.SetObjFrameEnabled(true);
    QVERIFY(!w.Objectives.Locked() && w.AddObj.isEnabled() && !w.ObjDri.isEnabled());
  }

  void stopEndsTheListInTheMiddleOfAWait() {
    WriteFile(scratch->Host("C:\\FileLoc"), "VELT Data variables=C:\\velt\\Data\r\n");
    WriteFile(scratch->Host("C:\\velt\\Data"), "other=1\r\n");
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"),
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
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), "a\r\nb\r\n");
    Window& w = Started();
    w.Objectives.Select(1);
    w.RunObj.click();
    w.StopAction->trigger();
    QVERIFY(!w.ObjTimer.isActive());
    QCOMPARE(w.Objectives.Selected(), 1);
    QVERIFY(w.StatusText().contains(QStringLiteral("Objectives stopped at row 2")));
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
    WriteFile(scratch->Host("C:\\temp\\STATUS"), status);
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), "x\r\n");
    Window& w = Started();
    if (!during.isEmpty()) {
      QCOMPARE(w.StatusText(), during);
      Data::SetEntry(STATUS::StatusPath(), "VELT running", "Yes");  // the wait may end
    }
    QTRY_COMPARE(w.StatusText(), path.isEmpty() ? QStringLiteral("VELT: not installed") : QStringLiteral("VELT: running"));
  }

  void theStatusLineTellsTheQueueAndALockWait() {
    WriteFile(scratch->Host("C:\\FileLoc"), "VELT PO Input=C:\\velt\\PO_Input.txt\r\n");
    WriteFile(scratch->Host("C:\\velt\\PO_Input.txt"), "");
    WriteFile(scratch->Host("C:\\s\\two.xeb"), "*one\r\n*two\r\n");
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), "");
    Window& w = Started();
    w.Running.AddItem("C:\\s\\gone.xeb");
    w.Execute.click();
    QTRY_COMPARE(w.StatusText(), QStringLiteral("VELT: not installed   |   Queue: held: cannot read C:\\s\\gone.xeb"));
    w.Running.AddItem("C:\\s\\two.xeb");
    w.Running.RemoveItem(0);
    QTRY_COMPARE(w.StatusText(), QStringLiteral("VELT: not installed   |   Queue: wrote C:\\s\\two.xeb (2 entries)"));
    platform::ReportActivity(platform::Activity::LockWait, "waiting for C:\\velt\\Data, locked by another program for 3 s");
    QCOMPARE(w.StatusText(), QStringLiteral("VELT: not installed   |   Queue: wrote C:\\s\\two.xeb (2 entries)   |   "
                                            "waiting for C:\\velt\\Data, locked by another program for 3 s"));
    platform::ReportActivity(platform::Activity::LockWait, "");
    QCOMPARE(w.StatusText(), QStringLiteral("VELT: not installed   |   Queue: wrote C:\\s\\two.xeb (2 entries)"));
    // One line, shortened to the window's width, the whole text in its tip.
    QCOMPARE(w.StatusLine.toolTip(), w.StatusText());
    QVERIFY(!w.StatusLine.text().contains('\n'));
  }

  void theSecondsBoxTakesWholeSecondsOfADay_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("taken");
    QTest::newRow("letters") << "abc" << " 10";
    QTest::newRow("a minus sign") << "-3" << "3";
    QTest::newRow("nothing") << "" << " 10";
    QTest::newRow("a fraction") << "1.5" << "15";
    QTest::newRow("more than a day") << "86401" << "8640";
    QTest::newRow("a day") << "86400" << "86400";
    QTest::newRow("zero") << "0" << "0";
  }
  void theSecondsBoxTakesWholeSecondsOfADay() {
    QFETCH(QString, typed);
    QFETCH(QString, taken);
    Window& w = Started();
    TypeInto(w.xWait, typed);
    Leave(w.xWait);
    QCOMPARE(Q(w.WaitText()), taken);
    QCOMPARE(w.xWait.text(), taken);
  }

  void theListsFollowTheShownFolder() {
    Window& w = Started();
    QCOMPARE(Names(w.xFile), QStringList());
    WriteFile(scratch->Host("C:\\work\\new.xeb"), "");
    QTRY_COMPARE(Names(w.xFile), QStringList({"new.xeb"}));
    std::filesystem::create_directories(scratch->Host("C:\\work\\sub"));
    QTRY_COMPARE(Q(w.Dir.EntryPath(w.Dir.count() - 1)), QStringLiteral("C:\\work\\sub"));
    std::filesystem::remove(scratch->Host("C:\\work\\new.xeb"));
    QTRY_COMPARE(Names(w.xFile), QStringList());
    // After a change of folder the new one is followed.
    w.Dir.SetPath("C:\\work\\sub");
    WriteFile(scratch->Host("C:\\work\\sub\\a.xeb"), "");
    QTRY_COMPARE(Names(w.xFile), QStringList({"a.xeb"}));
  }

  void theGeometryIsRestored_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("a place and size") << "40,30,800,420" << QRect(40, 30, 800, 420);
    QTest::newRow("smaller than the panels") << "40,30,100,100" << QRect(40, 30, 0, 0);
    QTest::newRow("off every screen") << "-5000,-5000,700,400" << QRect(-1, -1, 700, 400);
    QTest::newRow("not four numbers") << "40,30,800" << QRect(-1, -1, 0, 0);
  }
  void theGeometryIsRestored() {
    QFETCH(QString, stored);
    QFETCH(QRect, expected);
    Configure("Window geometry=" + stored.toStdString() + "\r\n");
    Window& w = Started();
    const QSize size = expected.width() > 0 ? expected.size() : w.minimumSize();
    QCOMPARE(w.size(), size);
    if (expected.x() >= 0) QCOMPARE(w.geometry().topLeft(), expected.topLeft());
    // What closing stores, the next start restores.
    w.setGeometry(QRect(50, 60, 900, 500));
    w.close();
    QCOMPARE(Q(Config("Window geometry")), QStringLiteral("50,60,900,500"));
    QCOMPARE(Q(Config("Window state")), QStringLiteral("0"));
  }

  void aLargerWindowGivesTheListsAndPathBoxesTheRoom() {
    Window& w = Started();
    QVERIFY(w.ObjDri.width() >= w.ObjDri.sizeHint().width());  // "c: [drive_c]" shows whole
    const QSize running = w.Running.size(), objectives = w.Objectives.size(), files = w.xFile.size();
    const int path = w.ObjPath.width(), button = w.AddObj.width();
    const QSize panels = w.Client.size();
    w.resize(w.width() + 200, w.height() + 100);
    const QSize more = w.Client.size() - panels;
    QVERIFY(more.width() >= 100 && more.height() >= 50);
    const QSize half(more.width() / 2, more.height() / 2), rest = more - half;
    QCOMPARE(w.Running.size(), running + half);
    QCOMPARE(w.Objectives.size(), objectives + QSize(half.width(), rest.height()));
    QCOMPARE(w.xFile.size(), files + QSize(rest.width() - rest.width() / 2, half.height()));
    QCOMPARE(w.ObjPath.width(), path + more.width() - half.width());
    QCOMPARE(w.AddObj.width(), button);
    QCOMPARE(w.RemoveObj.geometry().right(), w.Objective.geometry().right());
  }

  void keyboardShortcuts() {
    WriteFile(scratch->Host("C:\\work\\a.xeb"), "");
    WriteFile(scratch->Host("C:\\korvan\\Objectives.lst"), "one\r\ntwo\r\nthree\r\n");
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
    QCOMPARE(Q(ReadFile(scratch->Host("C:\\korvan\\Objectives.lst"))), QStringLiteral("one\r\nthree\r\nfour\r\n"));
    // With objective-based automation on, Delete leaves the queue alone as Remove does.
    w.ObjCheck.click();
    w.Running.AddItem("C:\\x.xeb");
    w.Running.Select(0);
    QTest::keyClick(&w.Running, Qt::Key_Delete);
    QCOMPARE(w.Running.Count(), 1);
    w.QuitAction->trigger();
    QCOMPARE(ends, 1);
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

  void helpSaysWhatKorvanIs() {
    Window& w = Make();
    const QString about = w.AboutText();
    QVERIFY(about.startsWith(QStringLiteral("Korvan\n")));
    QVERIFY(about.contains(QStringLiteral("Version " KORVAN_VERSION)));
    QVERIFY(about.contains(QString::fromUtf8(shell::kAuthorCredit)));
    QVERIFY(QFileInfo::exists(Window::UserGuidePath()));
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
