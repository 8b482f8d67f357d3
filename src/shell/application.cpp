// application.cpp - the process-wide set-up of korvan's window.
#include "shell/application.h"

#include <QApplication>

#include <cstdlib>

namespace shell {

void PrepareApplication() {
  // Qt's own event dispatcher rather than GLib's: a waiting Korvan wakes some ten times
  // a second, and each wake costs about a third less this way.
  setenv("QT_NO_GLIB", "1", 0);
}

void StyleApplication() { QApplication::setStyle(QStringLiteral("Fusion")); }

}  // namespace shell
