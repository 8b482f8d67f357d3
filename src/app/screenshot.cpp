// screenshot.cpp - korvan-screenshot: renders the window to a PNG while its objectives
// list waits at a WAIT FOR, with the status line telling what it waits for; at the size
// it first starts with, or maximized on its screen.
//
// Runs the real start-up on whatever prefix the environment names. Once the status line
// shows a WAIT FOR that has waited a second and the script queue is empty (or after ten
// seconds in any case), it grabs the window, then shuts down as korvan does.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/environment.h"
#include "shell/application.h"
#include "shell/window.h"

int main(int argc, char** argv) {
  const bool maximized = argc == 3 && std::string_view(argv[2]) == "maximized";
  if (argc < 2 || argc > 3 || (argc == 3 && !maximized)) {
    std::fprintf(stderr, "usage: korvan-screenshot FILE.png [maximized]\n");
    return 2;
  }
  shell::PrepareApplication();
  platform::Environment environment("korvan");
  QApplication application(argc, argv);
  shell::StyleApplication();
  shell::Window window(environment);
  bool saved = false;
  window.SetEndProgram([&saved] {
    std::fflush(nullptr);
    _exit(saved ? 0 : 1);
  });
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const bool waiting = window.StatusText().contains(QStringLiteral("WAIT FOR")) &&
                         !window.StatusText().contains(QStringLiteral("for 0 s")) && window.Running.Count() == 0;
    // Maximized once start-up has shown the window; the new size comes with a later event.
    if (maximized && window.size() == window.minimumSize() && clock.elapsed() < 10000) {
      if (!window.isMaximized()) window.showMaximized();
      return;
    }
    if (!waiting && clock.elapsed() < 10000) return;
    poll.stop();
    saved = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    window.Unload();
  });
  poll.start(50);
  window.Load();
  return application.exec();
}
