// startup.cpp - bench_window_startup: korvan's start-up up to the shown window, then the
// end of the process. Run on a prefix where VELT already runs, so that the start-up's
// last step (making sure VELT runs) returns at once.
#include <QApplication>

#include <cstdlib>

#include <unistd.h>

#include <cstdio>

#include "platform/paths.h"
#include "shell/window.h"

int main(int argc, char** argv) {
  platform::SetExecutableName("korvan");
  // Qt's own event dispatcher rather than GLib's: a waiting Korvan wakes some twenty
  // times a second, and each wake costs about a third less this way.
  setenv("QT_NO_GLIB", "1", 0);
  QApplication application(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  shell::Window window;
  window.Load();
  QCoreApplication::processEvents();
  std::fflush(nullptr);
  _exit(window.isVisible() ? 0 : 1);
}
