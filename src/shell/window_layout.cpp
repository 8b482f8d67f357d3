// window_layout.cpp - Window: where the controls sit, the menus, the wiring of the
// controls to their handlers, the status line and Help.
#include "shell/window.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QTextBrowser>
#include <QToolTip>
#include <QMessageBox>
#include <QUrl>
#include <QGridLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "shell/list_dialog.h"

namespace shell {

namespace {

constexpr int kClientWidth = 9855;   // twips
constexpr int kClientHeight = 4575;  // twips

}  // namespace

void Window::ArrangeWindow() {
  // A small, narrow face keeps the panels close to their classic size. The menus, tips
  // and questions, which are windows of their own, take the same face: one font file in
  // memory rather than two.
  QFont face = font();
  face.setPointSizeF(8);
  face.setStretch(QFont::SemiCondensed);
  QApplication::setFont(face);
  setFont(face);

  StatusLine.setTextFormat(Qt::PlainText);
  StatusLine.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  StatusLine.setContentsMargins(Px(120), 1, Px(120), 2);
  StatusLine.setMinimumHeight(StatusLine.fontMetrics().height() + 3);
  ListState.setObjectName(QStringLiteral("listState"));
  ListState.setTextFormat(Qt::PlainText);
  ListState.setContentsMargins(Px(120), 1, Px(120), 2);
  ListState.setFrameShape(QFrame::StyledPanel);
  ListState.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* bar = new QHBoxLayout(&StatusBar);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  bar->addWidget(&StatusLine, 1);
  bar->addWidget(&ListState);
  BuildMenu();
  SetMnemonicsAndTips();
  LayOutPanels();

  // The menu bar above the panels and the status line below are added to the panels'
  // size, never taken from it.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(&MenuBar);
  layout->addWidget(&Client, 1);
  layout->addWidget(&StatusBar);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  resize(layout->minimumSize());
  layout->activate();
}

int Window::Px(int twips) const {
  const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  return static_cast<int>((static_cast<long long>(twips) * dpi + 720) / 1440);
}

namespace {

// A button keeps its classic size, or more when its caption needs it, at every window size.
void KeepSize(QWidget& control, int width, int height) {
  control.setMinimumSize(QSize(width, height).expandedTo(control.sizeHint()));
  control.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QGridLayout* FrameGrid(Frame& frame, int gap) {
  auto* grid = new QGridLayout(&frame);
  // The frame keeps room for its caption and border itself.
  grid->setContentsMargins(gap / 2, 0, gap / 2, gap / 3);
  grid->setHorizontalSpacing(gap);
  grid->setVerticalSpacing(gap / 3);
  return grid;
}

}  // namespace

// The frames keep the classic arrangement: the queue and the browser side by side above,
// the objectives below across the whole width. More room goes to the lists, the folder
// chooser and the two text boxes of the objectives panel; buttons, check boxes and the
// hatched mark keep their size.
void Window::LayOutPanels() {
  const int gap = Px(90);
  // The frames tile the client area with their classic gaps, and never get less than
  // their classic sizes: the panels are at least the classic client size.
  auto* panels = new QGridLayout(&Client);
  // At a fractional scale a child's place and size are rounded apart: a pixel left free at
  // the right and the bottom, and between controls that would touch, keeps every border
  // inside what holds it and clear of its neighbour.
  panels->setContentsMargins(0, 0, 1, 1);
  panels->setSpacing(Px(105));
  panels->setColumnMinimumWidth(0, Px(4695));
  panels->setColumnMinimumWidth(1, Px(kClientWidth - 4695 - 105));
  panels->setRowMinimumHeight(0, Px(2535));
  panels->setRowMinimumHeight(1, Px(kClientHeight - 2535 - 105));
  panels->addWidget(&SelectFrame, 0, 0);
  panels->addWidget(&ScriptFileFrame, 0, 1);
  panels->addWidget(&ObjFrame, 1, 0, 1, 2);
  panels->setColumnStretch(0, 4695);
  panels->setColumnStretch(1, 5055);
  panels->setRowStretch(0, 2535);
  panels->setRowStretch(1, 1935);

  for (QPushButton* button : {&AddScript, &RemoveScript, &Execute, &Standby}) KeepSize(*button, Px(855), Px(375));
  QGridLayout* queue = FrameGrid(SelectFrame, gap);
  auto* queueButtons = new QVBoxLayout;
  queueButtons->setSpacing(1);
  queueButtons->addWidget(&AddScript);
  queueButtons->addWidget(&RemoveScript);
  queueButtons->addSpacing(Px(105));
  queueButtons->addWidget(&Execute);
  queueButtons->addWidget(&Standby);
  queueButtons->addStretch(1);
  queue->addWidget(&Running, 0, 0);
  queue->addLayout(queueButtons, 0, 1);
  auto* pause = new QHBoxLayout;
  pause->setSpacing(gap);
  pause->addWidget(&Keep);
  pause->addStretch(1);
  pause->addWidget(&Label2);
  pause->addWidget(&xWait);
  xWait.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  xWait.setFixedWidth(std::max(Px(975), xWait.fontMetrics().horizontalAdvance(QStringLiteral(" 86400")) + 12));
  queue->addLayout(pause, 1, 0, 1, 2);
  queue->addWidget(&ObjCheck, 2, 0, 1, 2);
  queue->setRowStretch(0, 1);
  queue->setColumnStretch(0, 1);

  QGridLayout* browser = FrameGrid(ScriptFileFrame, gap);
  browser->addWidget(&Dir, 0, 0);
  browser->addWidget(&Drive, 1, 0);
  browser->addWidget(&xFile, 0, 1, 2, 1);
  browser->setRowStretch(0, 1);
  browser->setColumnStretch(0, 2295);
  browser->setColumnStretch(1, 2535);

  for (QPushButton* button : {&MoveUpObj, &MoveDownObj, &RunObj}) KeepSize(*button, Px(1095), Px(495));
  for (QPushButton* button : {&AddObj, &RemoveObj}) KeepSize(*button, Px(1095), Px(375));
  KeepSize(Shape2, Px(1095), Px(375));
  QGridLayout* list = FrameGrid(ObjFrame, gap);
  auto* listButtons = new QVBoxLayout;
  listButtons->setSpacing(1);
  listButtons->addWidget(&MoveUpObj);
  listButtons->addWidget(&MoveDownObj);
  listButtons->addSpacing(Px(105));
  listButtons->addWidget(&RunObj);
  listButtons->addStretch(1);
  auto* file = new QGridLayout;
  file->setHorizontalSpacing(gap);
  file->setVerticalSpacing(Px(30));
  file->addWidget(&Obj, 0, 0, 1, 3);
  file->addWidget(&ObjDri, 1, 0);
  file->addWidget(&ObjPath, 1, 1, 1, 2);
  file->addWidget(&Label1, 2, 0, 1, 3);
  file->addWidget(&Objective, 3, 0, 1, 3);
  auto* adding = new QHBoxLayout;
  adding->setSpacing(gap);
  adding->addWidget(&Shape2);
  adding->addStretch(1);
  adding->addWidget(&AddObj);
  adding->addWidget(&RemoveObj);
  file->addLayout(adding, 4, 0, 1, 3);
  file->setRowStretch(5, 1);
  file->setColumnStretch(1, 1);
  ObjDri.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  list->addWidget(&Objectives, 0, 0);
  list->addLayout(listButtons, 0, 1);
  list->addLayout(file, 0, 2);
  list->setColumnStretch(0, 4815);
  list->setColumnStretch(2, 3495);
}

namespace {

// The user guide in a window of its own, pictures included: they are found beside the
// guide, as its links name them. One window; F1 again brings it to the front.
QDialog* ShowGuideText(QWidget* parent, const QString& path) {
  if (auto* shown = parent->findChild<QDialog*>(QStringLiteral("userGuide"))) {
    shown->raise();
    shown->activateWindow();
    return shown;
  }
  auto* viewer = new QDialog(parent);
  viewer->setObjectName(QStringLiteral("userGuide"));
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->setWindowTitle(QStringLiteral("Korvan user guide"));
  auto* text = new QTextBrowser(viewer);
  text->setOpenExternalLinks(true);
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    text->setSearchPaths({QFileInfo(path).absolutePath()});
    text->document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QStringLiteral("/")));
    text->setMarkdown(QString::fromUtf8(file.readAll()));
  } else {
    text->setPlainText(QStringLiteral("The user guide is not installed (%1).").arg(path));
  }
  auto* layout = new QVBoxLayout(viewer);
  layout->addWidget(text);
  viewer->resize(760, 600);
  viewer->show();
  return viewer;
}

}  // namespace

