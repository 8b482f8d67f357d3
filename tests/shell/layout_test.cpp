// layout_test.cpp - where the window and its controls lie: the stored place, and room shared out when it grows.
#include "window_fixture.h"

using namespace shelltest;

#include <QAbstractButton>
#include <QGroupBox>
#include <QLayout>
#include <QStyle>
#include <QLabel>

#include <map>

namespace {

// The control's caption or kind, for a failure message.
QString DescribeControl(Window& w, QWidget* control) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* box = qobject_cast<QGroupBox*>(control)) return box->title();
  if (control == &w.Shape2) return QStringLiteral("hatched mark");
  return QString::fromLatin1(control->metaObject()->className()) + QStringLiteral(" at ") +
         QString::number(control->x()) + "," + QString::number(control->y());
}

// Where a control lies in device pixels, as a native child window of its holder is
// placed at a fractional scale: its place and its size each scaled and rounded. Two
// controls that touch in logical pixels can so overlap by a pixel, and a control can
// reach past its holder's edge, hiding a border.
QRect NativeRect(const QRect& logical, qreal scale) {
  return QRect(QPoint(qRound(logical.x() * scale), qRound(logical.y() * scale)),
               QSize(qRound(logical.width() * scale), qRound(logical.height() * scale)));
}

}  // namespace

class LayoutTest : public WindowFixture {
  Q_OBJECT

