// window.h - Window, Korvan's one window: start-up and shutdown, the settings, the
// script queue panel and the objectives panel.
//
// The window's life is the program's life. Load runs the start-up sequence, Unload the
// shutdown, which ends the process. Every handler is a member named after its control and
// event (DriveChange, AddScriptClick, ...); the controls raise them by the rules of
// controls.h, so assigning a control from code runs the same cascade as the user's change.
// Settings are written the moment a remembered control changes; nothing else saves them.
//
// Around the panels: a menu bar, a status line that shows what the core reports
// (platform/activity.h), how a list ended and what became of the objectives list, and a
// window that can grow beyond the panels' own size, which is its minimum. The caption is
// the product's alone, "XEB Script Korvan v110", so that other programs can find the
// window by it; the list's file and its unsaved mark live in the status line.
//
// An edited objectives list is never dropped unasked and never lands where nobody chose:
// it is saved only into an existing folder, never over a file it was not loaded from
// (Save As excepted: that place was chosen), and a path typed into the path box counts
// once it is whole (Enter or leaving the box). What cannot be saved where it belongs is
// written at close (also on SIGTERM, SIGINT or SIGHUP), or before another list replaces
// it, under a free name ("Objectives.lst.unsaved", then ".unsaved2" ...) in the program
// folder, else the temp folder, else $XDG_STATE_HOME/korvan; Objectives.log and the
// status line say where, and the next start offers to open it. A close by the user asks
// first (Save As, Discard, Cancel); a close on a signal does not.
//
// The controls sit in Qt layouts that keep the classic arrangement; the panels never get
// less than their classic client size, and the menu bar and the status line are added
// to it. A list whose first row is AUTORUN starts by itself whenever it is loaded.
#pragma once

#include <QAction>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "databank/data.h"
#include "platform/activity.h"
#include "runner/objective_runner.h"
#include "runner/panels.h"
#include "runner/script_runner.h"
#include "status/status.h"
#include "shell/controls.h"

namespace shell {

inline constexpr const char* kProductId = "XEB Script Korvan v110";
inline constexpr const char* kAuthorCredit = "Korvan for Linux, by the Korvan developers";
inline constexpr const char* kProductName = "Korvan";
// How long news of finished work stays in the status line.
inline constexpr int kNewsMilliseconds = 5000;

class Window : public QWidget, public runner::ScriptPanel, public runner::ObjectivePanel {
 public:
  // env: Korvan's own, which the window gives to every module it calls.
  explicit Window(platform::Environment& env, QWidget* parent = nullptr);
  ~Window() override;

  // Start-up. Its last step, making sure that VELT runs, goes on after Load returns: a
  // timer brings each look for VELT, and start-up ends when VELT runs (at once when it
  // runs already or is not installed).
  void Load();
  // Shutdown; ends the program through the end hook. Runs once.
  void Unload();

  // What ends the program after the shutdown: flushes and leaves with status 0 at once,
  // from wherever it is called. Tests replace it.
  void SetEndProgram(std::function<void()> end) { endProgram_ = std::move(end); }

  // What the runners are doing: the cycle pause, an objective's wait.
  bool ScriptPausing() const { return scriptRunner_.Pausing(); }
  bool ObjectiveWaiting() const { return objectiveRunner_.Waiting(); }
  // Settings changes not yet written: another program holds the settings databank's
  // lock. A timer finishes them in order; the shutdown finishes what is left.
  int PendingSettings() const { return static_cast<int>(pendingSettings_.size()); }

  // Program-wide values that start-up sets.
  const std::string& ConfigPath() const { return configPath_; }
  const std::string& InputQueuePath() const { return inputQueuePath_; }
  const std::string& DataVariablesPath() const { return dataVariablesPath_; }
  const std::string& OptiDir() const { return optiDir_; }
  bool ObjectivesSaved() const { return objectivesSaved_; }
  // The objectives path used when the objective disk is off: the program folder and
  // "\Objectives.lst".
  std::string DefaultObjectivesPath() const;
  // The objectives list that the next start loads, built as start-up builds it: the
  // default list unless the objective disk is on and is another drive than the program
  // folder's, and then that drive, OptiDir and "\Objectives.lst".
  std::string NextStartListPath() const;
  // Beeps sounded so far (a refused drop is the program's only signal).
  int Beeps() const { return beeps_; }

