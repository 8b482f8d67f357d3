// window.cpp - Window: start-up, shutdown, settings and the handlers of both panels.
#include "shell/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "databank/data.h"
#include "interface/file.h"
#include "log/logs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/text.h"
#include "runner/objective_runner.h"
#include "runner/references.h"
#include "runner/script_runner.h"
#include "status/status.h"

namespace shell {

namespace {

constexpr const char* kFileLoc = "C:\\FileLoc";
constexpr int kClientWidth = 9855;   // twips
constexpr int kClientHeight = 4575;  // twips

// A databank's lock wait calls these: one pass over what is pending, or a block of at
// most ms that handles events as they come. Neither spins. The runners' waits and the
// look for VELT are states moved on by timers and do not call them.
void InstallQtEventPump() {
  platform::EventPump pump;
  pump.processPending = [] { QCoreApplication::processEvents(); };
  pump.waitForEvents = [](int ms) {
    // One pass of the event loop that blocks until something arrives; the timer bounds
    // the block. A wait nested inside a handler of this pass restarts the same timer,
    // which is harmless: the outer pass ends when that handler returns.
    static QTimer* wake = nullptr;
    if (!wake) {
      wake = new QTimer;
      wake->setSingleShot(true);
      wake->setTimerType(Qt::CoarseTimer);
    }
    wake->start(ms < 0 ? 0 : ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wake->stop();
  };
  platform::InstallEventPump(std::move(pump));
}

// A stored check-box value: 0 unchecked, 1 checked; any other number is refused.
int StoredCheck(const std::string& text) {
  return static_cast<int>(platform::RoundHalfEven(platform::LeadingNumber(text)));
}

std::string FirstTwo(std::string_view text) { return std::string(text.substr(0, 2)); }

// The seconds box takes whole numbers from 0 to 86,400 (a day), spaces before them
// allowed; a finished text must hold a number.
bool AcceptSeconds(const std::string& text, bool finished) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::string digits = text.substr(at);
  if (digits.empty()) return !finished;
  if (digits.size() > 5) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return std::stol(digits) <= 86400;
}

// The folder part of a program path, without the last "\" and what follows it.
std::string FolderOf(const std::string& path) {
  const std::size_t last = path.rfind('\\');
  if (last == std::string::npos) return {};
  return last == 2 ? path.substr(0, 3) : path.substr(0, last);
}

bool FolderExists(const std::string& programPath) {
  const std::string folder = FolderOf(programPath);
  if (folder.empty()) return false;
  std::error_code error;
  return std::filesystem::is_directory(platform::HostPath(folder), error);
}

void NoteInObjectivesLog(const std::string& message) { Log::WriteLog("Objectives.log", message); }

}  // namespace

void EndProcess() {
  std::fflush(nullptr);
  _exit(0);
}

Window::Window(QWidget* parent)
    : QWidget(parent),
      Client(this),
      MenuBar(this),
      StatusLine(this),
      SelectFrame("Selected scripts", &Client),
      ScriptFileFrame("Script file", &Client),
      ObjFrame("Objectives", &Client),
      Running(&SelectFrame),
      AddScript(QStringLiteral("Add"), &SelectFrame),
      RemoveScript(QStringLiteral("Remove"), &SelectFrame),
      Execute(QStringLiteral("Execute"), &SelectFrame),
      Standby(QStringLiteral("Standby"), &SelectFrame),
      Keep("Continuely execute", &SelectFrame),
      Label2(QStringLiteral("Wait for # seconds:"), &SelectFrame),
      xWait(&SelectFrame),
      ObjCheck("Use objective-based automation", &SelectFrame),
      Dir(&ScriptFileFrame),
      Drive(&ScriptFileFrame),
      xFile("*.xeb", &ScriptFileFrame),
      Objectives(&ObjFrame),
      MoveUpObj(QStringLiteral("Move up"), &ObjFrame),
      MoveDownObj(QStringLiteral("Move down"), &ObjFrame),
      RunObj(QStringLiteral("Begin"), &ObjFrame),
      Obj("Use objective disk:", &ObjFrame),
      ObjDri(&ObjFrame),
      ObjPath(&ObjFrame),
      Label1(QStringLiteral("Objective:"), &ObjFrame),
      Objective(&ObjFrame),
      Shape2(&ObjFrame),
      AddObj(QStringLiteral("Add"), &ObjFrame),
      RemoveObj(QStringLiteral("Remove"), &ObjFrame),
      endProgram_(EndProcess) {
  InstallQtEventPump();
  // The runners keep their state between ticks; a new window starts them afresh.
  runner::ResetObjectiveRunner();
  runner::ResetScriptRunner();
  companionTimer_.setSingleShot(true);
  connect(&companionTimer_, &QTimer::timeout, this, [this] { LookForCompanion(); });
  setWindowTitle(QStringLiteral("XEB Project"));
  setWindowIcon(QIcon(QStringLiteral(":/korvan.svg")));

  // The layout is fixed in twips, so the captions need a small, narrow face to fit.
  QFont face = font();
  face.setPointSizeF(8);
  face.setStretch(QFont::SemiCondensed);
  setFont(face);

  // The panels keep their own size as the least; the menu bar sits above them and the
  // status line, one line high, below.
  Client.setMinimumSize(Px(kClientWidth), Px(kClientHeight));
  Client.installEventFilter(this);
  StatusLine.setTextFormat(Qt::PlainText);
  StatusLine.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  StatusLine.setContentsMargins(Px(120), 1, Px(120), 2);
  StatusLine.setMinimumHeight(StatusLine.fontMetrics().height() + 3);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(&MenuBar);
  layout->addWidget(&Client, 1);
  layout->addWidget(&StatusLine);
  BuildMenu();
  SetMnemonicsAndTips();
  LayOut();
  setMinimumSize(layout->minimumSize());
  resize(minimumSize());

  // Initial values.
  Execute.setCheckable(true);
  Standby.setCheckable(true);
  Switch.setExclusive(true);
  Switch.addButton(&Execute);
  Switch.addButton(&Standby);
  Standby.setChecked(true);
  xWait.SetText(" 10");
  xWait.SetAcceptor(AcceptSeconds);
  ObjPath.TakeWholeText();
  ObjCheck.SetValue(true);
  const std::string current = platform::CurrentFolder();
  Drive.SetValue(current);
  ObjDri.SetValue(current);
  Dir.SetPath(current);
  xFile.SetFolder(Dir.Path());
  ObjPath.setReadOnly(true);
  ObjPath.setAcceptDrops(false);
  ObjDri.setEnabled(false);
  Running.AcceptFileDrops([this](const std::vector<std::string>& paths) { RunningDrop(paths); });

  JustDoIt.setInterval(100);
  ObjTimer.setInterval(100);
  geometryTimer_.setSingleShot(true);
  geometryTimer_.setInterval(500);
  Connect();
  platform::InstallActivityObserver([this](platform::Activity kind, const std::string& text) { ShowActivity(kind, text); });
  WatchShownFolder();
  JustDoIt.start();
}

Window::~Window() { platform::InstallActivityObserver(nullptr); }

int Window::Px(int twips) const {
  const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  return static_cast<int>((static_cast<long long>(twips) * dpi + 720) / 1440);
}

void Window::Place(QWidget& control, int left, int top, int width, int height, int dx, int dy, int dw, int dh) {
  control.setGeometry(Px(left) + dx, Px(top) + dy, Px(width) + dw, Px(height) + dh);
}

// The panels at their own size, and what more room the window gives: the upper two
// frames share the width, the upper and lower frames the height; in each frame the lists
// and the path boxes take the room and the buttons keep their size beside them.
void Window::LayOut() {
  const int extraWidth = std::max(0, Client.width() - Px(kClientWidth));
  const int extraHeight = std::max(0, Client.height() - Px(kClientHeight));
  const int left = extraWidth / 2, right = extraWidth - left;
  const int upper = extraHeight / 2, lower = extraHeight - upper;

  Place(SelectFrame, 0, 0, 4695, 2535, 0, 0, left, upper);
  Place(Running, 120, 240, 3495, 1620, 0, 0, left, upper);
  Place(AddScript, 3720, 240, 855, 375, left);
  Place(RemoveScript, 3720, 600, 855, 375, left);
  Place(Execute, 3720, 1080, 855, 375, left);
  Place(Standby, 3720, 1440, 855, 375, left);
  Place(Keep, 120, 1920, 1815, 255, 0, upper);
  Place(Label2, 2040, 1920, 1575, 255, left, upper);
  Place(xWait, 3600, 1920, 975, 285, left, upper);
  Place(ObjCheck, 120, 2160, 2775, 255, 0, upper);

  const int folders = right / 2;
  Place(ScriptFileFrame, 4800, 0, 5055, 2535, left, 0, right, upper);
  Place(Dir, 120, 240, 2295, 1890, 0, 0, folders, upper);
  Place(Drive, 120, 2160, 2295, 315, 0, upper, folders);
  Place(xFile, 2400, 240, 2535, 2235, folders, 0, right - folders, upper);

  // The objective drive chooser is as wide as its entries need ("c: [drive_c]"); the
  // path box beside it gives up that room.
  const int half = extraWidth / 2;
  const int driveNeeds = std::max(0, ObjDri.sizeHint().width() - Px(1095));
  Place(ObjFrame, 0, 2640, 9855, 1935, 0, upper, extraWidth, lower);
  Place(Objectives, 120, 240, 4815, 1620, 0, 0, half, lower);
  Place(MoveUpObj, 5040, 240, 1095, 495, half);
  Place(MoveDownObj, 5040, 720, 1095, 495, half);
  Place(RunObj, 5040, 1320, 1095, 495, half);
  Place(Obj, 6240, 240, 1695, 255, half);
  Place(ObjDri, 6240, 480, 1095, 315, half, 0, driveNeeds);
  Place(ObjPath, 7440, 480, 2295, 285, half + driveNeeds, 0, extraWidth - half - driveNeeds);
  Place(Label1, 6240, 840, 1935, 255, half);
  Place(Objective, 6240, 1080, 3495, 285, half, 0, extraWidth - half);
  Place(Shape2, 6240, 1440, 1095, 375, half, 0, extraWidth - half);
  Place(AddObj, 7440, 1440, 1095, 375, extraWidth);
  Place(RemoveObj, 8640, 1440, 1095, 375, extraWidth);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &Client && event->type() == QEvent::Resize) LayOut();
  return QWidget::eventFilter(watched, event);
}