std::string Window::AskForListFile(bool forSaving) {
  const std::string& path = ObjPath.Text();
  const std::size_t last = path.rfind('\\');
  ListFileDialog dialog(this, last == std::string::npos ? platform::ProgramFolder() : path.substr(0, last), forSaving);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.Chosen();
}

void Window::ShowUserGuide() { ShowGuideText(this, UserGuidePath()); }

void Window::BuildMenu() {
  chooseList_ = [this](bool forSaving) { return AskForListFile(forSaving); };
  QMenu* file = MenuBar.addMenu(QStringLiteral("&File"));
  OpenAction = file->addAction(QStringLiteral("&Open objectives list\u2026"), this, [this] {
    if (!chooseList_) return;
    const std::string path = chooseList_(false);
    if (!path.empty()) OpenObjectivesList(path);
  });
  OpenAction->setShortcut(QKeySequence::Open);
  SaveAction = file->addAction(QStringLiteral("&Save objectives list"), this, [this] {
    ObjPath.Finish();  // a path still being typed counts as whole now
    SaveObjectivesClick();
  });
  SaveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  SaveAsAction = file->addAction(QStringLiteral("Save objectives list &as\u2026"), this, [this] { SaveObjectivesAsClick(); });
  SaveAsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  file->addSeparator();
  QuitAction = file->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
  QuitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

  QMenu* objectives = MenuBar.addMenu(QStringLiteral("&Objectives"));
  BeginAction = objectives->addAction(QStringLiteral("&Begin"), this, [this] { RunObjClick(); });
  BeginAction->setShortcut(QKeySequence(Qt::Key_F5));
  StopAction = objectives->addAction(QStringLiteral("&Stop"), this, [this] { StopClick(); });
  StopAction->setShortcut(QKeySequence(Qt::Key_Escape));
  StopAction->setEnabled(false);
  objectives->addSeparator();
  ClearQueueAction = objectives->addAction(QStringLiteral("&Clear queue"), this, [this] { ClearQueueClick(); });
  ClearQueueAction->setEnabled(false);

  QMenu* help = MenuBar.addMenu(QStringLiteral("&Help"));
  GuideAction = help->addAction(QStringLiteral("&User guide"), this, [this] { ShowUserGuide(); });
  GuideAction->setShortcut(QKeySequence::HelpContents);
  AboutAction = help->addAction(QStringLiteral("&About Korvan"), this,
                                [this] { QMessageBox::about(this, QStringLiteral("About Korvan"), AboutText()); });
  // The shortcuts work while the menu bar is hidden or the focus is anywhere in the window.
  for (QAction* action : {OpenAction, SaveAction, SaveAsAction, QuitAction, BeginAction, StopAction, ClearQueueAction,
                          GuideAction, AboutAction}) {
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
  xWait.setToolTip(QStringLiteral("Pause of continuous mode in seconds: the number the text begins with (2.5 "
                                   "is two and a half seconds), 0 when it begins with none"));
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
  Obj.onClick = [this] { ObjClick(); };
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
    StoreGeometry(PlaceText());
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
  for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(Running.model(), change, this, [this] { ShowQueueCount(); });
  }
  connect(Running.model(), &QAbstractItemModel::modelReset, this, [this] { ShowQueueCount(); });
}

