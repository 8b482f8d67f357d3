// choosers.cpp - the drive, folder and file choosers: widgets over the folder browsing of
// platform/program_folders.h, which holds every rule about the paths they show.
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cctype>

#include "platform/paths.h"
#include "platform/program_folders.h"
#include "platform/text.h"
#include "shell/controls.h"

namespace shell {

DriveChooser::DriveChooser(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  Refresh();
  // Qt raises activated whenever the user picks an entry, including the one already shown, so
  // comparing against index_ makes onChange run only when the drive really changes.
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index == index_) return;
    index_ = index;
    if (onChange) onChange();
  });
}

// The selection is carried across the rebuild by its drive letter, not by its row. A value of "c:
// [...]" looks up 'c' in the new entries. If that drive is gone, index_ becomes -1 and nothing is
// selected. Signals stay blocked and onChange is not raised either way.
void DriveChooser::Refresh() {
  const std::string current = Value();
  QSignalBlocker block(this);
  clear();
  for (char letter : platform::DriveLetters()) {
    // This turns an upper-case letter into lower case; for example 'C' becomes 'c', which gives
    // "c: [" + root name + "]".
    std::string entry(1, static_cast<char>(letter - 'A' + 'a'));
    entry += ": [" + platform::DriveRootName(letter) + "]";
    addItem(ToQt(entry));
  }
  index_ = current.empty() ? -1 : IndexOf(current[0]);
  setCurrentIndex(index_);
}

std::string DriveChooser::Value() const {
  return index_ < 0 ? std::string() : FromQt(itemText(index_));
}

int DriveChooser::IndexOf(char letter) const {
  // This folds either case to lower, so 'd' and 'D' both match an entry that begins with "d:".
  const char lower = static_cast<char>(platform::UpperChar(letter) - 'A' + 'a');
  for (int i = 0; i < count(); ++i) {
    const QString text = itemText(i);
    if (text.size() >= 2 && text[0] == QChar(lower) && text[1] == QChar(':')) return i;
  }
  return -1;
}

// Only the first character counts: "D:\work" selects drive d. A first character outside A to Z is
// refused. Choosing the drive already selected returns true without raising onChange.
bool DriveChooser::SetValue(std::string_view text) {
  if (text.empty()) return false;
  const char letter = platform::UpperChar(text[0]);
  if (letter < 'A' || letter > 'Z') return false;
  int index = IndexOf(letter);
  if (index < 0) {
    Refresh();  // a drive may have been added since the list was filled
    index = IndexOf(letter);
  }
  if (index < 0) return false;
  if (index == index_) return true;
  index_ = index;
  {
    QSignalBlocker block(this);
    setCurrentIndex(index);
  }
  if (onChange) onChange();
  return true;
}

// The list is rebuilt each time it opens, so it shows the drives as they are now.
void DriveChooser::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

// ---------------------------------------------------------------------------------------

FolderChooser::FolderChooser(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { OpenEntry(row(item)); });
}

// ExistingProgramFolder returns an empty string for a folder it cannot find, and that path is
// refused. The list is refilled before onChange runs, so the handler sees the new folder's rows.
bool FolderChooser::SetPath(std::string_view folder) {
  std::string path = platform::ExistingProgramFolder(folder);
  if (path.empty()) return false;
  if (path == path_) return true;
  path_ = std::move(path);
  Fill();
  if (onChange) onChange();
  return true;
}

std::string FolderChooser::EntryPath(int row) const {
  // Any row outside the list, including -1 when there is no current row, gives an empty path.
  // OpenEntry treats that as nothing to open.
  if (row < 0 || row >= static_cast<int>(entries_.size())) return {};
  return entries_[static_cast<std::size_t>(row)];
}

void FolderChooser::OpenEntry(int row) {
  const std::string path = EntryPath(row);
  if (!path.empty()) SetPath(path);
}

// Fill clears the list and moves the current row to the current folder, so the scroll position is
// saved first and put back afterwards.
void FolderChooser::Reread() {
  const int scrolled = verticalScrollBar()->value();
  Fill();
  verticalScrollBar()->setValue(scrolled);
}

bool FolderChooser::viewportEvent(QEvent* event) {
  if (ShowClippedRowTip(*this, event, [this](int row) { return ToQt(EntryPath(row)); })) return true;
  return QListWidget::viewportEvent(event);
}