 private slots:
  // Two screens side by side (screens.json): 0,0 1920 x 1080 and 1920,0 1280 x 1024.
  // A stored place is kept while most of its title bar lies on a screen; otherwise the
  // window goes onto the nearest one, no larger than it.
  void theGeometryIsRestored_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("expected");  // width 0: the least size; top -2: just below the screen's top
    QTest::newRow("a place and size") << "40,30,800,420" << QRect(40, 30, 800, 420);
    QTest::newRow("smaller than the panels") << "40,30,100,100" << QRect(40, 30, 0, 0);
    QTest::newRow("across both screens") << "1700,600,800,500" << QRect(1700, 600, 800, 500);
    QTest::newRow("title bar just on the screen") << "100,1070,800,500" << QRect(100, 1070, 800, 500);
    QTest::newRow("below every screen") << "1700,1200,800,500" << QRect(1120, 580, 800, 500);
    QTest::newRow("beyond the right screen") << "4000,100,800,500" << QRect(2400, 100, 800, 500);
    QTest::newRow("far off every screen") << "-5000,-5000,700,400" << QRect(0, -2, 700, 400);
    QTest::newRow("larger than its screen") << "1950,40,3000,2000" << QRect(1920, -2, 1280, 0);
    QTest::newRow("not four numbers") << "40,30,800" << QRect(-1, -1, 0, 0);
  }
  void theGeometryIsRestored() {
    QFETCH(QString, stored);
    QFETCH(QRect, expected);
    Configure("Window geometry=" + stored.toStdString() + "\r\n");
    Window& w = Started();
    const int titleBar = w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w);
    if (expected.width() == 0) {
      QCOMPARE(w.size(), w.minimumSize());
    } else if (expected.height() == 0) {
      QCOMPARE(w.size(), QSize(expected.width(), 1024 - titleBar));  // the right screen's height
    } else {
      QCOMPARE(w.size(), expected.size());
    }
    if (expected.x() >= 0) QCOMPARE(w.geometry().left(), expected.left());
    if (expected.y() >= 0) QCOMPARE(w.geometry().top(), expected.top());
    if (expected.y() == -2) QCOMPARE(w.geometry().top(), titleBar);
    // What closing stores, the next start restores.
    w.setGeometry(QRect(50, 60, 900, 500));
    w.close();
    QCOMPARE(Q(Config("Window geometry")), QStringLiteral("50,60,900,500"));
    QCOMPARE(Q(Config("Window state")), QStringLiteral("0"));
  }

  void aLargerWindowGivesTheListsAndPathBoxesTheRoom() {
    Window& w = Started();
    QVERIFY(w.ObjDri.width() >= w.ObjDri.sizeHint().width());  // "c: [drive_c]" shows whole
    QWidget* growing[] = {&w.Running, &w.Dir, &w.xFile, &w.Objectives};
    QWidget* wider[] = {&w.ObjPath, &w.Objective};
    QWidget* kept[] = {&w.AddScript, &w.RemoveScript, &w.Execute, &w.Standby, &w.MoveUpObj, &w.MoveDownObj,
                       &w.RunObj, &w.AddObj, &w.RemoveObj, &w.Shape2, &w.xWait, &w.ObjDri};
    std::map<QWidget*, QSize> before;
    for (QWidget* control : growing) before[control] = control->size();
    for (QWidget* control : wider) before[control] = control->size();
    for (QWidget* control : kept) before[control] = control->size();
    w.resize(w.width() + 300, w.height() + 200);
    QCoreApplication::processEvents();
    for (QWidget* control : growing) {
      QVERIFY2(control->width() > before[control].width() + 50, qPrintable(control->objectName()));
      QVERIFY2(control->height() > before[control].height() + 30, qPrintable(control->objectName()));
    }
    for (QWidget* control : wider) QVERIFY(control->width() > before[control].width() + 50);
    for (QWidget* control : kept) QCOMPARE(control->size(), before[control]);
    QCOMPARE(w.RemoveObj.geometry().right(), w.Objective.geometry().right());
  }

  // At the least size, maximized and much larger, at every scale the test runs under
  // (QT_SCALE_FACTOR): no two controls overlap, each lies inside what holds it and shows
  // its caption whole, and the panels have at least their classic client size.
  void nothingOverlapsOrIsCutOff_data() {
    QTest::addColumn<QString>("size");
    QTest::newRow("least") << "least";
    QTest::newRow("maximized") << "maximized";
    QTest::newRow("large") << "large";
  }
  void nothingOverlapsOrIsCutOff() {
    QFETCH(QString, size);
    Window& w = Started();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (size == "maximized") {
      w.showMaximized();
      QTRY_VERIFY(w.windowState() & Qt::WindowMaximized);
    }
    if (size == "large") w.resize(1900, 1000);
    QCoreApplication::processEvents();
    if (size == "least") QCOMPARE(w.size(), w.minimumSize());
    QVERIFY(w.Client.width() >= 9855 * w.logicalDpiX() / 1440);
    QVERIFY(w.Client.height() >= 4575 * w.logicalDpiY() / 1440);
    QVERIFY(w.MenuBar.geometry().bottom() < w.Client.geometry().top());
    QVERIFY(w.Client.geometry().bottom() < w.StatusBar.geometry().top());
    QVERIFY(w.rect().contains(w.StatusBar.geometry()));

    QList<QWidget*> frames = {&w.SelectFrame, &w.ScriptFileFrame, &w.ObjFrame};
    QList<QWidget*> controls = {&w.Running, &w.AddScript, &w.RemoveScript, &w.Execute, &w.Standby, &w.Keep,
                                &w.Label2, &w.xWait, &w.ObjCheck, &w.Dir, &w.Drive, &w.xFile, &w.Objectives,
                                &w.MoveUpObj, &w.MoveDownObj, &w.RunObj, &w.Obj, &w.ObjDri, &w.ObjPath,
                                &w.Label1, &w.Objective, &w.Shape2, &w.AddObj, &w.RemoveObj};
    const QList<QWidget*> all = frames + controls;
    for (QWidget* control : all) {
      const QString name = DescribeControl(w, control);
      QVERIFY2(control->isVisible(), qPrintable(name));
      const QRect inWindow(control->mapTo(&w, QPoint(0, 0)), control->size());
      QVERIFY2(w.rect().contains(inWindow), qPrintable(name));
      QWidget* holder = control->parentWidget();
      QRect room = holder->rect();
      if (holder != &w.Client) room.setTop(holder->fontMetrics().height());  // below the frame's caption
      QVERIFY2(room.contains(control->geometry()), qPrintable(name));
      QVERIFY2(control->width() >= control->minimumSizeHint().width(), qPrintable(name));
      QVERIFY2(control->height() >= control->minimumSizeHint().height(), qPrintable(name));
      if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control) || control == &w.ObjDri) {
        QVERIFY2(control->width() >= control->sizeHint().width(), qPrintable(name));
        QVERIFY2(control->height() >= control->sizeHint().height(), qPrintable(name));
      }
      const qreal scale = w.devicePixelRatioF();
      const QRect native = NativeRect(control->geometry(), scale);
      QVERIFY2(NativeRect(holder->rect(), scale).contains(native), qPrintable(name + " reaches past its holder"));
      for (QWidget* other : all) {
        if (other == control || other->parentWidget() != holder) continue;
        QVERIFY2(!control->geometry().intersects(other->geometry()), qPrintable(name + " / " + DescribeControl(w, other)));
        QVERIFY2(!native.intersects(NativeRect(other->geometry(), scale)),
                 qPrintable(QStringLiteral("at scale %1, in device pixels: ").arg(scale) + name + " / " +
                            DescribeControl(w, other)));
      }
    }
    for (QWidget* frame : frames) {
      auto* box = static_cast<QGroupBox*>(frame);
      QVERIFY(frame->width() > frame->fontMetrics().horizontalAdvance(box->title()) + 2 * frame->fontMetrics().averageCharWidth());
    }
  }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
