// main.cpp - korvan: one window, whose start-up, life and shutdown are the program's.
#include <QApplication>
#include <QTimer>

#include <malloc.h>

#include <string>

#include "platform/program_link.h"
#include "shell/application.h"
#include "shell/signals.h"
#include "shell/window.h"

int main(int argc, char** argv) {
  // The window's work is done on one thread; the few threads Qt starts need no arenas of
  // their own, each of which would keep its pages.
  mallopt(M_ARENA_MAX, 1);
  shell::PrepareApplication();
  platform::Environment environment("korvan");
  // Before start-up registers the program folder's path for the others to start.
  std::string unlinked;
  platform::PlaceProgramLink(environment, unlinked);
  QApplication application(argc, argv);
  shell::StyleApplication();
  shell::Window window(environment);
  shell::CloseOnSignals([&window] { window.Unload(); });
  window.Load();
  // What start-up allocated and freed again (files read, lists filled, layouts worked out)
  // goes back to the system once the window is up.
  QTimer::singleShot(1000, [] { malloc_trim(0); });
  return application.exec();
}
