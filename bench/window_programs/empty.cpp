// empty.cpp - bench_window_empty: an empty Qt Widgets window of Korvan's size, the
// yardstick for the window's memory and start-up. With --exit it leaves as soon as it
// is shown; otherwise it stays until a signal ends it.
#include <QApplication>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool exitWhenShown = argc > 1 && std::strcmp(argv[1], "--exit") == 0;
  QApplication application(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  QWidget window;
  const int dpi = window.logicalDpiX() > 0 ? window.logicalDpiX() : 96;
  window.setFixedSize((9855 * dpi + 720) / 1440, (4575 * dpi + 720) / 1440);
  window.setWindowTitle(QStringLiteral("empty"));
  window.show();
  QCoreApplication::processEvents();
  if (exitWhenShown) {
    std::fflush(nullptr);
    _exit(0);
  }
  return application.exec();
}
