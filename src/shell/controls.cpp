// controls.cpp - the window's controls and how they raise their handlers.
#include "shell/controls.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QSignalBlocker>
#include <QHelpEvent>
#include <QToolTip>
#include <QUrl>

namespace shell {

// The explicit length means the view need not end in a null byte. Bytes that are not valid UTF-8
// only change what is displayed; the controls keep the original bytes themselves.
QString ToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// A row is shown, and told in its tip, by its first few thousand characters: laying out
// a row of megabytes (an objectives list of one long line) costs the window seconds per
// megabyte and a multiple of its size in memory, and nobody reads that far across one
// line. The list keeps the whole text; only the picture is cut.
constexpr qsizetype kShownRowLength = 4096;

// The limit counts bytes, not characters. A 5000-byte row shows its first 4096 bytes plus an
// ellipsis (U+2026). A row of 4096 bytes or fewer is shown whole.
QString ShownRow(std::string_view text) {
  if (text.size() <= static_cast<std::size_t>(kShownRowLength)) return ToQt(text);
  QString shown = ToQt(text.substr(0, static_cast<std::size_t>(kShownRowLength)));
  // A character cut in two by the byte count shows as a replacement mark: dropped.
  if (!shown.isEmpty() && shown.back() == QChar::ReplacementCharacter) shown.chop(1);
  return shown + QChar(0x2026);
}

}  // namespace

std::string FromQt(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// ---------------------------------------------------------------------------------------

CheckBox::CheckBox(const char* caption, QWidget* parent) : QCheckBox(QString::fromUtf8(caption), parent) {
  // clicked comes only from the user, never from setChecked, so this is where the user's change is
  // recorded. Changes from code go through SetValue instead.
  connect(this, &QCheckBox::clicked, this, [this](bool checked) {
    value_ = checked;
    if (onClick) onClick();
  });
}

// value_ is updated before onClick runs, so the handler reads the new value through Value().
void CheckBox::SetValue(bool value) {
  if (value == value_) return;
  value_ = value;
  {
    QSignalBlocker block(this);
    setChecked(value);
  }
  if (onClick) onClick();
}

// ---------------------------------------------------------------------------------------

TextBox::TextBox(QWidget* parent) : QLineEdit(parent) {
  // textEdited fires only for the user's typing, not for setText, so SetText raises its own
  // Change.
  connect(this, &QLineEdit::textEdited, this, [this] { TakeEdit(false); });
}

void TextBox::SetText(std::string_view text) {
  if (text == text_) return;
  text_ = std::string(text);
  {
    QSignalBlocker block(this);
    setText(ToQt(text));
  }
  RaiseChange(false);
}

// ChangeFromUser reads true only while this handler call lasts.
void TextBox::RaiseChange(bool fromUser) {
  changeFromUser_ = fromUser;
  if (onChange) onChange();
  changeFromUser_ = false;
}

// The user's text as it stands becomes the box's text when the box takes it: at once for
// an ordinary box, when finished for one that takes its text whole.
void TextBox::TakeEdit(bool finished) {
  const std::string shown = FromQt(text());
  if (wholeText_ && !finished) return;
  // Unchanged text raises nothing. So a whole-text box that has already taken its text on Enter
  // does not raise Change again when it later loses the focus.
  if (shown == text_) return;
  text_ = shown;
  RaiseChange(true);
}

void TextBox::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The edit is taken before KeyPress(13) runs, so the Change handler has already seen the text.
  // Other keys report the first typed character only when it is printable (code 32 or more); keys
  // such as Backspace report nothing.
  if (enter) TakeEdit(true);
  if (onKeyPress) {
    if (enter) {
      onKeyPress(13);
    } else if (!event->text().isEmpty() && event->text()[0].unicode() >= 32) {
      onKeyPress(event->text()[0].unicode());
    }
  }
  // KeyPress runs before the base class applies the key, so the handler sees the text as it was
  // before this character.
  QLineEdit::keyPressEvent(event);
}

void TextBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The base class runs first; leaving the box then finishes a whole-text edit.
  TakeEdit(true);
}

// ---------------------------------------------------------------------------------------

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Every change made from code blocks signals, so this connection hears only the user's
  // selections.
  connect(this, &QListWidget::itemSelectionChanged, this, [this] { SelectionChangedByUser(); });
}

