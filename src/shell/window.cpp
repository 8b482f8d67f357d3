// window.cpp - Window: start-up, shutdown, settings and the handlers of both panels.
#include "shell/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include <unistd.h>

#include <cstdio>

#include "databank/data.h"
#include "interface/file.h"
#include "log/logs.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/paths.h"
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

std::string FirstTwo(std::string_view text) { return std::string(text.substr(0, 2)); }

}  // namespace

void EndProcess() {
  std::fflush(nullptr);
  _exit(0);
}

Window::Window(QWidget* parent)
    : QWidget(parent),
      SelectFrame("Selected scripts", this),
      ScriptFileFrame("Script file", this),
      ObjFrame("Objectives", this),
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
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  // The layout is fixed in twips, so the captions need a small, narrow face to fit.
  QFont face = font();
  face.setPointSizeF(8);
  face.setStretch(QFont::SemiCondensed);
  setFont(face);

  Place(SelectFrame, 0, 0, 4695, 2535);
  Place(Running, 120, 240, 3495, 1620);
  Place(AddScript, 3720, 240, 855, 375);
  Place(RemoveScript, 3720, 600, 855, 375);
  Place(Execute, 3720, 1080, 855, 375);
  Place(Standby, 3720, 1440, 855, 375);
  Place(Keep, 120, 1920, 1815, 255);
  Place(Label2, 2040, 1920, 1575, 255);
  Place(xWait, 3600, 1920, 975, 285);
  Place(ObjCheck, 120, 2160, 2775, 255);
  Place(ScriptFileFrame, 4800, 0, 5055, 2535);
  Place(Dir, 120, 240, 2295, 1890);
  Place(Drive, 120, 2160, 2295, 315);
  Place(xFile, 2400, 240, 2535, 2235);
  Place(ObjFrame, 0, 2640, 9855, 1935);
  Place(Objectives, 120, 240, 4815, 1620);
  Place(MoveUpObj, 5040, 240, 1095, 495);
  Place(MoveDownObj, 5040, 720, 1095, 495);
  Place(RunObj, 5040, 1320, 1095, 495);
  Place(Obj, 6240, 240, 1695, 255);
  Place(ObjDri, 6240, 480, 1095, 315);
  Place(ObjPath, 7440, 480, 2295, 285);
  Place(Label1, 6240, 840, 1935, 255);
  Place(Objective, 6240, 1080, 3495, 285);
  Place(Shape2, 6240, 1440, 1095, 375);
  Place(AddObj, 7440, 1440, 1095, 375);
  Place(RemoveObj, 8640, 1440, 1095, 375);
  setFixedSize(Px(kClientWidth), Px(kClientHeight));

  // Initial values.
  Execute.setCheckable(true);
  Standby.setCheckable(true);
  Switch.setExclusive(true);
  Switch.addButton(&Execute);
  Switch.addButton(&Standby);
  Standby.setChecked(true);
  xWait.SetText(" 10");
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
  Connect();
  JustDoIt.start();
}

Window::~Window() = default;

int Window::Px(int twips) const {
  const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  return static_cast<int>((static_cast<long long>(twips) * dpi + 720) / 1440);
}

void Window::Place(QWidget& control, int left, int top, int width, int height) {
  control.setGeometry(Px(left), Px(top), Px(width), Px(height));
}

void Window::Connect() {
  Drive.onChange = [this] { DriveChange(); };
  Dir.onChange = [this] { DirChange(); };
  xFile.onDblClick = [this] { AddScriptClick(); };
  ObjCheck.onClick = [this] { ObjCheckClick(); };
  Objectives.onClick = [this] { ObjectivesClick(); };
  Objectives.onDblClick = [this] { ObjectivesDblClick(); };
  Obj.onClick = [this] { ObjClick(); };
  ObjDri.onChange = [this] { ObjDriChange(); };
  ObjPath.onChange = [this] { ObjPathChange(); };
  ObjPath.onKeyPress = [this](int key) { ObjPathKeyPress(key); };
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

  configPath_ = Data::QueryAfterRewrites(kFileLoc, "Korvan settings");
  if (configPath_.empty()) {
    configPath_ = platform::ProgramFolder() + "\\Korvan.cfg";
    Data::SetEntry(kFileLoc, "Korvan settings", configPath_);
  }
  inputQueuePath_ = Data::Query(kFileLoc, "VELT PO Input");
  dataVariablesPath_ = Data::Query(kFileLoc, "VELT Data variables");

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
  LoadObjectives();
  STATUS::EnsureRunning("VELT", 4);
  if (startedMinimized_ && !unloading_) showMinimized();
}

void Window::Unload() {
  if (unloading_) return;
  unloading_ = true;
  JustDoIt.stop();
  ObjTimer.stop();
  // A closing program does not wait for another program's lock longer than the grace
  // after which a stopped writer's swap file is recovered: a lock held that long is held
  // by a live program, and Korvan leaves without unregistering (STATUS.log says so).
  Data::LimitLockWaits(static_cast<int>(Data::StaleGraceSeconds()));
  STATUS::UnregisterApplication("Korvan");
  // As on a change of the path: edits never overwrite a file they were not loaded from.
  if (!objectivesSaved_ && MaySaveAt(ObjPath.Text())) SaveObjectives();
  if (endProgram_) endProgram_();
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
  SetSetting("Script Drive", Drive.Value());
}

void Window::DirChange() {
  xFile.SetFolder(Dir.Path());
  SetSetting("Script Path", Dir.Path());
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

void Window::RunObjClick() { ObjTimer.start(); }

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
  const std::string& path = ObjPath.Text();
  // A modified list follows a new path only where it overwrites nothing: a file that
  // already lies there has not been loaded and would be lost.
  if (Objectives.Count() > 0 && !objectivesSaved_ && MaySaveAt(path)) SaveObjectives();
  const bool defaultPath = platform::DrivePrefix(ObjDri.Value()) == platform::DrivePrefix(platform::ProgramFolder()) &&
                           path == DefaultObjectivesPath();
  if (!defaultPath) {
    const std::size_t last = path.rfind('\\');
    if (last != std::string::npos && last >= 2) optiDir_ = path.substr(2, last - 2);
  }
  SetSetting("OptiDir", optiDir_);
}

void Window::ObjPathKeyPress(int key) {
  if (key == 13) LoadObjectives();
}

void Window::SaveObjectives() {
  const std::string& path = ObjPath.Text();
  std::string content;
  for (int row = 0; row < Objectives.Count(); ++row) {
    content += Objectives.Text(row);
    content += platform::kLineBreak;
  }
  platform::FileWriter file(path, platform::FileWriter::Mode::Create);
  if (file.IsOpen() && file.Write(content) && file.Close()) listFile_ = platform::HostPath(path);
  objectivesSaved_ = true;
}

void Window::LoadObjectives() {
  ObjTimer.stop();
  Objectives.Clear();
  const std::string& path = ObjPath.Text();
  {
    platform::LineReader file(path);
    std::string_view line;
    while (file.IsOpen() && file.ReadLine(line)) Objectives.AddItem(line);
  }
  listFile_ = platform::HostPath(path);
  objectivesSaved_ = true;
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

void Window::SetObjFrameEnabled(bool enabled) { ObjFrame.setEnabled(enabled); }

}  // namespace shell