  // The whole text of the status line (the label shows it shortened when it is long).
  const QString& StatusText() const { return statusText_; }
  // The text of Help > About: name, version and author credit.
  QString AboutText() const;
  // The user guide that Help > User guide (F1) shows: the installed one, else the source's.
  static QString UserGuidePath();
  // Shows the user guide, with its pictures, in a window of its own.
  void ShowUserGuide();
  // Asks the user for an objectives file: a program path, or empty when cancelled.
  // Tests replace the question.
  void SetListChooser(std::function<std::string(bool forSaving)> choose) { chooseList_ = std::move(choose); }
  // The question of OfferKeptList, while it shows (a window of its own that waits for
  // nothing); null otherwise.
  QWidget* KeptListQuestion() const { return keptQuestion_; }

  // Menu commands.
  void StopClick();                                           // Objectives > Stop, Esc
  void OpenObjectivesList(const std::string& programPath);   // File > Open objectives list
  // Saves to the path in the path box; false when the list could not be saved there,
  // and the status line says why.
  bool SaveObjectivesClick();
  // File > Save objectives list as: writes the list to a place the user chose (replacing
  // a file there) and makes it the list's file. False, and the status line says why,
  // when it cannot be written there.
  bool SaveObjectivesAs(const std::string& programPath);
  void SaveObjectivesAsClick();
  // Objectives > Clear queue: empties the script queue unless a script is being written.
  void ClearQueueClick();

  // Handlers.
  void Resize();
  void DriveChange();
  void DirChange();
  void AddScriptClick();
  void RemoveScriptClick();
  void RunningDrop(const std::vector<std::string>& hostPaths);
  void ObjCheckClick();
  void ExecuteClick();
  void JustDoItTimer();
  void ObjectivesClick();
  void ObjectivesDblClick();
  void AddObjClick();
  void RemoveObjClick();
  void MoveUpObjClick();
  void MoveDownObjClick();
  void RunObjClick();
  void ObjClick();
  void ObjDriChange();
  void ObjPathChange();
  void ObjPathKeyPress(int key);
  void ObjTimerTimer();
  void LoadObjectives();
  void SaveObjectives();

  // runner::ScriptPanel
  int RowCount() const override;
  int SelectedRow() const override;
  void SelectRow(int row) override;
  std::string RowText(int row) const override;
  void RemoveRow(int row) override;
  void AppendRow(std::string_view text) override;
  bool ExecuteOn() const override;
  void SwitchToExecute() override;
  void SwitchToStandby() override;
  bool KeepChecked() const override;
  std::string WaitText() const override;

  // runner::ObjectivePanel
  int ObjectiveCount() const override;
  int SelectedObjective() const override;
  void SelectObjective(int row) override;
  std::string ObjectiveText(int row) const override;
  void SetObjTimerEnabled(bool enabled) override;
  void SetObjFrameEnabled(bool enabled) override;

  // The controls, under their names. Frames come before what they hold: members are
  // destroyed in reverse order, so a control goes before its frame. Client holds the
  // three frames between the menu bar and the status line.
  QWidget Client;
  QMenuBar MenuBar;
  // The status line: what is going on at the left (StatusLine), and at the right, always
  // there, the objectives list's file with "*" while it has an edit no save has written.
  QWidget StatusBar;
  QLabel StatusLine;
  QLabel ListState;
  Frame SelectFrame;
  Frame ScriptFileFrame;
  Frame ObjFrame;
  ListBox Running;
  QPushButton AddScript;
  QPushButton RemoveScript;
  QPushButton Execute;
  QPushButton Standby;
  QButtonGroup Switch;
  CheckBox Keep;
  QLabel Label2;
  TextBox xWait;
  CheckBox ObjCheck;
  FolderChooser Dir;
  DriveChooser Drive;
  FileList xFile;
  ListBox Objectives;
  QPushButton MoveUpObj;
  QPushButton MoveDownObj;
  QPushButton RunObj;
  CheckBox Obj;
  DriveChooser ObjDri;
  TextBox ObjPath;
  QLabel Label1;
  TextBox Objective;
  HatchedShape Shape2;
  QPushButton AddObj;
  QPushButton RemoveObj;
  QTimer JustDoIt;
  QTimer ObjTimer;