void Window::BuildMenu() {
  QMenu* file = MenuBar.addMenu(QStringLiteral("&File"));
  OpenAction = file->addAction(QStringLiteral("&Open objectives list…"), this, [this] {
    const QString start = QFileInfo(QFile::decodeName(QByteArray::fromStdString(platform::HostPath(ObjPath.Text())))).absolutePath();
    QFileDialog dialog(this, QStringLiteral("Open objectives list"), start, QStringLiteral("Objectives lists (*.lst);;All files (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QList<QUrl> drives;
    for (char letter : platform::DriveLetters()) drives << QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(platform::DriveRoot(letter))));
    dialog.setSidebarUrls(drives);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    OpenObjectivesList(platform::ProgramPath(QFile::encodeName(dialog.selectedFiles().front()).toStdString()));
  });
  OpenAction->setShortcut(QKeySequence::Open);
  SaveAction = file->addAction(QStringLiteral("&Save objectives list"), this, [this] {
    ObjPath.Finish();  // a path still being typed counts as whole now
    SaveObjectivesClick();
  });
  SaveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  file->addSeparator();
  QuitAction = file->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
  QuitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

  QMenu* objectives = MenuBar.addMenu(QStringLiteral("&Objectives"));
  BeginAction = objectives->addAction(QStringLiteral("&Begin"), this, [this] { RunObjClick(); });
  BeginAction->setShortcut(QKeySequence(Qt::Key_F5));
  StopAction = objectives->addAction(QStringLiteral("&Stop"), this, [this] { StopClick(); });
  StopAction->setShortcut(QKeySequence(Qt::Key_Escape));

  QMenu* help = MenuBar.addMenu(QStringLiteral("&Help"));
  GuideAction = help->addAction(QStringLiteral("&User guide"), this,
                                [] { QDesktopServices::openUrl(QUrl::fromLocalFile(UserGuidePath())); });
  GuideAction->setShortcut(QKeySequence::HelpContents);
  AboutAction = help->addAction(QStringLiteral("&About Korvan"), this,
                                [this] { QMessageBox::about(this, QStringLiteral("About Korvan"), AboutText()); });
  // The shortcuts work while the menu bar is hidden or the focus is anywhere in the window.
  for (QAction* action : {OpenAction, SaveAction, QuitAction, BeginAction, StopAction, GuideAction, AboutAction}) {
    addAction(action);
  }
}

