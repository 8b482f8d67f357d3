// main.cpp - korvan: one window, whose start-up, life and shutdown are the program's.
#include <QApplication>

#include "platform/paths.h"
#include "shell/signals.h"
#include "shell/window.h"

int main(int argc, char** argv) {
  platform::SetExecutableName("korvan");
  QApplication application(argc, argv);
  // One look on every desktop, so that the window's fixed layout fits the same way.
  QApplication::setStyle(QStringLiteral("Fusion"));
  shell::Window window;
  shell::CloseOnSignals([&window] { window.Unload(); });
  window.Load();
  return application.exec();
}
