// window.h - Window, Korvan's one window: start-up and shutdown, the settings, the
// script queue panel and the objectives panel.
//
// The window's life is the program's life. Load runs the start-up sequence, Unload the
// shutdown, which ends the process. Every handler is a member named after its control and
// event (DriveChange, AddScriptClick, ...); the controls raise them by the rules of
// controls.h, so assigning a control from code runs the same cascade as the user's change.
// Settings are written the moment a remembered control changes; nothing else saves them.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/panels.h"
#include "shell/controls.h"

namespace shell {

inline constexpr const char* kProductId = "XEB Script Korvan v110";
inline constexpr const char* kAuthorCredit = "Korvan for Linux, by the Korvan developers";

class Window : public QWidget, public runner::ScriptPanel, public runner::ObjectivePanel {
 public:
  explicit Window(QWidget* parent = nullptr);
  ~Window() override;

  // Start-up: returns once VELT runs, or at once when VELT is not installed.
  void Load();
  // Shutdown; ends the program through the end hook. Runs once.
  void Unload();

  // What ends the program after the shutdown: flushes and leaves with status 0 at once,
  // from wherever it is called. Tests replace it.
  void SetEndProgram(std::function<void()> end) { endProgram_ = std::move(end); }

  // The variable references of the objectives, resolved against DataVariablesPath.
  std::string xReplace_variables(std::string_view text);
  std::string xReplaceAll(std::string_view text);

  // Program-wide values that start-up sets.
  const std::string& ConfigPath() const { return configPath_; }
  const std::string& InputQueuePath() const { return inputQueuePath_; }
  const std::string& DataVariablesPath() const { return dataVariablesPath_; }
  const std::string& OptiDir() const { return optiDir_; }
  bool ObjectivesSaved() const { return objectivesSaved_; }
  // The objectives path used when the objective disk is off: the program folder and
  // "\Objectives.lst".
  std::string DefaultObjectivesPath() const;
  // Beeps sounded so far (a refused drop is the program's only signal).
  int Beeps() const { return beeps_; }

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
  // destroyed in reverse order, so a control goes before its frame.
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

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Twips in pixels at the screen's logical dpi (15 twips a pixel at 96 dpi).
  int Px(int twips) const;
  void Place(QWidget& control, int left, int top, int width, int height);
  void Connect();
  void SetSetting(std::string_view key, std::string_view value);
  std::string Setting(std::string_view key);
  int StoredWindowState();
  // The list may be written at path: nothing is there yet, or it is the file the list
  // was last loaded from or saved to.
  bool MaySaveAt(const std::string& path) const;

  std::string configPath_;
  std::string inputQueuePath_;
  std::string dataVariablesPath_;
  std::string optiDir_;
  std::string listFile_;  // host path of the file last loaded or saved
  bool objectivesSaved_ = true;
  bool startedMinimized_ = false;
  bool unloading_ = false;
  int beeps_ = 0;
  int lastStoredState_ = -1;
  std::function<void()> endProgram_;
};

// The process's own ending: flush standard streams, then leave with status 0 without
// running destructors (the window may be deep inside a wait).
void EndProcess();

}  // namespace shell
