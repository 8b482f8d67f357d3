// list_dialog.cpp - the objectives list's file dialog in program paths.
#include "shell/list_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPaintEvent>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QUrl>

#include "platform/files.h"
#include "platform/paths.h"
#include "shell/controls.h"

namespace shell {

namespace {

QString HostText(const std::string& hostPath) { return QFile::decodeName(QByteArray::fromStdString(hostPath)); }
std::string HostBytes(const QString& hostPath) { return QFile::encodeName(hostPath).toStdString(); }

// A host folder as the program names it: "C:\work2", a drive's root "C:\".
QString ProgramText(const QString& hostFolder) {
  std::string path = platform::ProgramPath(HostBytes(hostFolder));
  if (path.size() == 2 && path[1] == ':') path += '\\';
  return ToQt(path);
}

// The side bar's rows are drive roots; the model names them after their host folders
// ("drive_c", "/") and renames them whenever it looks again, so the names are given where
// the rows are drawn.
class DriveNames : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static QString NameOf(const QModelIndex& index) {
    const QUrl url = index.data(Qt::UserRole + 1).toUrl();  // the side bar's URL role
    return url.isLocalFile() ? ProgramText(url.toLocalFile()) : index.data().toString();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = NameOf(index);
  }
};

}  // namespace

ListFileDialog::ListFileDialog(QWidget* parent, const std::string& startFolder, bool forSaving)
    : QFileDialog(parent, forSaving ? QStringLiteral("Save objectives list as") : QStringLiteral("Open objectives list"),
                  HostText(platform::HostPath(startFolder)), QStringLiteral("Objectives lists (*.lst);;All files (*)")),
      forSaving_(forSaving) {
  setObjectName(QStringLiteral("listFileDialog"));
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QList<QUrl> drives;
  for (char letter : platform::DriveLetters()) drives << QUrl::fromLocalFile(HostText(platform::DriveRoot(letter)));
  setSidebarUrls(drives);
  if (auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"))) sidebar->setItemDelegate(new DriveNames(sidebar));
  if (auto* lookIn = findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
    lookIn->installEventFilter(this);
    lookIn->view()->setItemDelegate(new DriveNames(lookIn->view()));
  }
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    name->setPlaceholderText(QStringLiteral("a name, or a path such as C:\\lists\\Objectives.lst"));
  }
}

QString ListFileDialog::SidebarName(int row) const {
  auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"));
  if (!sidebar || row < 0 || row >= sidebar->model()->rowCount()) return {};
  return DriveNames::NameOf(sidebar->model()->index(row, 0));
}

QString ListFileDialog::ShownFolder() const { return ProgramText(directory().absolutePath()); }

// The folder above the files is drawn as a program path; its drop-down lists the folders
// above it the same way.
bool ListFileDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* lookIn = qobject_cast<QComboBox*>(watched);
  if (!lookIn || event->type() != QEvent::Paint) return QFileDialog::eventFilter(watched, event);
  QStylePainter painter(lookIn);
  QStyleOptionComboBox option;
  option.initFrom(lookIn);
  option.editable = false;
  option.frame = true;
  option.currentText = ShownFolder();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  return true;
}

void ListFileDialog::accept() {
  const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const std::string typed = name ? platform::TypedProgramPath(FromQt(name->text())) : std::string();
  if (!typed.empty() && (forSaving_ || platform::IsFile(typed))) {
    chosen_ = typed;
    done(QDialog::Accepted);
    return;
  }
  QFileDialog::accept();
  if (result() == QDialog::Accepted && !selectedFiles().isEmpty()) {
    chosen_ = platform::ProgramPath(HostBytes(selectedFiles().front()));
  }
}

}  // namespace shell
