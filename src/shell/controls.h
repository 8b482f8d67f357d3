// controls.h - the window's controls, with one rule for how they raise their handlers.
//
// The start-up sequence and both panels are written as cascades: assigning a control a
// value from code must run the same handler that the user's change would run, to its
// end, before the assignment returns, and assigning the value the control already has
// must run nothing. Qt's own signals fire differently for code and for the user, so every
// control here keeps its value itself, sets the widget with its signals blocked, and
// raises its handler from one place for both.
//
// Values are the system's texts (bytes, program paths with "\" separators); the widgets
// only display them. A row read from a file is written back byte for byte even when it
// is not valid UTF-8.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

QString ToQt(std::string_view text);
std::string FromQt(const QString& text);

// Check box: Click runs on every change of its value, by the user or from code.
class CheckBox : public QCheckBox {
 public:
  explicit CheckBox(const char* caption, QWidget* parent = nullptr);
  bool Value() const { return value_; }
  void SetValue(bool value);
  std::function<void()> onClick;

 private:
  bool value_ = false;
};

// One-line text box: Change on every edit and on every new text from code; KeyPress for
// each typed character with its code (13 for Enter), also while read-only.
//
// A box that takes its text whole (TakeWholeText) raises Change only when the user has
// finished: on Enter (before the KeyPress of Enter) or when it loses the focus, so that a
// path typed character by character is acted on once. A box refuses no text.
class TextBox : public QLineEdit {
 public:
  explicit TextBox(QWidget* parent = nullptr);
  const std::string& Text() const { return text_; }
  void SetText(std::string_view text);
  void TakeWholeText() { wholeText_ = true; }
  // Takes the text the user has typed so far as finished.
  void Finish() { TakeEdit(true); }
  // True while Change runs for the user's own text, false for a text set from code.
  bool ChangeFromUser() const { return changeFromUser_; }
  std::function<void()> onChange;
  std::function<void(int key)> onKeyPress;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void TakeEdit(bool finished);
  void RaiseChange(bool fromUser);
  std::string text_;
  bool wholeText_ = false;
  bool changeFromUser_ = false;
};

// List of rows with at most one selected row. Click runs when the selected row changes
// (by the user or from code) and when the user clicks a row; DblClick after a
// double-click, whose first click has selected the row. Files dropped on it reach onDrop
// as host paths when it accepts drops; its rows can be dragged out as text.
class ListBox : public QListWidget {
 public:
  explicit ListBox(QWidget* parent = nullptr);
  int Count() const { return static_cast<int>(rows_.size()); }
  const std::string& Text(int row) const;
  int Selected() const { return selected_; }
  void Select(int row);  // -1 selects none
  void AddItem(std::string_view text);
  void SetItemText(int row, std::string_view text);  // the selection stays where it is
  void RemoveItem(int row);  // no row is selected afterwards
  void Clear();              // no row is selected afterwards

  // Drops: the host paths of the dropped files (none when the drop carries no file).
  void AcceptFileDrops(std::function<void(const std::vector<std::string>& hostPaths)> onDrop);

  // A locked list still scrolls, but ignores clicks, keys and drops.
  void SetLocked(bool locked) { locked_ = locked; }
  bool Locked() const { return locked_; }

  std::function<void()> onClick;
  std::function<void()> onDblClick;
  std::function<void()> onDelete;  // the Delete key

 protected:
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  bool event(QEvent* event) override;

 private:
  void ShowSelection();
  void SelectionChangedByUser();

  std::vector<std::string> rows_;
  int selected_ = -1;
  bool clickRaised_ = false;
  bool locked_ = false;
  std::function<void(const std::vector<std::string>&)> onDrop_;
};

// Drive chooser: one entry per drive of the prefix, "c: [drive_c]". Its value is the
// selected entry; assigning a text selects the drive of its first letter, and a text that
// names no drive is refused. Change runs when the drive changes.
class DriveChooser : public QComboBox {
 public:
  explicit DriveChooser(QWidget* parent = nullptr);
  std::string Value() const;
  // False when refused.
  bool SetValue(std::string_view text);
  void Refresh();
  std::function<void()> onChange;

 protected:
  void showPopup() override;

 private:
  int IndexOf(char letter) const;
  int index_ = -1;
};

// Folder chooser in the classic manner: the folders from the drive's root down to the
// current folder, then the current folder's subfolders; a double-click (or Enter) opens
// one. Its value is a program path; a root ends with "\", other folders do not. A folder
// that does not exist is refused. Change runs when the folder changes.
class FolderChooser : public QListWidget {
 public:
  explicit FolderChooser(QWidget* parent = nullptr);
  const std::string& Path() const { return path_; }
  // False when refused.
  bool SetPath(std::string_view folder);
  // The folder an entry stands for.
  std::string EntryPath(int row) const;
  void OpenEntry(int row);
  // Lists the folder again (its subfolders may have changed); the folder stays.
  void Reread();
  std::function<void()> onChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Fill();
  std::string path_;
  std::vector<std::string> entries_;
};

// File list: the files of one folder whose names match a pattern ("*.xeb", without
// regard to case), sorted by name, with extended selection. DblClick runs after a
// double-click on a row.
class FileList : public QListWidget {
 public:
  FileList(std::string pattern, QWidget* parent = nullptr);
  const std::string& Folder() const { return folder_; }
  void SetFolder(std::string_view folder);  // reads the folder anew
  // Reads the folder again; the files that were selected and are still there stay so.
  void Reread();
  // The program path of a row's file.
  std::string FilePath(int row) const;
  int Count() const { return static_cast<int>(names_.size()); }
  const std::string& FileName(int row) const { return names_.at(static_cast<std::size_t>(row)); }
  bool IsSelected(int row) const;
  void SetSelected(int row, bool selected);
  std::function<void()> onDblClick;
  std::function<void()> onEnter;  // Enter or Return

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Fill();
  std::string pattern_;
  std::string folder_;
  std::vector<std::string> names_;
};

// The lists show the keyboard focus even when empty or without a current row: a frame in
// the highlight colour, drawn over the list's own when it has the focus. Call from the
// list's event() with the paint event, after the list has painted. (A style sheet would
// do it too, at the cost of about a megabyte of memory.)
void DrawFocusFrame(QWidget& list, QEvent* event);

// For a list's tool-tip event: shows the full text of the row under the pointer when the
// row's own text is clipped, and nothing otherwise. False for other events.
bool ShowClippedRowTip(QListWidget& list, QEvent* event, const std::function<QString(int row)>& fullText);

// Frame: an etched border with its caption in the band above the first row of controls.
// Drawn here rather than by the style, whose group box is taller and scales pixmaps.
class Frame : public QGroupBox {
 public:
  Frame(const char* caption, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Borderless rectangle with a diagonal hatch.
class HatchedShape : public QWidget {
 public:
  explicit HatchedShape(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace shell