// ---------------------------------------------------------------------------------------
// The status line

void Window::ShowActivity(platform::Activity kind, const std::string& reported) {
  std::string text = reported;
  if (kind == platform::Activity::Objective) {
    // The runner clears its line when the list has run to its end; a person is told so.
    if (text.empty() && listRunning_) text = "Objectives list finished";
    if (text.empty() || text.rfind("Objectives stopped", 0) == 0 || text == "Objectives list finished") {
      listRunning_ = false;
    }
  }
  const std::size_t at = static_cast<std::size_t>(kind);
  // News told again is new again (a queue that cycles writes the same script anew).
  if (activity_[at] == text && WeightOf(kind, text) != Weight::News) return;
  activity_[at] = text;
  activitySince_[at] = clock_.elapsed();
  ShowStatus();
}

void Window::ShowListNote(const std::string& text, Weight weight) {
  if (listNote_ == text && listNoteWeight_ == weight && weight != Weight::News) return;
  listNote_ = text;
  listNoteWeight_ = weight;
  listNoteSince_ = clock_.elapsed();
  ShowStatus();
}

// The core tells its states as texts; which of them are a wait, a lock or a failure is
// read from the words each part of the core uses.
Window::Weight Window::WeightOf(platform::Activity kind, const std::string& text) {
  switch (kind) {
    case platform::Activity::Companion:
      if (text.find(": starting") != std::string::npos) return Weight::Wait;
      if (text.find(": cannot be started") != std::string::npos || text.find("Refused") != std::string::npos) {
        return Weight::Failure;
      }
      return Weight::Steady;
    case platform::Activity::Objective:
      if (text.find(", now \"") != std::string::npos) return Weight::Wait;
      if (text == "Objectives list finished" || text.rfind("Objectives stopped", 0) == 0) return Weight::News;
      return Weight::Steady;
    case platform::Activity::ScriptQueue:
      return text.rfind("held:", 0) == 0 ? Weight::Failure : Weight::News;
    case platform::Activity::LockWait:
      return Weight::Lock;
  }
  return Weight::Steady;
}