// Mnemonics that the panels' captions leave free, one letter each, and tips for the
// controls whose use the caption does not tell.
void Window::SetMnemonicsAndTips() {
  AddScript.setText(QStringLiteral("&Add"));
  RemoveScript.setText(QStringLiteral("&Remove"));
  Execute.setText(QStringLiteral("E&xecute"));
  Standby.setText(QStringLiteral("S&tandby"));
  Keep.setText(QStringLiteral("Continuel&y execute"));
  Label2.setText(QStringLiteral("Wait for # se&conds:"));
  Label2.setBuddy(&xWait);
  ObjCheck.setText(QStringLiteral("Use objective-based automat&ion"));
  MoveUpObj.setText(QStringLiteral("Move &up"));
  MoveDownObj.setText(QStringLiteral("Move do&wn"));
  RunObj.setText(QStringLiteral("&Begin"));
  Obj.setText(QStringLiteral("Use objective dis&k:"));
  Label1.setText(QStringLiteral("Ob&jective:"));
  Label1.setBuddy(&Objective);
  AddObj.setText(QStringLiteral("A&dd"));
  RemoveObj.setText(QStringLiteral("Re&move"));

  AddScript.setToolTip(QStringLiteral("Queue the files selected in the file list (Enter there)"));
  Execute.setToolTip(QStringLiteral("Write the queued scripts to VELT's PO input file"));
  Standby.setToolTip(QStringLiteral("Stop writing scripts"));
  xWait.setToolTip(QStringLiteral("Pause of continuous mode: 0 to 86400 seconds"));
  RunObj.setToolTip(QStringLiteral("Run the list from the selected row (F5); Esc stops it"));
  ObjPath.setToolTip(QStringLiteral("The objectives file; a typed path counts on Enter or when you leave the box"));
  Objective.setToolTip(QStringLiteral("Enter adds the objective"));

  setTabOrder(&Running, &AddScript);
  QWidget* order[] = {&Running, &AddScript, &RemoveScript, &Execute, &Standby, &Keep, &xWait, &ObjCheck,
                      &Dir, &Drive, &xFile, &Objectives, &MoveUpObj, &MoveDownObj, &RunObj, &Obj,
                      &ObjDri, &ObjPath, &Objective, &AddObj, &RemoveObj};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void Window::Connect() {
  Drive.onChange = [this] { DriveChange(); };
  Dir.onChange = [this] { DirChange(); };
  xFile.onDblClick = [this] { AddScriptClick(); };
  xFile.onEnter = [this] { AddScriptClick(); };
  ObjCheck.onClick = [this] { ObjCheckClick(); };
  Running.onDelete = [this] {
    if (RemoveScript.isEnabled()) RemoveScriptClick();
  };
  Objectives.onClick = [this] { ObjectivesClick(); };
  Objectives.onDblClick = [this] { ObjectivesDblClick(); };
  Objectives.onDelete = [this] { DeleteObjective(); };
  Obj.onClick = [this] {
    ObjClick();
    // The list on screen follows the path box back to the default list, so that no
    // later save writes the disk's list over it.
    if (startedUp_ && !Obj.Value()) LoadObjectives();
  };
  ObjDri.onChange = [this] { ObjDriChange(); };
  ObjPath.onChange = [this] {
    if (!unloading_) ObjPathChange();
  };
  ObjPath.onKeyPress = [this](int key) { ObjPathKeyPress(key); };
  Objective.onKeyPress = [this](int key) {
    if (key == 13 && AddObj.isEnabled()) AddObjClick();
  };
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    xFile.Reread();
    Dir.Reread();
  });
  connect(&geometryTimer_, &QTimer::timeout, this, [this] {
    Resize();
    StoreGeometry();
  });
  connect(&AddScript, &QPushButton::clicked, this, [this] { AddScriptClick(); });
  connect(&RemoveScript, &QPushButton::clicked, this, [this] { RemoveScriptClick(); });
  connect(&Execute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  connect(&AddObj, &QPushButton::clicked, this, [this] { AddObjClick(); });
  connect(&RemoveObj, &QPushButton::clicked, this, [this] { RemoveObjClick(); });
  connect(&MoveUpObj, &QPushButton::clicked, this, [this] { MoveUpObjClick(); });
  connect(&MoveDownObj, &QPushButton::clicked, this, [this] { MoveDownObjClick(); });
  connect(&RunObj, &QPushButton::clicked, this, [this] { RunObjClick(); });
  connect(&JustDoIt, &QTimer::timeout, this, [this] { JustDoItTimer(); });
  connect(&ObjTimer, &QTimer::timeout, this, [this] { ObjTimerTimer(); });
}

