// environment.cpp - one program's surroundings.
#include "platform/environment.h"

#include "platform/paths.h"

namespace platform {

// TempFolder and PlacedProgramName go through this, so an object with programFolder set never
// looks at KORVAN_HOME or the executable's location.
std::string Environment::ProgramFolder() const {
  return programFolder.empty() ? platform::ProgramFolder() : programFolder;
}

std::string Environment::TempFolder() const { return platform::TempFolder(ProgramFolder()); }

std::string Environment::PlacedProgramName(std::string_view name) const {
  return platform::PlacedProgramName(name, ProgramFolder(), TempFolder());
}

// A set clock also drives Timer, so a test's clock moves every timer reading.
Instant Environment::Now() const { return clock ? clock() : platform::Now(); }

float Environment::Timer() const { return static_cast<float>(Now().secondsSinceMidnight); }

// Goes only to this object's observer, not to the one that InstallActivityObserver sets for the
// process.
void Environment::Report(Activity kind, const std::string& text) const {
  if (observer) observer(kind, text);
}

}  // namespace platform
