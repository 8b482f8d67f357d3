// window_layout.cpp - Window: where the controls sit, the menus, the wiring of the
// controls to their handlers, the status line and Help.
#include "shell/window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/paths.h"

namespace shell {

namespace {

constexpr int kClientWidth = 9855;   // twips
constexpr int kClientHeight = 4575;  // twips

}  // namespace

void Window::ArrangeWindow() {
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
}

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