  // Menu commands, also reached by their shortcuts.
  QAction* OpenAction = nullptr;
  QAction* SaveAction = nullptr;
  QAction* SaveAsAction = nullptr;
  QAction* ClearQueueAction = nullptr;
  QAction* QuitAction = nullptr;
  QAction* BeginAction = nullptr;
  QAction* StopAction = nullptr;
  QAction* GuideAction = nullptr;
  QAction* AboutAction = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Twips in pixels at the screen's logical dpi (15 twips a pixel at 96 dpi).
  int Px(int twips) const;
  // The layouts of the three frames and their controls.
  void LayOutPanels();
  // The font, the menu bar, the panels and the status line, and the least size.
  void ArrangeWindow();
  void BuildMenu();
  void SetMnemonicsAndTips();
  void Connect();
  // How much a part of the status line matters now. Urgent parts (a wait, a lock, a
  // failure) come first, in that order, and are never cut off; news of finished work
  // fades after kNewsMilliseconds.
  enum class Weight { Wait, Lock, Failure, Steady, News };
  void ShowActivity(platform::Activity kind, const std::string& text);
  void ShowListNote(const std::string& text, Weight weight = Weight::Steady);
  static Weight WeightOf(platform::Activity kind, const std::string& text);
  // The list has an edit that no save has written (false) or not (true); the status
  // line's lasting part shows it.
  void SetSaved(bool saved);
  void ShowListState();
  // Stop and Clear queue follow whether a list runs and whether a script is being written.
  void ShowRunning();
  void ShowQueueCount();
  // Moves the path box to a list's path: the objective disk when it is not the default.
  void ShowListPath(const std::string& programPath);
  // The close question for an edit that cannot be saved where it belongs: true when the
  // window may close.
  bool MayClose();
  // A list that is there and not running waits for Begin; the status line says so.
  bool WaitsForBegin() const;
  std::string AskForListFile(bool forSaving);
  void ShowStatus();
  void WatchShownFolder();
  void LookForCompanion();
  std::string PlaceText() const;
  void StoreGeometry(const std::string& text);
  void RestoreGeometry(const std::string& stored);
  void DeleteObjective();
  // Writes the edited list of path where it can be kept (objectives::KeepEdit), and says where.
  void KeepEdit(const std::string& path);
  // At start-up: tells of the newest list kept by an earlier run, and offers to open it.
  // Asked once for each kept file, when the settings can remember it.
  void OfferKeptList();
  // The rows of the list, first to last.
  std::vector<std::string> ObjectiveRows() const;
  void SetSetting(std::string_view key, std::string_view value);
  // Goes on with the settings changes not yet written, in order, as far as it can
  // without waiting; the timer comes back while any is left.
  void WritePendingSettings();
  // Writes what is left of them, waiting at most as long as the shutdown's lock waits.
  void FinishPendingSettings();
  bool PendingSetting(std::string_view key, std::string& value) const;
  std::string Setting(std::string_view key);
  int StoredWindowState();

  std::string configPath_;
  std::string inputQueuePath_;
  std::string dataVariablesPath_;
  std::string optiDir_;
  std::string listFile_;  // host path of the file last loaded or saved
  std::string shownPath_;  // the path box's text after its last Change
  bool objectivesSaved_ = true;
  bool startedUp_ = false;
  std::array<std::string, 4> activity_;  // the latest report of each kind
  std::array<qint64, 4> activitySince_{};  // when it came (ms of clock_)
  std::string listNote_;                 // what became of the objectives list
  Weight listNoteWeight_ = Weight::Steady;
  qint64 listNoteSince_ = 0;
  QElapsedTimer clock_;
  QTimer fadeTimer_;  // takes news off the line when it is no longer new
  QString statusText_;
  QFileSystemWatcher watcher_;
  QTimer geometryTimer_;
  std::unique_ptr<STATUS::RunningWait> companionWait_;
  QTimer companionTimer_;
  bool startedMinimized_ = false;
  bool unloading_ = false;
  int beeps_ = 0;
  int lastStoredState_ = -1;
  std::function<void()> endProgram_;
  platform::Environment& env_;
  std::function<std::string(bool)> chooseList_;
  runner::ScriptRunner scriptRunner_;
  runner::ObjectiveRunner objectiveRunner_;
  std::deque<Data::PendingSet> pendingSettings_;
  QTimer settingsTimer_;
  bool titled_ = false;        // start-up has put up the product's caption
  bool listRunning_ = false;   // Begin or AUTORUN started the list and it has not ended
  bool shownWaitsForBegin_ = false;
  QPointer<QWidget> keptQuestion_;
};

// The process's own ending: flush standard streams, then leave with status 0 without
// running destructors (the window may be deep inside a wait).
void EndProcess();

}  // namespace shell