// ---------------------------------------------------------------------------------------
// Settings

void Window::SetSetting(std::string_view key, std::string_view value) {
  if (configPath_.empty()) return;  // before start-up has found the databank
  Data::SetEntry(configPath_, key, value);
}

std::string Window::Setting(std::string_view key) {
  if (configPath_.empty()) return {};
  return Data::Query(configPath_, key);
}

std::string Window::DefaultObjectivesPath() const { return platform::ProgramFolder() + "\\Objectives.lst"; }

// ---------------------------------------------------------------------------------------
// Start-up and shutdown

void Window::Load() {
  objectivesSaved_ = true;
  Log::ResetDatabaseLog(true);
  Log::ResetInterfaceLog(true);
  Log::ResetStatusLog(false);
  File::InitInterfaceFiles();
  Data::InitDatabank();
  STATUS::LocateStatus();
  STATUS::RegisterApplication("Korvan");
  STATUS::RegisterInformation("Korvan", "ID", kProductId);
  STATUS::RegisterInformation("Korvan", "Author", kAuthorCredit);

  configPath_ = Data::Query(kFileLoc, "Korvan settings");
  if (configPath_.empty()) {
    configPath_ = platform::ProgramFolder() + "\\Korvan.cfg";
    Data::SetEntry(kFileLoc, "Korvan settings", configPath_);
  }
  inputQueuePath_ = Data::Query(kFileLoc, "VELT PO Input");
  dataVariablesPath_ = Data::Query(kFileLoc, "VELT Data variables");

  RestoreGeometry(Setting("Window geometry"));
  const int state = static_cast<int>(platform::RoundHalfEven(platform::LeadingNumber(Setting("Window state"))));
  startedMinimized_ = state == 1;
  if (state == 1) setWindowState(Qt::WindowMinimized);
  if (state == 2) setWindowState(Qt::WindowMaximized);

  optiDir_ = Setting("OptiDir");
  ObjDri.SetValue(Setting("Objective Drive"));

  // The drive's Change stores the drive's root as the script folder, so the stored folder
  // is read first: when it lies on the restored drive it is restored, not the root.
  const std::string storedFolder = Setting("Script Path");
  Drive.SetValue(Setting("Script Drive"));
  if (platform::DrivePrefix(storedFolder) == platform::DrivePrefix(Drive.Value())) {
    Dir.SetPath(storedFolder);
  } else {
    Dir.SetPath(Setting("Script Path"));
  }

  if (int check = StoredCheck(Setting("Use objectives")); check == 0 || check == 1) ObjCheck.SetValue(check == 1);
  if (int check = StoredCheck(Setting("Use objective disks")); check == 0 || check == 1) Obj.SetValue(check == 1);

  setWindowTitle(QString::fromUtf8(kProductId));
  if (!startedMinimized_) {
    show();
    QCoreApplication::processEvents();
  }
  repaint();
  ObjCheckClick();
  ObjClick();
  startedUp_ = true;
  LoadObjectives();
  // The last step, the look for VELT, is a state of its own that a timer moves on, so
  // that it neither waits beneath nor holds back an objective's wait begun by AUTORUN.
  companionWait_ = std::make_unique<STATUS::RunningWait>("VELT", 4);
  companionWait_->Begin();
  LookForCompanion();
}