const std::string& ListBox::Text(int row) const {
  // A row outside the list yields a reference to one static empty string, so callers may hold the
  // result safely.
  static const std::string none;
  if (row < 0 || row >= Count()) return none;
  return rows_[static_cast<std::size_t>(row)];
}

// This mirrors selected_ into the widget. For -1 it clears both the selection and the current row;
// otherwise it makes that row the only selected one.
void ListBox::ShowSelection() {
  QSignalBlocker block(this);
  if (selected_ < 0) {
    clearSelection();
    setCurrentRow(-1, QItemSelectionModel::NoUpdate);
  } else {
    setCurrentRow(selected_, QItemSelectionModel::ClearAndSelect);
  }
  // The view repaints from the selection model, whose signals were blocked above.
  viewport()->update();
}

void ListBox::Select(int row) {
  // Rows from -1 to Count()-1 are accepted; any other row is ignored without raising Click.
  if (row < -1 || row >= Count()) return;  // refused, as a list refuses a row it lacks
  if (row == selected_) return;
  selected_ = row;
  ShowSelection();
  if (onClick) onClick();
}

void ListBox::SelectionChangedByUser() {
  const QList<QListWidgetItem*> items = selectedItems();
  const int row = items.isEmpty() ? -1 : this->row(items.front());
  // This is set even when the row is unchanged, so that mousePressEvent knows Qt has already
  // reported this press.
  clickRaised_ = true;
  if (row == selected_) return;
  selected_ = row;
  if (onClick) onClick();
}

void ListBox::AddItem(std::string_view text) {
  // rows_ keeps the full bytes, while the widget gets only the shortened display text.
  rows_.emplace_back(text);
  QSignalBlocker block(this);
  addItem(ShownRow(text));
}

void ListBox::SetItemText(int row, std::string_view text) {
  if (row < 0 || row >= Count()) return;
  rows_[static_cast<std::size_t>(row)] = std::string(text);
  QSignalBlocker block(this);
  item(row)->setText(ShownRow(text));
}

// The selection is dropped even when another row is removed, and no Click is raised. For example,
// with row 3 selected, removing row 0 leaves no row selected.
void ListBox::RemoveItem(int row) {
  if (row < 0 || row >= Count()) return;
  rows_.erase(rows_.begin() + row);
  selected_ = -1;
  {
    QSignalBlocker block(this);
    delete takeItem(row);
  }
  ShowSelection();
}

void ListBox::Clear() {
  rows_.clear();
  selected_ = -1;
  QSignalBlocker block(this);
  clear();
}

// Drops land on the viewport, so it must accept them as well. Dragging is enabled so rows can be
// dragged out, and the copy action keeps a dragged row in its list.
void ListBox::AcceptFileDrops(std::function<void(const std::vector<std::string>&)> onDrop) {
  onDrop_ = std::move(onDrop);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
}

bool ListBox::viewportEvent(QEvent* event) {
  // The tip shows the display text, which is at most 4096 bytes of the row.
  if (ShowClippedRowTip(*this, event, [this](int row) { return ShownRow(Text(row)); })) return true;
  return QListWidget::viewportEvent(event);
}

void ListBox::keyPressEvent(QKeyEvent* event) {
  // A locked list ignores every key, including arrows.
  if (locked_) return;
  // The Delete key with no modifier goes to onDelete and never reaches the base class.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    if (onDelete) onDelete();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void ListBox::mouseMoveEvent(QMouseEvent* event) {
  if (!locked_) QListWidget::mouseMoveEvent(event);
}

void ListBox::mousePressEvent(QMouseEvent* event) {
  if (locked_) return;
  // This is cleared before the base class runs, because the base class may change the selection
  // and so raise Click itself. With row 2 selected, a click on row 2 makes Qt emit nothing, so the
  // line below raises Click.
  clickRaised_ = false;
  QListWidget::mousePressEvent(event);
  // A click on the row that is already selected changes nothing in Qt, but it is still a
  // click on that row.
  QListWidgetItem* hit = itemAt(event->position().toPoint());
  if (!clickRaised_ && hit && row(hit) == selected_ && onClick) onClick();
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (locked_) return;
  QListWidgetItem* hit = itemAt(event->position().toPoint());
  if (!hit) return;
  // The first click has normally selected the row already, so Select changes nothing and DblClick
  // follows.
  Select(row(hit));
  if (onDblClick) onDblClick();
}

void ListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (locked_) return event->ignore();
  // When drops are accepted, any drag is taken as a copy, whatever it carries.
  if (!onDrop_) return QListWidget::dragEnterEvent(event);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (!onDrop_) return QListWidget::dragMoveEvent(event);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

// Only local files count, and each one is encoded to the host's bytes. onDrop_ still runs when no
// file came, with an empty list.
void ListBox::dropEvent(QDropEvent* event) {
  if (!onDrop_) return QListWidget::dropEvent(event);
  std::vector<std::string> paths;
  if (const QMimeData* data = event->mimeData(); data && data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      if (!url.isLocalFile()) continue;
      const QByteArray path = QFile::encodeName(url.toLocalFile());
      if (!path.isEmpty()) paths.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
    }
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  onDrop_(paths);
}

// Only the selected row is dragged, as plain text; the actions offered are ignored.
void ListBox::startDrag(Qt::DropActions) {
  if (selected_ < 0) return;
  // A dragged row carries its text only, never a file path, so dropping it back onto
  // the list adds nothing.
  auto* data = new QMimeData;
  data->setText(ToQt(rows_[static_cast<std::size_t>(selected_)]));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

// The rectangle is shrunk by one pixel at the right and bottom, so its far edges fall inside the
// widget.
void DrawFocusFrame(QWidget& list, QEvent* event) {
  if (event->type() != QEvent::Paint || !list.hasFocus()) return;
  QPainter painter(&list);
  painter.setPen(list.palette().color(QPalette::Highlight));
  painter.drawRect(list.rect().adjusted(0, 0, -1, -1));
}

bool ListBox::event(QEvent* event) {
  // The base class paints first, so the frame is drawn over the list.
  const bool handled = QListWidget::event(event);
  DrawFocusFrame(*this, event);
  return handled;
}

// Every tool-tip event is consumed here: when nothing is under the pointer, or the row fits, the
// tip is hidden. For example, with no icon, a row at x 0 and text 300 pixels wide, needed is 306;
// a viewport 300 pixels wide then shows the tip.
bool ShowClippedRowTip(QListWidget& list, QEvent* event, const std::function<QString(int row)>& fullText) {
  if (event->type() != QEvent::ToolTip) return false;
  auto* help = static_cast<QHelpEvent*>(event);
  QListWidgetItem* item = list.itemAt(help->pos());
  if (!item) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  const QRect row = list.visualItemRect(item);
  const int icon = item->icon().isNull() ? 0 : list.iconSize().width() + 4;
  const int needed = row.left() + icon + list.fontMetrics().horizontalAdvance(item->text()) + 6;
  if (needed > list.viewport()->width()) {
    QToolTip::showText(help->globalPos(), fullText(list.row(item)), list.viewport(), row);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

// ---------------------------------------------------------------------------------------

Frame::Frame(const char* caption, QWidget* parent) : QGroupBox(QString::fromUtf8(caption), parent) {}

// The base class is not called, so the style's own group box is never drawn. The border starts
// half a text line down, so that the caption band sits across its top edge.
void Frame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int line = metrics.height() / 2;
  const QRect border(0, line, width() - 2, height() - line - 2);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Mid));
  painter.drawRect(border);
  painter.setPen(palette().color(QPalette::Light));
  // The Light line, one pixel lower and to the right of the Mid line, gives the etched look.
  painter.drawRect(border.translated(1, 1));
  const QString caption = title();
  const int left = metrics.averageCharWidth();
  const QRect band(left, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
  // The band is filled with the window colour to hide the border line behind the caption.
  painter.fillRect(band, palette().color(QPalette::Window));
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(band, Qt::AlignCenter, caption);
}

void HatchedShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The whole widget is filled with a diagonal hatch in the text colour, with no border.
  painter.fillRect(rect(), QBrush(palette().color(QPalette::WindowText), Qt::BDiagPattern));
}

}  // namespace shell