namespace {

constexpr const char* kSeparator = "   |   ";

// The height of text wrapped at words into the width, in lines of the font.
int LinesFor(const QFontMetrics& metrics, const QString& text, int width) {
  if (text.isEmpty()) return 1;
  const QRect needed = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
  return std::max(1, (needed.height() + metrics.lineSpacing() - 1) / metrics.lineSpacing());
}

}  // namespace

// What matters now comes first: a wait, a lock, a failure, each whole, on as many lines
// as they need; then the steady states (VELT, the objective running, the list); then
// news of finished work while it is new. What follows the urgent parts is shortened to
// the lines they take (one line when there are none); the whole text is in the tip.
void Window::ShowStatus() {
  const qint64 now = clock_.elapsed();
  qint64 nextFade = -1;
  QStringList groups[5];
  auto add = [&](Weight weight, const std::string& text, qint64 since) {
    if (text.empty()) return;
    if (weight == Weight::News) {
      const qint64 fadesAt = since + kNewsMilliseconds;
      if (fadesAt <= now) return;
      if (nextFade < 0 || fadesAt < nextFade) nextFade = fadesAt;
    }
    groups[static_cast<int>(weight)] << ToQt(text);
  };
  for (std::size_t kind = 0; kind < activity_.size(); ++kind) {
    const auto activity = static_cast<platform::Activity>(kind);
    const std::string& text = activity_[kind];
    add(WeightOf(activity, text), text.empty() || activity != platform::Activity::ScriptQueue ? text : "Queue: " + text,
        activitySince_[kind]);
  }
  add(listNoteWeight_, listNote_, listNoteSince_);
  shownWaitsForBegin_ = WaitsForBegin();
  if (shownWaitsForBegin_) groups[static_cast<int>(Weight::Steady)] << QStringLiteral("Objectives list waits for Begin (F5)");
  if (nextFade >= 0) {
    fadeTimer_.start(static_cast<int>(nextFade - now));
  } else {
    fadeTimer_.stop();
  }

  const QString separator = QString::fromLatin1(kSeparator);
  const QString urgent = (groups[0] + groups[1] + groups[2]).join(separator);
  const QString rest = (groups[3] + groups[4]).join(separator);
  statusText_ = urgent.isEmpty() ? rest : rest.isEmpty() ? urgent : urgent + separator + rest;

  const QFontMetrics metrics = StatusLine.fontMetrics();
  const QMargins margins = StatusLine.contentsMargins();
  const int room = std::max(StatusLine.width() - margins.left() - margins.right(), 40);
  const int lines = LinesFor(metrics, urgent, room);
  QString shown = statusText_;
  if (urgent.isEmpty()) {
    shown = metrics.elidedText(rest, Qt::ElideRight, room);
  } else if (!rest.isEmpty() && LinesFor(metrics, shown, room) > lines) {
    // As much of the rest as the urgent parts' last line leaves room for.
    shown = urgent;
    for (int width = metrics.horizontalAdvance(rest); width > metrics.averageCharWidth() * 8; width = width * 4 / 5) {
      const QString candidate = urgent + separator + metrics.elidedText(rest, Qt::ElideRight, width);
      if (LinesFor(metrics, candidate, room) <= lines) {
        shown = candidate;
        break;
      }
    }
  }
  StatusLine.setWordWrap(lines > 1);
  StatusLine.setText(shown);
  StatusLine.setToolTip(statusText_);
  const int height = lines * metrics.lineSpacing() + margins.top() + margins.bottom() + 1;
  StatusLine.setMinimumHeight(std::max(height, metrics.height() + 3));
}

// ---------------------------------------------------------------------------------------
// Help

QString Window::AboutText() const {
  return QStringLiteral("%1\nVersion %2\n\n%3\n\n%4")
      .arg(QString::fromUtf8(kProductName), QStringLiteral(KORVAN_VERSION), QString::fromUtf8(kProductId),
           QString::fromUtf8(kAuthorCredit));
}

// An installed korvan reads the installed guide; one run from a build reads the guide
// beside its sources, which matches what it was built from.
QString Window::UserGuidePath() {
  const QString installed = QStringLiteral(KORVAN_INSTALLED_GUIDE);
  const QString source = QStringLiteral(KORVAN_SOURCE_GUIDE);
  const bool fromBuild = QCoreApplication::applicationDirPath() != QStringLiteral(KORVAN_INSTALLED_BINDIR);
  if (fromBuild && QFileInfo::exists(source)) return source;
  return QFileInfo::exists(installed) ? installed : source;
}

}  // namespace shell
