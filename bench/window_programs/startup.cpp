// startup.cpp - bench_window_startup: korvan's start-up up to the shown window, then the
// end of the process. Run on a prefix where VELT already runs, so that the start-up's
// last step (making sure VELT runs) returns at once.
#include <QApplication>

#include <unistd.h>

#include <cstdio>

#include "platform/environment.h"
#include "shell/application.h"
#include "shell/window.h"

int main(int argc, char** argv) {
  shell::PrepareApplication();
  platform::Environment environment("korvan");
  QApplication application(argc, argv);
  shell::StyleApplication();
  shell::Window window(environment);
  window.Load();
  QCoreApplication::processEvents();
  std::fflush(nullptr);
  _exit(window.isVisible() ? 0 : 1);
}
