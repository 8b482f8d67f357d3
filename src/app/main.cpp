// main.cpp - korvan: one window, whose start-up, life and shutdown are the program's.
#include <QApplication>

#include <cstdlib>

#include "platform/paths.h"
#include "shell/signals.h"
#include "shell/window.h"

int main(int argc, char** argv) {
  platform::SetExecutableName("korvan");
  // Qt's own event dispatcher rather than GLib's: a waiting Korvan wakes some twenty
  // times a second, and each wake costs about a third less this way.
  setenv("QT_NO_GLIB", "1", 0);
  QApplication application(argc, argv);
  // One look on every desktop, so that the window's fixed layout fits the same way.
  QApplication::setStyle(QStringLiteral("Fusion"));
  shell::Window window;
  shell::CloseOnSignals([&window] { window.Unload(); });
  window.Load();
  return application.exec();
}
