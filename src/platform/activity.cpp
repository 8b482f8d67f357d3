// activity.cpp - the one observer of the core's activity reports.
#include "platform/activity.h"

namespace platform {
namespace {

ActivityObserver observer;

}  // namespace

void InstallActivityObserver(ActivityObserver newObserver) { observer = std::move(newObserver); }

void ReportActivity(Activity kind, const std::string& text) {
  if (observer) observer(kind, text);
}

}  // namespace platform