// One look for VELT when it is due, then the timer waits for the next; start-up ends
// when VELT runs, and only then does a window restored minimized show.
void Window::LookForCompanion() {
  if (unloading_ || !companionWait_) return;
  if (companionWait_->Waiting() && !companionWait_->Look()) {
    companionTimer_.start(companionWait_->MillisecondsToLook());
    return;
  }
  if (startedMinimized_) showMinimized();
}

void Window::Unload() {
  if (unloading_) return;
  StoreGeometry();
  unloading_ = true;
  JustDoIt.stop();
  ObjTimer.stop();
  companionTimer_.stop();
  geometryTimer_.stop();
  // A closing program does not wait for another program's lock longer than the grace
  // after which a stopped writer's swap file is recovered: a lock held that long is held
  // by a live program, and Korvan leaves without unregistering (STATUS.log says so).
  // Closed by a signal, it has a second at most: the signal's stop request, which ended
  // any wait it came in, is taken back so that the shutdown's own writes can run.
  const bool signalled = platform::StopRequested();
  platform::ClearStopRequest();
  Data::LimitLockWaits(signalled ? 0.5 : Data::StaleGraceSeconds());
  STATUS::UnregisterApplication("Korvan");
  // Edits are never lost and never overwrite a file they were not loaded from: what
  // cannot be saved where the path box says goes beside it under a free name.
  if (!objectivesSaved_ && !SaveObjectivesClick()) KeepEditBeside(ObjPath.Text());
  if (endProgram_) endProgram_();
}

// "left,top,width,height" of the window's normal place, in pixels.
void Window::StoreGeometry() {
  if (unloading_ || !isVisible()) return;
  const QRect place = normalGeometry().isValid() ? normalGeometry() : geometry();
  const std::string text = platform::NumberText(place.x()) + "," + platform::NumberText(place.y()) + "," +
                           platform::NumberText(place.width()) + "," + platform::NumberText(place.height());
  if (Setting("Window geometry") != text) SetSetting("Window geometry", text);
}

// A stored place that no screen shows any more keeps only its size; a size below the
// panels' own is raised to it.
void Window::RestoreGeometry(const std::string& stored) {
  int values[4];
  std::size_t at = 0;
  for (int& value : values) {
    const std::size_t end = std::min(stored.find(',', at), stored.size());
    try {
      std::size_t used = 0;
      value = std::stoi(stored.substr(at, end - at), &used);
      if (used != end - at) return;
    } catch (...) {
      return;
    }
    at = end + 1;
  }
  if (at <= stored.size()) return;  // more than four numbers
  const QSize size(std::max(values[2], minimumWidth()), std::max(values[3], minimumHeight()));
  const QRect place(QPoint(values[0], values[1]), size);
  if (QGuiApplication::screenAt(place.topLeft() + QPoint(std::min(size.width() / 2, 40), 10))) {
    setGeometry(place);
  } else {
    resize(size);
  }
}

void Window::closeEvent(QCloseEvent* event) {
  event->accept();
  Unload();
}

int Window::StoredWindowState() {
  if (windowState() & Qt::WindowMinimized) return 1;
  if (windowState() & Qt::WindowMaximized) return 2;
  return 0;
}

void Window::Resize() { SetSetting("Window state", platform::NumberText(StoredWindowState())); }

void Window::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (isVisible() && !unloading_) geometryTimer_.start();
}

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!StatusLine.text().isEmpty() || !statusText_.isEmpty()) ShowStatus();
  if (isVisible() && !unloading_) geometryTimer_.start();
}

void Window::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && !unloading_) Resize();
}

void Window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!unloading_) Resize();
}

