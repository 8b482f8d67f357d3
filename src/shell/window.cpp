// window.cpp - Window: construction, settings, start-up, shutdown and the window's place.
#include "shell/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include <unistd.h>

#include <cstdio>

#include "databank/data.h"
#include "interface/file.h"
#include "log/logs.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/text.h"
#include "status/status.h"

namespace shell {

namespace {

constexpr const char* kFileLoc = "C:\\FileLoc";

// Every wait of the core calls these: one pass over what is pending, or a block of at
// most ms that handles events as they come. Neither spins.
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
  setWindowTitle(QStringLiteral("XEB Project"));
  setWindowIcon(QIcon(QStringLiteral(":/korvan.svg")));
  ArrangeWindow();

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
  STATUS::EnsureRunning("VELT", 4);
  if (startedMinimized_ && !unloading_) showMinimized();
}

void Window::Unload() {
  if (unloading_) return;
  StoreGeometry();
  unloading_ = true;
  JustDoIt.stop();
  ObjTimer.stop();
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

}  // namespace shell
