// screenshot.cpp - korvan-screenshot: renders the window after its start-up to a PNG.
//
// Runs the real start-up on whatever prefix the environment names, grabs the window,
// then shuts down as korvan does (Korvan is marked as no longer running).
#include <QApplication>
#include <QPixmap>

#include <cstdio>

#include "shell/application.h"
#include "shell/window.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvan-screenshot FILE.png\n");
    return 2;
  }
  shell::PrepareApplication();
  QApplication application(argc, argv);
  shell::StyleApplication();
  shell::Window window;
  window.SetEndProgram([] {});
  window.Load();
  for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
  const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
  window.Unload();
  return saved ? 0 : 1;
}
