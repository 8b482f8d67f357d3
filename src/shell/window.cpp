// window.cpp - Window: construction, settings, start-up, shutdown and the window's place.
#include "shell/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include <unistd.h>

#include <cstdio>

#include "databank/data.h"
#include "interface/file.h"
#include "log/logs.h"
#include "objectives/list_file.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/text.h"
#include "status/status.h"

namespace shell {

namespace {

constexpr std::string_view kFileLoc = platform::kFileLocPath;

// How often a settings change that met another program's lock is tried again: as
// often as a blocking wait looks at the lock.
constexpr int kSettingsAgainMilliseconds = 20;

// A stored check-box value: 0 unchecked, 1 checked; any other number is refused.
int StoredCheck(const std::string& text) {
  return static_cast<int>(platform::RoundHalfEven(platform::LeadingNumber(text)));
}

}  // namespace

void EndProcess() {
  std::fflush(nullptr);
  _exit(0);
}

Window::Window(platform::Environment& env, QWidget* parent)
    : QWidget(parent),
      Client(this),
      MenuBar(this),
      StatusBar(this),
      StatusLine(&StatusBar),
      ListState(&StatusBar),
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
      endProgram_(EndProcess),
      env_(env),
      scriptRunner_(env),
      objectiveRunner_(env) {
  settingsTimer_.setInterval(kSettingsAgainMilliseconds);
  connect(&settingsTimer_, &QTimer::timeout, this, [this] { WritePendingSettings(); });
  companionTimer_.setSingleShot(true);
  connect(&companionTimer_, &QTimer::timeout, this, [this] { LookForCompanion(); });
  setWindowTitle(QStringLiteral("XEB Project"));
  setWindowIcon(QIcon(QStringLiteral(":/korvan.png")));
  ArrangeWindow();

  // Initial values.
  Execute.setCheckable(true);
  Standby.setCheckable(true);
  Switch.setExclusive(true);
  Switch.addButton(&Execute);
  Switch.addButton(&Standby);
  Standby.setChecked(true);
  xWait.SetText(" 10");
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

  clock_.start();
  fadeTimer_.setSingleShot(true);
  connect(&fadeTimer_, &QTimer::timeout, this, [this] { ShowStatus(); });
  JustDoIt.setInterval(100);
  ObjTimer.setInterval(100);
  geometryTimer_.setSingleShot(true);
  geometryTimer_.setInterval(500);
  Connect();
  env_.observer = [this](platform::Activity kind, const std::string& text) { ShowActivity(kind, text); };
  WatchShownFolder();
  JustDoIt.start();
}

Window::~Window() {
  env_.observer = nullptr;
  // The lists tell of their rows as they go; nothing of the window is left to show them.
  Running.model()->disconnect(this);
  xWait.disconnect(this);
}

// ---------------------------------------------------------------------------------------
// Settings

// A change never waits for another program's lock inside a handler: it is queued
// behind those not yet written and goes as far as it can now; the rest follow at the
// timer's ticks, in the order they were made.
void Window::SetSetting(std::string_view key, std::string_view value) {
  if (configPath_.empty()) return;  // before start-up has found the databank
  pendingSettings_.emplace_back(env_, configPath_, key, value);
  WritePendingSettings();
}

void Window::WritePendingSettings() {
  while (!pendingSettings_.empty() && pendingSettings_.front().Step()) pendingSettings_.pop_front();
  if (pendingSettings_.empty()) {
    settingsTimer_.stop();
  } else if (!settingsTimer_.isActive()) {
    settingsTimer_.start();
  }
}

void Window::FinishPendingSettings() {
  settingsTimer_.stop();
  for (; !pendingSettings_.empty(); pendingSettings_.pop_front()) {
    while (!pendingSettings_.front().Step()) platform::WaitForEvents(kSettingsAgainMilliseconds);
  }
}

// A change not yet written is the setting's value already.
bool Window::PendingSetting(std::string_view key, std::string& value) const {
  const std::string wanted = platform::Upper(platform::Trim(key));
  for (auto pending = pendingSettings_.rbegin(); pending != pendingSettings_.rend(); ++pending) {
    if (platform::Upper(platform::Trim(pending->Key())) != wanted) continue;
    value = platform::Trim(pending->Value());
    return true;
  }
  return false;
}

std::string Window::Setting(std::string_view key) {
  if (configPath_.empty()) return {};
  std::string value;
  if (PendingSetting(key, value)) return value;
  return Data::Query(env_, configPath_, key);
}

std::string Window::DefaultObjectivesPath() const { return env_.ProgramFolder() + "\\Objectives.lst"; }

// ---------------------------------------------------------------------------------------
// Start-up and shutdown

void Window::Load() {
  objectivesSaved_ = true;
  Log::ResetDatabaseLog(env_, true);
  Log::ResetInterfaceLog(env_, true);
  Log::ResetStatusLog(env_, false);
  File::InitInterfaceFiles(env_);
  Data::InitDatabank(env_);
  STATUS::LocateStatus(env_);
  STATUS::RegisterApplication(env_, "Korvan");
  STATUS::RegisterInformation(env_, "Korvan", "ID", kProductId);
  STATUS::RegisterInformation(env_, "Korvan", "Author", kAuthorCredit);

  configPath_ = Data::Query(env_, kFileLoc, "Korvan settings");
  if (configPath_.empty()) {
    configPath_ = platform::ProgramFolder() + "\\Korvan.cfg";
    Data::SetEntry(env_, kFileLoc, "Korvan settings", configPath_);
  }
  inputQueuePath_ = Data::Query(env_, kFileLoc, "VELT PO Input");
  dataVariablesPath_ = Data::Query(env_, kFileLoc, "VELT Data variables");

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

  titled_ = true;
  setWindowTitle(QString::fromUtf8(kProductId));
  ShowListState();
  if (!startedMinimized_) {
    show();
  }
  repaint();
  ObjCheckClick();
  ObjClick();
  startedUp_ = true;
  LoadObjectives();
  OfferKeptList();
  // The last step, the look for VELT, is a state of its own that a timer moves on, so
  // that it neither waits beneath nor holds back an objective's wait begun by AUTORUN.
  companionWait_ = std::make_unique<STATUS::RunningWait>(env_, "VELT", 4);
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
  unloading_ = true;
  JustDoIt.stop();
  ObjTimer.stop();
  companionTimer_.stop();
  geometryTimer_.stop();
  // The window goes at once; what the shutdown writes may wait for another program's
  // lock, within the bound below, and nobody is made to look at a window that no longer
  // answers meanwhile. Its place is taken while it still shows.
  const std::string place = PlaceText();
  hide();
  // A closing program does not wait for another program's lock longer than the grace
  // after which a stopped writer's swap file is recovered: a lock held that long is held
  // by a live program, and Korvan leaves without unregistering (STATUS.log says so).
  // Closed by a signal, it has a second at most: the signal's stop request, which ended
  // any wait it came in, is taken back so that the shutdown's own writes can run.
  const bool signalled = platform::StopRequested();
  platform::ClearStopRequest();
  Data::LimitLockWaits(env_, signalled ? 0.5 : Data::StaleGraceSeconds());
  FinishPendingSettings();
  STATUS::UnregisterApplication(env_, "Korvan");
  // Edits are never lost and never overwrite a file they were not loaded from: what
  // cannot be saved where the path box says is kept under a free name where it can be.
  if (!objectivesSaved_ && !SaveObjectivesClick()) KeepEdit(ObjPath.Text());
  // The window's place comes last: a settings databank held by another program must not
  // hold back the steps that others rely on.
  StoreGeometry(place);
  FinishPendingSettings();
  if (endProgram_) endProgram_();
}

// "left,top,width,height" of the window's normal place, in pixels; empty while it is
// hidden.
std::string Window::PlaceText() const {
  if (!isVisible()) return {};
  const QRect place = normalGeometry().isValid() ? normalGeometry() : geometry();
  return platform::NumberText(place.x()) + "," + platform::NumberText(place.y()) + "," +
         platform::NumberText(place.width()) + "," + platform::NumberText(place.height());
}

// Read without waiting: while another program rewrites the settings, the place is
// written again rather than compared.
void Window::StoreGeometry(const std::string& text) {
  if (text.empty() || configPath_.empty()) return;
  std::string stored;
  Data::ReadWait read;
  const bool known = PendingSetting("Window geometry", stored) ||
                     Data::QueryStep(env_, configPath_, "Window geometry", read, stored);
  if (!known || stored != text) SetSetting("Window geometry", text);
}

namespace {

// The stored place ("left,top,width,height"); false unless it is exactly four numbers.
bool ReadPlace(const std::string& stored, QRect& place) {
  int values[4];
  std::size_t at = 0;
  for (int& value : values) {
    const std::size_t end = std::min(stored.find(',', at), stored.size());
    try {
      std::size_t used = 0;
      value = std::stoi(stored.substr(at, end - at), &used);
      if (used != end - at) return false;
    } catch (...) {
      return false;
    }
    at = end + 1;
  }
  if (at <= stored.size()) return false;  // more than four numbers
  place = QRect(values[0], values[1], values[2], values[3]);
  return true;
}

long long Area(const QRect& rect) { return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height(); }

// How far a point lies from a rectangle (0 inside it), squared.
long long DistanceSquared(const QRect& rect, const QPoint& point) {
  const long long dx = std::max({rect.left() - point.x(), 0, point.x() - rect.right()});
  const long long dy = std::max({rect.top() - point.y(), 0, point.y() - rect.bottom()});
  return dx * dx + dy * dy;
}

}  // namespace

// The stored place is kept where most of the window's title bar lies on one screen's
// available area, so that the window can still be taken and moved; otherwise the window
// goes onto the nearest screen. Either way it is no larger than that screen's available
// area and no smaller than the panels need.
void Window::RestoreGeometry(const std::string& stored) {
  QRect place;
  if (!ReadPlace(stored, place)) return;
  place.setSize(place.size().expandedTo(minimumSize()));
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) {
    resize(place.size());
    return;
  }
  const int titleHeight = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), 1);
  const QRect titleBar(place.left(), place.top() - titleHeight, place.width(), titleHeight);
  QScreen* holder = nullptr;
  for (QScreen* screen : screens) {
    if (2 * Area(titleBar.intersected(screen->availableGeometry())) > Area(titleBar)) holder = screen;
  }
  const bool kept = holder != nullptr;
  if (!kept) {
    holder = screens.front();
    for (QScreen* screen : screens) {
      if (DistanceSquared(screen->availableGeometry(), place.center()) <
          DistanceSquared(holder->availableGeometry(), place.center())) {
        holder = screen;
      }
    }
  }
  const QRect room = holder->availableGeometry().adjusted(0, titleHeight, 0, 0);
  place.setSize(place.size().boundedTo(room.size()).expandedTo(minimumSize()));
  if (!kept) {
    place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() + 1 - place.width())));
    place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() + 1 - place.height())));
  }
  setGeometry(place);
}

