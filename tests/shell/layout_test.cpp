// layout_test.cpp - where the window and its controls lie: the stored place, and room shared out when it grows.
#include "window_fixture.h"

using namespace shelltest;

class LayoutTest : public WindowFixture {
  Q_OBJECT

 private slots:
  void theGeometryIsRestored_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("a place and size") << "40,30,800,420" << QRect(40, 30, 800, 420);
    QTest::newRow("smaller than the panels") << "40,30,100,100" << QRect(40, 30, 0, 0);
    QTest::newRow("off every screen") << "-5000,-5000,700,400" << QRect(-1, -1, 700, 400);
    QTest::newRow("not four numbers") << "40,30,800" << QRect(-1, -1, 0, 0);
  }
  void theGeometryIsRestored() {
    QFETCH(QString, stored);
    QFETCH(QRect, expected);
    Configure("Window geometry=" + stored.toStdString() + "\r\n");
    Window& w = Started();
    const QSize size = expected.width() > 0 ? expected.size() : w.minimumSize();
    QCOMPARE(w.size(), size);
    if (expected.x() >= 0) QCOMPARE(w.geometry().topLeft(), expected.topLeft());
    // What closing stores, the next start restores.
    w.setGeometry(QRect(50, 60, 900, 500));
    w.close();
    QCOMPARE(Q(Config("Window geometry")), QStringLiteral("50,60,900,500"));
    QCOMPARE(Q(Config("Window state")), QStringLiteral("0"));
  }

  void aLargerWindowGivesTheListsAndPathBoxesTheRoom() {
    Window& w = Started();
    QVERIFY(w.ObjDri.width() >= w.ObjDri.sizeHint().width());  // "c: [drive_c]" shows whole
    const QSize running = w.Running.size(), objectives = w.Objectives.size(), files = w.xFile.size();
    const int path = w.ObjPath.width(), button = w.AddObj.width();
    const QSize panels = w.Client.size();
    w.resize(w.width() + 200, w.height() + 100);
    const QSize more = w.Client.size() - panels;
    QVERIFY(more.width() >= 100 && more.height() >= 50);
    const QSize half(more.width() / 2, more.height() / 2), rest = more - half;
    QCOMPARE(w.Running.size(), running + half);
    QCOMPARE(w.Objectives.size(), objectives + QSize(half.width(), rest.height()));
    QCOMPARE(w.xFile.size(), files + QSize(rest.width() - rest.width() / 2, half.height()));
    QCOMPARE(w.ObjPath.width(), path + more.width() - half.width());
    QCOMPARE(w.AddObj.width(), button);
    QCOMPARE(w.RemoveObj.geometry().right(), w.Objective.geometry().right());
  }

};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