// ---------------------------------------------------------------------------------------
// Script queue panel

void Window::DriveChange() {
  Dir.SetPath(FirstTwo(Drive.Value()) + "\\");
  xFile.SetFolder(Dir.Path());
  WatchShownFolder();
  SetSetting("Script Drive", Drive.Value());
}

void Window::DirChange() {
  xFile.SetFolder(Dir.Path());
  WatchShownFolder();
  SetSetting("Script Path", Dir.Path());
}

// The file and folder lists follow what other programs change in the shown folder.
void Window::WatchShownFolder() {
  const QStringList watched = watcher_.directories();
  const QString folder = QFile::decodeName(QByteArray::fromStdString(platform::HostPath(xFile.Folder())));
  if (watched.size() == 1 && watched.front() == folder) return;
  if (!watched.isEmpty()) watcher_.removePaths(watched);
  if (!folder.isEmpty()) watcher_.addPath(folder);
}

void Window::AddScriptClick() {
  const std::string folder = xFile.Folder();
  const std::string trimmed = platform::Trim(folder);
  const std::string separator = !trimmed.empty() && trimmed.back() == '\\' ? "" : "\\";
  for (int row = 0; row < xFile.Count(); ++row) {
    if (xFile.IsSelected(row)) Running.AddItem(folder + separator + xFile.FileName(row));
  }
}

void Window::RemoveScriptClick() {
  if (Running.Selected() >= 0) Running.RemoveItem(Running.Selected());
}

void Window::RunningDrop(const std::vector<std::string>& hostPaths) {
  if (ObjCheck.Value()) {
    ++beeps_;
    QApplication::beep();
    return;
  }
  for (const std::string& path : hostPaths) Running.AddItem(platform::ProgramPath(path));
}

void Window::ObjCheckClick() {
  const bool free = !ObjCheck.Value();
  AddScript.setEnabled(free);
  RemoveScript.setEnabled(free);
  ScriptFileFrame.setEnabled(free);
  SetSetting("Use objectives", ObjCheck.Value() ? "1" : "0");
}

void Window::ExecuteClick() { runner::ExecuteClick(*this); }

void Window::JustDoItTimer() {
  // The runner skips a tick that falls due while an earlier one runs.
  if (!unloading_) runner::ScriptTick(*this, inputQueuePath_);
}

// ---------------------------------------------------------------------------------------
// Objectives panel

void Window::ObjectivesClick() { Objective.SetText(Objectives.Text(Objectives.Selected())); }

void Window::ObjectivesDblClick() { SaveObjectives(); }

void Window::AddObjClick() {
  objectivesSaved_ = false;
  Objectives.AddItem(Objective.Text());
  Objective.SetText("");
}

void Window::RemoveObjClick() {
  objectivesSaved_ = false;
  const std::string wanted = platform::Upper(platform::Trim(Objective.Text()));
  for (int row = Objectives.Count() - 1; row >= 0; --row) {
    if (platform::Upper(platform::Trim(Objectives.Text(row))) == wanted) Objectives.RemoveItem(row);
  }
  Objective.SetText("");
}

void Window::MoveUpObjClick() {
  objectivesSaved_ = false;
  const int row = Objectives.Selected();
  if (row <= 0) return;
  const std::string above = Objectives.Text(row - 1);
  Objectives.SetItemText(row - 1, Objectives.Text(row));
  Objectives.SetItemText(row, above);
}

void Window::MoveDownObjClick() {
  objectivesSaved_ = false;
  const int row = Objectives.Selected();
  if (row < 0 || row >= Objectives.Count() - 1) return;
  const std::string below = Objectives.Text(row + 1);
  Objectives.SetItemText(row + 1, Objectives.Text(row));
  Objectives.SetItemText(row, below);
}

void Window::RunObjClick() {
  if (RunObj.isEnabled()) ObjTimer.start();
}

void Window::StopClick() {
  const bool running = ObjTimer.isActive();
  ObjTimer.stop();
  // A wait in progress ends at once and tells where it stopped.
  if (runner::StopObjectives(*this)) return;
  if (running) {
    platform::ReportActivity(platform::Activity::Objective,
                             "Objectives stopped at row " + platform::NumberText(Objectives.Selected() + 1));
  }
}

void Window::DeleteObjective() {
  const int row = Objectives.Selected();
  if (Objectives.Locked() || row < 0) return;
  objectivesSaved_ = false;
  Objectives.RemoveItem(row);
}

void Window::OpenObjectivesList(const std::string& programPath) {
  if (!OpenAction->isEnabled()) return;
  if (programPath != DefaultObjectivesPath()) {
    Obj.SetValue(true);
    ObjDri.SetValue(programPath);
    ObjPath.SetText(programPath);
  } else {
    Obj.SetValue(false);
  }
  LoadObjectives();
}

