// window_fixture.h - the window offscreen on a scratch prefix, and the user's gestures.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QToolTip>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>

#include "databank/data.h"
#include "platform/activity.h"
#include "platform/paths.h"
#include "scratch.h"
#include "shell/window.h"
#include "status/status.h"


namespace shelltest {

using shell::Window;
using testing_support::Scratch;

inline QStringList Rows(const shell::ListBox& list) {
  QStringList rows;
  for (int row = 0; row < list.Count(); ++row) rows << QString::fromStdString(list.Text(row));
  return rows;
}

inline QStringList Names(const shell::FileList& files) {
  QStringList names;
  for (int row = 0; row < files.Count(); ++row) names << QString::fromStdString(files.FileName(row));
  return names;
}

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// As the user's: a press and release, then the double-click.
inline void DoubleClickRow(QListWidget& list, int row) {
  const QPoint where = list.visualItemRect(list.item(row)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, where);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, where);
}

inline void ClickRow(QListWidget& list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPoint where = list.visualItemRect(list.item(row)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, where);
}

// As the user types: the box has the focus, its text is selected and replaced key by key.
inline void TypeInto(shell::TextBox& box, const QString& text) {
  box.setFocus();
  box.selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(&box, Qt::Key_Backspace);
  } else {
    QTest::keyClicks(&box, text);
  }
}

// The focus leaves the box.
inline void Leave(shell::TextBox& box) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(&box, &out);
}

inline void Drop(QAbstractScrollArea& list, QMimeData* data) {
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &drop);
}

// Once a modal window of the kind T shows, hands it to act (polled, never slept for).
template <typename T>
void WhenModalShows(std::function<void(T*)> act) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    auto* shown = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!shown) return;
    poll->stop();
    poll->deleteLater();
    act(shown);
  });
  poll->start();
}

// Answers the next question with the button captioned answer; the question goes to *asked.
inline void AnswerQuestion(const QString& answer, QString* asked) {
  WhenModalShows<QMessageBox>([answer, asked](QMessageBox* box) {
    *asked = box->text();
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == answer) {
        button->click();
        return;
      }
    }
    box->reject();
  });
}

// One scratch prefix and at most one window a test; the end hook counts the ends.
class WindowFixture : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<Scratch> scratch;
  std::unique_ptr<Window> window;
  int ends = 0;

  Window& Make() {
    window = std::make_unique<Window>(scratch->env);
    window->SetEndProgram([this] { ++ends; });
    return *window;
  }
  // Started as main() starts it; the test goes on once the shown window is active, as
  // the user's first gesture comes after the window has come up.
  Window& Started() {
    Make().Load();
    if (window->isVisible() && !window->isMinimized()) (void)QTest::qWaitForWindowActive(window.get());
    return *window;
  }
  QStringList DriveRoot(char letter) {
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch->Host(std::string(1, letter) + ":")))
      names << Q(entry.path().filename().string());
    names.sort();
    return names;
  }
  std::string Config(std::string_view key) { return Scratch::DatabankValue(scratch->Host("C:\\korvan\\Korvan.cfg"), key); }
  void Configure(const std::string& lines) { Scratch::Write(scratch->Host("C:\\korvan\\Korvan.cfg"), lines); }

 private slots:
  void init() {
    scratch = std::make_unique<Scratch>(Scratch::Drives::Linked);
    ends = 0;
  }
  void cleanup() {
    window.reset();
    scratch.reset();
  }
};

}  // namespace shelltest