void FolderChooser::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OpenEntry(currentRow());
    return;
  }
  QListWidget::keyPressEvent(event);
}

// entries_ runs parallel to the rows: row i stands for entries_[i]. For a folder two levels below
// the root, the levels are shown at 0, 3 and 6 spaces of indent and its subfolders at 9.
void FolderChooser::Fill() {
  QSignalBlocker block(this);
  clear();
  entries_.clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  // The levels from the root down to the current folder; the root shown as "c:\".
  std::string indent;
  for (const platform::FolderLevel& level : platform::FolderLevels(path_)) {
    std::string shown = level.name;
    // An empty entries_ marks the first level, which is the root. Only its first character is
    // lowered.
    if (entries_.empty()) {
      shown[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(shown[0])));
    } else {
      indent += "   ";
      shown = indent + shown;
    }
    addItem(new QListWidgetItem(open, ToQt(shown)));
    entries_.push_back(level.path);
  }
  // The last level row, which is the current folder, becomes current. Signals are still blocked
  // here, so no selection handler runs.
  setCurrentRow(static_cast<int>(entries_.size()) - 1);
  // The current folder's subfolders.
  indent += "   ";
  for (const std::string& name : platform::Subfolders(path_)) {
    addItem(new QListWidgetItem(closed, ToQt(indent + name)));
    entries_.push_back(platform::PathInFolder(path_, name));
  }
}

bool FolderChooser::event(QEvent* event) {
  const bool handled = QListWidget::event(event);
  DrawFocusFrame(*this, event);
  return handled;
}

// ---------------------------------------------------------------------------------------

FileList::FileList(std::string pattern, QWidget* parent) : QListWidget(parent), pattern_(std::move(pattern)) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
    if (onDblClick) onDblClick();
  });
}

// The folder is always read anew, even when it is unchanged, and the selection is not kept. Use
// Reread to keep it.
void FileList::SetFolder(std::string_view folder) {
  folder_ = std::string(folder);
  Fill();
}

void FileList::Fill() {
  // names_ is replaced before the rows, so Count and FileName match the new rows.
  names_ = platform::MatchingFiles(folder_, pattern_);
  QSignalBlocker block(this);
  clear();
  for (const std::string& name : names_) addItem(ToQt(name));
}

// The selection and current row are remembered by file name, not by row number, because rows shift
// when files come or go. If a new file sorts before a selected "b.xeb", that file is still
// reselected at its new row.
void FileList::Reread() {
  std::vector<std::string> selected;
  for (int row = 0; row < Count(); ++row) {
    if (IsSelected(row)) selected.push_back(FileName(row));
  }
  const std::string current = currentRow() >= 0 && currentRow() < Count() ? FileName(currentRow()) : std::string();
  const int scrolled = verticalScrollBar()->value();
  Fill();
  QSignalBlocker block(this);
  for (int row = 0; row < Count(); ++row) {
    // NoUpdate makes the row current without changing which rows are selected.
    if (FileName(row) == current) setCurrentRow(row, QItemSelectionModel::NoUpdate);
    if (std::find(selected.begin(), selected.end(), FileName(row)) != selected.end()) SetSelected(row, true);
  }
  verticalScrollBar()->setValue(scrolled);
}

std::string FileList::FilePath(int row) const { return platform::PathInFolder(folder_, FileName(row)); }

void FileList::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
    onEnter();
    return;
  }
  QListWidget::keyPressEvent(event);
}

bool FileList::viewportEvent(QEvent* event) {
  // The tip shows the file's full path, not just its name.
  if (ShowClippedRowTip(*this, event, [this](int row) { return ToQt(FilePath(row)); })) return true;
  return QListWidget::viewportEvent(event);
}

bool FileList::event(QEvent* event) {
  const bool handled = QListWidget::event(event);
  DrawFocusFrame(*this, event);
  return handled;
}

bool FileList::IsSelected(int row) const {
  // item() returns null for a row outside the list, which reads as not selected.
  const QListWidgetItem* it = item(row);
  return it && it->isSelected();
}

void FileList::SetSelected(int row, bool selected) {
  if (QListWidgetItem* it = item(row)) it->setSelected(selected);
}

}  // namespace shell