void Window::ObjClick() {
  if (!Obj.Value()) ObjDri.SetValue(platform::DrivePrefix(platform::ProgramFolder()));
  ObjDri.setEnabled(Obj.Value());
  ObjPath.setReadOnly(!Obj.Value());
  ObjDriChange();
  SetSetting("Use objective disks", Obj.Value() ? "1" : "0");
}

void Window::ObjDriChange() {
  if (platform::DrivePrefix(ObjDri.Value()) == platform::DrivePrefix(platform::ProgramFolder())) {
    ObjPath.SetText(DefaultObjectivesPath());
  } else {
    ObjPath.SetText(platform::Upper(FirstTwo(ObjDri.Value())) + optiDir_ + "\\Objectives.lst");
  }
  SetSetting("Objective Drive", ObjDri.Value());
}

bool Window::MaySaveAt(const std::string& path) const {
  return !platform::IsFile(path) || platform::HostPath(path) == listFile_;
}

void Window::ObjPathChange() {
  const std::string path = ObjPath.Text();
  if (Objectives.Count() > 0 && !objectivesSaved_) {
    if (ObjPath.ChangeFromUser()) {
      // The whole path the user typed: the list follows it where that overwrites nothing.
      SaveObjectivesClick();
    } else if (!shownPath_.empty() && WriteObjectivesTo(shownPath_).empty()) {
      // A path built by the drive chooser or the check box was never chosen as a place
      // for this list: it is saved where it was edited instead.
      objectivesSaved_ = true;
    }
  }
  const bool defaultPath = platform::DrivePrefix(ObjDri.Value()) == platform::DrivePrefix(platform::ProgramFolder()) &&
                           path == DefaultObjectivesPath();
  if (!defaultPath) {
    const std::size_t last = path.rfind('\\');
    if (last != std::string::npos && last >= 2) optiDir_ = path.substr(2, last - 2);
  }
  SetSetting("OptiDir", optiDir_);
  shownPath_ = path;
  ObjPath.setToolTip(ToQt(path));
}

void Window::ObjPathKeyPress(int key) {
  if (key == 13) LoadObjectives();
}

std::string Window::WriteObjectivesTo(const std::string& path) {
  if (!FolderExists(path)) return "no such folder";
  if (!MaySaveAt(path)) return "another file is there";
  std::string content;
  for (int row = 0; row < Objectives.Count(); ++row) {
    content += Objectives.Text(row);
    content += platform::kLineBreak;
  }
  platform::FileWriter file(path, platform::FileWriter::Mode::Create);
  if (!(file.IsOpen() && file.Write(content) && file.Close())) return "cannot write it";
  listFile_ = platform::HostPath(path);
  return {};
}

void Window::SaveObjectives() { SaveObjectivesClick(); }

bool Window::SaveObjectivesClick() {
  const std::string path = ObjPath.Text();
  const std::string failure = WriteObjectivesTo(path);
  if (!failure.empty()) {
    // The edit stays unsaved, so that closing keeps it.
    ShowListNote("Objectives list not saved to " + path + ": " + failure);
    return false;
  }
  objectivesSaved_ = true;
  ShowListNote("");
  return true;
}

void Window::KeepEditBeside(const std::string& path) {
  // Beside the target, or in the program folder when the target's folder is missing.
  std::string base = path;
  if (!FolderExists(base)) {
    const std::size_t last = path.rfind('\\');
    base = platform::ProgramFolder() + "\\" + (last == std::string::npos ? path : path.substr(last + 1));
    if (last == std::string::npos || last + 1 >= path.size()) base = platform::ProgramFolder() + "\\Objectives.lst";
  }
  std::string kept;
  for (int number = 1; number < 1000 && kept.empty(); ++number) {
    const std::string name = base + ".unsaved" + (number == 1 ? std::string() : platform::NumberText(number));
    std::error_code error;
    if (std::filesystem::exists(platform::HostPath(name), error) || error) continue;
    std::string content;
    for (int row = 0; row < Objectives.Count(); ++row) {
      content += Objectives.Text(row);
      content += platform::kLineBreak;
    }
    platform::FileWriter file(name, platform::FileWriter::Mode::Create);
    if (file.IsOpen() && file.Write(content) && file.Close()) kept = name;
    else break;
  }
  if (kept.empty()) {
    NoteInObjectivesLog("Edited objectives list for [" + path + "] could not be kept anywhere");
    ShowListNote("Edited objectives list could not be kept");
    return;
  }
  objectivesSaved_ = true;
  NoteInObjectivesLog("Edited objectives list for [" + path + "] kept in [" + kept + "]");
  ShowListNote("Edited objectives list kept in " + kept);
}

