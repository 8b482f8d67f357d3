// window_panels.cpp - Window: the handlers of the script queue panel and the objectives
// panel, and what the runners see of them.
#include "shell/window.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "log/logs.h"
#include "objectives/list_file.h"
#include "platform/activity.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "runner/objective_runner.h"
#include "runner/script_runner.h"

namespace shell {

namespace {

std::string FirstTwo(std::string_view text) { return std::string(text.substr(0, 2)); }

void NoteInObjectivesLog(const platform::Environment& env, const std::string& message) {
  Log::WriteLog(env, "Objectives.log", message);
}

}  // namespace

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
  if (unloading_) return;
  scriptRunner_.Tick(*this, inputQueuePath_);
  ShowRunning();  // a tick may have held a script part-way, or finished one
}

// ---------------------------------------------------------------------------------------
// Objectives panel

void Window::ObjectivesClick() { Objective.SetText(Objectives.Text(Objectives.Selected())); }

void Window::ObjectivesDblClick() { SaveObjectives(); }

void Window::AddObjClick() {
  SetSaved(false);
  Objectives.AddItem(Objective.Text());
  ShowRunning();
  Objectives.scrollToItem(Objectives.item(Objectives.Count() - 1));
  Objective.SetText("");
}

void Window::RemoveObjClick() {
  SetSaved(false);
  const std::string wanted = platform::Upper(platform::Trim(Objective.Text()));
  for (int row = Objectives.Count() - 1; row >= 0; --row) {
    if (platform::Upper(platform::Trim(Objectives.Text(row))) == wanted) Objectives.RemoveItem(row);
  }
  Objective.SetText("");
  ShowRunning();
}

void Window::MoveUpObjClick() {
  SetSaved(false);
  const int row = Objectives.Selected();
  if (row <= 0) return;
  const std::string above = Objectives.Text(row - 1);
  Objectives.SetItemText(row - 1, Objectives.Text(row));
  Objectives.SetItemText(row, above);
}

void Window::MoveDownObjClick() {
  SetSaved(false);
  const int row = Objectives.Selected();
  if (row < 0 || row >= Objectives.Count() - 1) return;
  const std::string below = Objectives.Text(row + 1);
  Objectives.SetItemText(row + 1, Objectives.Text(row));
  Objectives.SetItemText(row, below);
}

void Window::RunObjClick() {
  if (!RunObj.isEnabled()) return;
  if (!ObjTimer.isActive()) objectiveRunner_.Begin();
  listRunning_ = true;
  ObjTimer.start();
  ShowRunning();
}

void Window::StopClick() {
  const bool running = ObjTimer.isActive();
  ObjTimer.stop();
  // A wait in progress ends at once and tells where it stopped.
  const bool waitEnded = objectiveRunner_.Stop(*this);
  ShowRunning();
  if (waitEnded) return;
  if (running) {
    env_.Report(platform::Activity::Objective,
                "Objectives stopped at row " + platform::NumberText(Objectives.Selected() + 1));
  }
}

void Window::DeleteObjective() {
  const int row = Objectives.Selected();
  if (Objectives.Locked() || row < 0) return;
  SetSaved(false);
  Objectives.RemoveItem(row);
  ShowRunning();
}

void Window::OpenObjectivesList(const std::string& programPath) {
  if (!OpenAction->isEnabled()) return;
  ShowListPath(programPath);
  LoadObjectives();
}

