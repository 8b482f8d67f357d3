// objectives_rows.cpp - bench_objectives_rows FILE: an objectives list read from a host
// file and shown in the window's list control, as loading it in Korvan does; prints the
// milliseconds from the read to the painted list and the process's peak memory in MB.
#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "objectives/list_file.h"
#include "platform/paths.h"
#include "shell/controls.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_objectives_rows FILE\n");
    return 2;
  }
  QApplication application(argc, argv);
  shell::ListBox list;
  list.resize(400, 300);
  list.show();
  QCoreApplication::processEvents();
  QElapsedTimer timer;
  timer.start();
  const objectives::ListRead read = objectives::ReadObjectivesFile(platform::ProgramPath(argv[1]));
  for (const std::string& row : read.rows) list.AddItem(row);
  list.repaint();
  QCoreApplication::processEvents();
  const long long elapsed = timer.elapsed();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%zu rows\t%lld ms\t%.0f MB\n", read.rows.size(), elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return read.outcome == objectives::ReadOutcome::Read ? 0 : 1;
}