void Window::LoadObjectives() {
  ObjTimer.stop();
  // An edit that the new list would replace is kept beside the file first.
  const bool keeping = !objectivesSaved_ && Objectives.Count() > 0;
  if (keeping) KeepEditBeside(ObjPath.Text());
  Objectives.Clear();
  const std::string& path = ObjPath.Text();
  bool readable = true;
  {
    platform::LineReader file(path);
    std::string_view line;
    while (file.IsOpen() && file.ReadLine(line)) Objectives.AddItem(line);
    readable = file.IsOpen() && !file.Failed();
  }
  // A file that is there but cannot be read is not this list's: no save may replace it.
  const bool missing = !platform::IsFile(path);
  listFile_ = readable || missing ? platform::HostPath(path) : std::string();
  objectivesSaved_ = true;
  if (!readable) {
    ShowListNote((missing ? "No objectives list at " : "Cannot read the objectives list ") + path);
  } else if (!keeping) {
    ShowListNote("");
  }
  if (Objectives.Count() > 0 && platform::Upper(platform::Trim(Objectives.Text(0))) == "AUTORUN") RunObjClick();
}

void Window::ObjTimerTimer() {
  if (!unloading_) runner::ObjectiveTick(*this, *this, dataVariablesPath_);
}

// ---------------------------------------------------------------------------------------
// Variable references

std::string Window::xReplace_variables(std::string_view text) { return runner::ReplaceVariables(text, dataVariablesPath_); }

std::string Window::xReplaceAll(std::string_view text) { return runner::ReplaceAll(text, dataVariablesPath_); }

// ---------------------------------------------------------------------------------------
// What the runners see

int Window::RowCount() const { return Running.Count(); }
int Window::SelectedRow() const { return Running.Selected(); }
void Window::SelectRow(int row) { Running.Select(row); }
std::string Window::RowText(int row) const { return Running.Text(row); }
void Window::RemoveRow(int row) { Running.RemoveItem(row); }
void Window::AppendRow(std::string_view text) { Running.AddItem(text); }
bool Window::ExecuteOn() const { return Execute.isChecked(); }
void Window::SwitchToExecute() { Execute.setChecked(true); }
void Window::SwitchToStandby() { Standby.setChecked(true); }
bool Window::KeepChecked() const { return Keep.Value(); }
std::string Window::WaitText() const { return xWait.Text(); }

int Window::ObjectiveCount() const { return Objectives.Count(); }
int Window::SelectedObjective() const { return Objectives.Selected(); }
void Window::SelectObjective(int row) { Objectives.Select(row); }
std::string Window::ObjectiveText(int row) const { return Objectives.Text(row); }

void Window::SetObjTimerEnabled(bool enabled) {
  if (enabled && !ObjTimer.isActive()) ObjTimer.start();
  if (!enabled) ObjTimer.stop();
}

// During a wait the list still scrolls, so that the waiting row can be found, but
// neither it nor any other control of the panel takes an edit, a load or a start.
void Window::SetObjFrameEnabled(bool enabled) {
  for (QWidget* control : ObjFrame.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control != &Objectives) control->setEnabled(enabled);
  }
  if (enabled) ObjDri.setEnabled(Obj.Value());
  Objectives.SetLocked(!enabled);
  OpenAction->setEnabled(enabled);
  BeginAction->setEnabled(enabled);
}

// ---------------------------------------------------------------------------------------
// The status line

void Window::ShowActivity(platform::Activity kind, const std::string& text) {
  std::string& slot = activity_[static_cast<std::size_t>(kind)];
  if (slot == text) return;
  slot = text;
  ShowStatus();
}

void Window::ShowListNote(const std::string& text) {
  if (listNote_ == text) return;
  listNote_ = text;
  ShowStatus();
}

// One line: the companion, the objective, the queue, a lock wait, then the list's note.
void Window::ShowStatus() {
  QStringList parts;
  for (std::size_t kind = 0; kind < activity_.size(); ++kind) {
    if (activity_[kind].empty()) continue;
    const bool queue = kind == static_cast<std::size_t>(platform::Activity::ScriptQueue);
    parts << (queue ? QStringLiteral("Queue: ") : QString()) + ToQt(activity_[kind]);
  }
  if (!listNote_.empty()) parts << ToQt(listNote_);
  statusText_ = parts.join(QStringLiteral("   |   "));
  const int room = StatusLine.width() - StatusLine.contentsMargins().left() - StatusLine.contentsMargins().right();
  StatusLine.setText(StatusLine.fontMetrics().elidedText(statusText_, Qt::ElideRight, std::max(room, 40)));
  StatusLine.setToolTip(statusText_);
}

// ---------------------------------------------------------------------------------------
// Help

QString Window::AboutText() const {
  return QStringLiteral("%1\nVersion %2\n\n%3\n\n%4")
      .arg(QString::fromUtf8(kProductName), QStringLiteral(KORVAN_VERSION), QString::fromUtf8(kProductId),
           QString::fromUtf8(kAuthorCredit));
}

QString Window::UserGuidePath() {
  const QString installed = QStringLiteral(KORVAN_INSTALLED_GUIDE);
  return QFileInfo::exists(installed) ? installed : QStringLiteral(KORVAN_SOURCE_GUIDE);
}

}  // namespace shell