void Window::ShowListPath(const std::string& programPath) {
  if (programPath != DefaultObjectivesPath()) {
    Obj.SetValue(true);
    ObjDri.SetValue(programPath);
    ObjPath.SetText(programPath);
  } else {
    Obj.SetValue(false);
  }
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

void Window::ObjPathChange() {
  const std::string path = ObjPath.Text();
  if (Objectives.Count() > 0 && !objectivesSaved_) {
    if (ObjPath.ChangeFromUser()) {
      // The whole path the user typed: the list follows it where that overwrites nothing.
      SaveObjectivesClick();
    } else if (!shownPath_.empty() && objectives::WriteObjectivesTo(shownPath_, ObjectiveRows(), listFile_).empty()) {
      // A path built by the drive chooser or the check box was never chosen as a place
      // for this list: it is saved where it was edited instead.
      SetSaved(true);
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
  ShowListState();
  ObjPath.setToolTip(ToQt(path));
}

void Window::ObjPathKeyPress(int key) {
  if (key == 13) LoadObjectives();
}

std::vector<std::string> Window::ObjectiveRows() const {
  std::vector<std::string> rows;
  rows.reserve(static_cast<std::size_t>(Objectives.Count()));
  for (int row = 0; row < Objectives.Count(); ++row) rows.push_back(Objectives.Text(row));
  return rows;
}

void Window::SaveObjectives() { SaveObjectivesClick(); }

bool Window::SaveObjectivesClick() {
  const std::string path = ObjPath.Text();
  const std::string failure = objectives::WriteObjectivesTo(path, ObjectiveRows(), listFile_);
  if (!failure.empty()) {
    // The edit stays unsaved, so that closing keeps it.
    ShowListNote("Objectives list not saved to " + path + ": " + failure +
                     "; File > Save objectives list as (Ctrl+Shift+S) saves it elsewhere",
                 Weight::Failure);
    return false;
  }
  SetSaved(true);
  ShowListNote("");
  return true;
}

bool Window::SaveObjectivesAs(const std::string& programPath) {
  const std::string failure = objectives::WriteObjectivesAs(programPath, ObjectiveRows(), listFile_);
  if (!failure.empty()) {
    ShowListNote("Objectives list not saved to " + programPath + ": " + failure, Weight::Failure);
    return false;
  }
  // Saved first, so that moving the path box saves nothing anywhere else.
  SetSaved(true);
  ShowListPath(programPath);
  // The next start builds its path anew from the objective disk's drive and folder, so
  // a list saved under another name, or on the program folder's drive, is not the one
  // it loads: the user is told which one it is.
  const std::string next = NextStartListPath();
  if (platform::Upper(next) == platform::Upper(programPath)) {
    ShowListNote("Objectives list saved to " + programPath + "; the next start loads it", Weight::News);
  } else {
    ShowListNote("Objectives list saved to " + programPath + "; the next start loads " + next +
                     " (the objective disk's list is always Objectives.lst, and on the program folder's drive "
                     "the program folder's)",
                 Weight::Steady);
  }
  return true;
}

std::string Window::NextStartListPath() const {
  const std::string drive = platform::DrivePrefix(ObjDri.Value());
  if (!Obj.Value() || drive == platform::DrivePrefix(platform::ProgramFolder())) return DefaultObjectivesPath();
  return drive + optiDir_ + "\\Objectives.lst";
}

void Window::SaveObjectivesAsClick() {
  if (!SaveAsAction->isEnabled() || !chooseList_) return;
  const std::string path = chooseList_(true);
  if (!path.empty()) SaveObjectivesAs(path);
}

void Window::KeepEdit(const std::string& path) {
  const std::string kept = objectives::KeepEdit(path, ObjectiveRows());
  if (kept.empty()) {
    NoteInObjectivesLog(env_, "Edited objectives list for [" + path + "] could not be kept anywhere");
    ShowListNote("Edited objectives list could not be kept", Weight::Failure);
    return;
  }
  SetSaved(true);
  NoteInObjectivesLog(env_, "Edited objectives list for [" + path + "] kept in [" + kept + "]");
  ShowListNote("Edited objectives list kept in " + kept);
}

void Window::OfferKeptList() {
  const objectives::KeptList kept = objectives::NewestKeptList();
  if (kept.path.empty()) return;
  const std::string mark = kept.path + "|" + platform::NumberText(kept.modified);
  if (Setting("Kept objectives list offered") == mark) return;
  ShowListNote("An edited objectives list was kept in " + kept.path);
  auto* question = new QMessageBox(QMessageBox::Information, QString::fromUtf8(kProductName),
                                   QStringLiteral("An edited objectives list could not be saved where it belonged "
                                                  "and was kept in %1.").arg(ToQt(kept.path)),
                                   QMessageBox::NoButton, this);
  question->setObjectName(QStringLiteral("keptListQuestion"));
  question->setInformativeText(QStringLiteral("Open it now? File > Open objectives list opens it later too."));
  question->setWindowModality(Qt::NonModal);
  QPushButton* open = question->addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
  QPushButton* notNow = question->addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
  question->setDefaultButton(open);
  question->setEscapeButton(notNow);
  keptQuestion_ = question;
  // The answer is acted on once the question has gone: the settings write and the load
  // handle events, which must not find the question half closed.
  connect(question, &QMessageBox::buttonClicked, this, [this, question, open, mark, path = kept.path](QAbstractButton* answer) {
    const bool opening = answer == open;
    keptQuestion_ = nullptr;
    question->hide();
    question->deleteLater();
    QTimer::singleShot(0, this, [this, opening, mark, path] {
      SetSetting("Kept objectives list offered", mark);
      if (opening) OpenObjectivesList(path);
    });
  });
  question->show();
}

// Every load stops a running list and, when the new list's first row is AUTORUN, starts
// it: at start-up, on Enter in the path box and from File > Open alike. What an earlier
// run ended with is no longer news once another list is there.
void Window::LoadObjectives() {
  ObjTimer.stop();
  listRunning_ = false;
  activity_[static_cast<std::size_t>(platform::Activity::Objective)].clear();
  ShowRunning();
  // An edit that the new list would replace is kept first.
  const bool keeping = !objectivesSaved_ && Objectives.Count() > 0;
  if (keeping) KeepEdit(ObjPath.Text());
  Objectives.Clear();
  const std::string& path = ObjPath.Text();
  const objectives::ListRead list = objectives::ReadObjectivesFile(path);
  for (const std::string& row : list.rows) Objectives.AddItem(row);
  // A file that is there but cannot be read is not this list's: no save may replace it.
  const bool usable = list.outcome == objectives::ReadOutcome::Read || list.outcome == objectives::ReadOutcome::Missing;
  listFile_ = usable ? platform::HostPath(path) : std::string();
  SetSaved(true);
  if (list.outcome == objectives::ReadOutcome::Missing) {
    ShowListNote("No objectives list at " + path);
  } else if (!usable) {
    const std::string why = objectives::ReadFailure(list.outcome);
    NoteInObjectivesLog(env_, "Objectives list [" + path + "] not loaded: it " + why);
    ShowListNote("Objectives list " + path + " not loaded: it " + why, Weight::Failure);
  } else if (!keeping) {
    ShowListNote("");
  }
  const bool autorun = Objectives.Count() > 0 && platform::Upper(platform::Trim(Objectives.Text(0))) == "AUTORUN";
  if (autorun) RunObjClick();
  ShowStatus();
}

void Window::ObjTimerTimer() {
  if (!unloading_) objectiveRunner_.Tick(*this, *this, dataVariablesPath_);
}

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
  ShowRunning();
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
  SaveAsAction->setEnabled(enabled);
  BeginAction->setEnabled(enabled);
  ShowRunning();
}

void Window::ShowRunning() {
  StopAction->setEnabled(ObjTimer.isActive() || Objectives.Locked());
  ClearQueueAction->setEnabled(!scriptRunner_.WritingScript() && Running.Count() > 0);
  // Whether the list waits for Begin is part of the status line.
  if (WaitsForBegin() != shownWaitsForBegin_) ShowStatus();
}

bool Window::WaitsForBegin() const {
  return startedUp_ && Objectives.Count() > 0 && !ObjTimer.isActive() && !Objectives.Locked();
}

void Window::ShowQueueCount() {
  const int count = Running.Count();
  SelectFrame.setTitle(count == 0 ? QStringLiteral("Selected scripts")
                                  : QStringLiteral("Selected scripts (%1)").arg(count));
  ShowRunning();
}

void Window::ClearQueueClick() {
  if (scriptRunner_.WritingScript()) {
    ShowActivity(platform::Activity::ScriptQueue, "not cleared while a script is being written; Standby gives it up");
    return;
  }
  while (Running.Count() > 0) Running.RemoveItem(Running.Count() - 1);
}

void Window::SetSaved(bool saved) {
  objectivesSaved_ = saved;
  ShowListState();
}

// The list's file name, marked "*" while it has an edit; the whole path in the tip.
void Window::ShowListState() {
  if (!titled_) return;
  const std::string& path = ObjPath.Text();
  const std::size_t last = path.rfind('\\');
  const std::string name = last == std::string::npos ? path : path.substr(last + 1);
  // A long name is shortened in its middle: the lasting part must leave the rest of the
  // line its room.
  const QString shown = ListState.fontMetrics().elidedText(ToQt(name), Qt::ElideMiddle, Px(2400));
  ListState.setText(shown + (objectivesSaved_ ? QString() : QStringLiteral("*")));
  ListState.setToolTip(objectivesSaved_ ? ToQt(path) : ToQt(path) + QStringLiteral(" (edited, not saved)"));
}

}  // namespace shell
