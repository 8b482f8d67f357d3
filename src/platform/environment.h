// environment.h - what one program of the family runs with: its executable's name, its
// program folder, its log switches, its clock, where its activity reports go, and what
// the modules Data, File and STATUS found at their start and keep.
//
// Each program makes one in main() (the window's application, xeb, the stand-in) and
// gives it to every module operation; a test makes a fresh one for each case. Two
// objects in one process are two programs of the family: neither sees the other's
// folders, switches or clock, and they meet only in the files they share. The prefix
// and its drives are the process's (KORVAN_PREFIX): programs in one process see the
// same drives, as programs started from one another do.
#pragma once

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "platform/activity.h"
#include "platform/clock.h"

namespace platform {

// The three activity logs' switches, off at program start.
struct LogSwitches {
  bool database = false;  // Database_IO.log
  bool interface = false;  // DOD_use.log
  bool status = false;    // STATUS.log
};

struct Environment {
  explicit Environment(std::string executableName = "korvan") : executableName(std::move(executableName)) {}

  // Without extension ("korvan", "xeb", "velt-standin").
  std::string executableName;
  // A program path without a trailing "\"; empty: the executable's folder as
  // platform::ProgramFolder finds it.
  std::string programFolder;
  LogSwitches logs;
  // Empty: the wall clock.
  std::function<Instant()> clock;
  // Empty: reports go nowhere.
  ActivityObserver observer;
  // Randomize and Random; unseeded at program start.
  std::mt19937 generator;

  // Module Data: TempDir and RunPath, empty until InitDatabank; why writers wait; the
  // limit of every later lock wait in seconds (below 0: none).
  std::string tempDir;
  std::string runPath;
  std::string blockedText;
  double lockWaitLimit = -1;
  // Module File: InterfaceTempDir, empty until InitInterfaceFiles; the interface file
  // written last and where it was found, trusted for a second.
  std::string interfaceTempDir;
  struct LastInterface {
    std::string path;
    std::string resolved;
    std::string host;
    std::chrono::steady_clock::time_point found;
  };
  LastInterface lastInterface;
  // Module STATUS: StatusPath, empty until LocateStatus.
  std::string statusPath;

  std::string ProgramFolder() const;
  // The temp folder by the family's rule ("XEB", "TEMP", "TMP"), else the program folder.
  std::string TempFolder() const;
  // platform::PlacedProgramName with this program's folders.
  std::string PlacedProgramName(std::string_view name) const;
  Instant Now() const;
  // Seconds since midnight in single precision, as every timer of the system reads it.
  float Timer() const;
  void Report(Activity kind, const std::string& text) const;
};

}  // namespace platform