void Window::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    event->ignore();
    return;
  }
  event->accept();
  Unload();
}

// Desktop programs ask before an edit is dropped; Korvan asks only when the shutdown
// could not save the edit where it belongs (it would otherwise go under a ".unsaved"
// name). Closing on a signal asks nothing: nobody may be there to answer.
bool Window::MayClose() {
  if (unloading_ || objectivesSaved_ || platform::StopRequested()) return true;
  const std::string path = ObjPath.Text();
  const std::string problem = objectives::SaveProblem(path, listFile_);
  if (problem.empty()) return true;
  QMessageBox question(QMessageBox::Warning, QString::fromUtf8(kProductName),
                       QStringLiteral("Save changes to %1 before closing?").arg(ToQt(path)), QMessageBox::NoButton, this);
  question.setObjectName(QStringLiteral("closeQuestion"));
  question.setInformativeText(QStringLiteral("The list cannot be saved there: %1.").arg(ToQt(problem)));
  QPushButton* saveAs = question.addButton(QStringLiteral("Save As\u2026"), QMessageBox::AcceptRole);
  QPushButton* discard = question.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
  QPushButton* cancel = question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  question.setDefaultButton(saveAs);
  question.setEscapeButton(cancel);
  question.exec();
  if (question.clickedButton() == discard) {
    Log::WriteLog(env_, "Objectives.log", "Edited objectives list for [" + path + "] discarded at close");
    SetSaved(true);
    return true;
  }
  if (question.clickedButton() != saveAs || !chooseList_) return false;
  const std::string chosen = chooseList_(true);
  return !chosen.empty() && SaveObjectivesAs(chosen);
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
