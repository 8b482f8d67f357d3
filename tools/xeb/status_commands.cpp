// status_commands.cpp - xeb commands of module STATUS.
#include <cstdio>
#include <string>

#include "commands.h"
#include "databank/data.h"
#include "platform/paths.h"
#include "status/status.h"

namespace xeb {
namespace {

// The only window-state code the family passes: a normal window without the focus.
constexpr int kWindowState = 4;

int YesNo(bool value) { return Print(value ? "yes" : "no"); }

// The temp folder goes to standard error, for a person comparing it with another
// program's: every program of the family must use the same one, or their locks never
// meet. Standard output stays the one path that scripts read.
int LocateStatus(platform::Environment& env, const std::vector<std::string>&) {
  STATUS::LocateStatus(env);
  std::string chosenBy = "the program folder";
  for (const char* name : {"XEB", "TEMP", "TMP"}) {
    if (!platform::EnvironmentValue(name).empty()) {
      chosenBy = name;
      break;
    }
  }
  std::fprintf(stderr, "temp folder: %s (%s)\n", Data::TempDir(env).c_str(), chosenBy.c_str());
  return Print(STATUS::StatusPath(env));
}

int Register(platform::Environment& env, const std::vector<std::string>& a) { return Report(STATUS::TryRegisterApplication(env, a[0])); }
int Unregister(platform::Environment& env, const std::vector<std::string>& a) { return Report(STATUS::TryUnregisterApplication(env, a[0])); }

int RegisterInfo(platform::Environment& env, const std::vector<std::string>& a) {
  return Report(STATUS::TryRegisterInformation(env, a[0], a[1], a[2]));
}

// The STATUS databank, found first, refused as every databank a reader cannot trust.
int UnreadableStatus(platform::Environment& env) {
  if (STATUS::StatusPath(env).empty()) STATUS::LocateStatus(env);
  return Unreadable(env, STATUS::StatusPath(env));
}

int Info(platform::Environment& env, const std::vector<std::string>& a) {
  if (const int status = UnreadableStatus(env)) return status;
  return Print(STATUS::RetrieveInformation(env, a[0], a[1]));
}
int IsRunning(platform::Environment& env, const std::vector<std::string>& a) {
  if (const int status = UnreadableStatus(env)) return status;
  return YesNo(STATUS::IsRunning(env, a[0]));
}
int IsInstalled(platform::Environment& env, const std::vector<std::string>& a) {
  if (const int status = UnreadableStatus(env)) return status;
  return YesNo(STATUS::IsInstalled(env, a[0]));
}

int RunApp(platform::Environment& env, const std::vector<std::string>& a) {
  return Report(STATUS::TryRunApplication(env, a[0], kWindowState));
}

int EnsureRunning(platform::Environment& env, const std::vector<std::string>& a) {
  return Report(STATUS::TryEnsureRunning(env, a[0], kWindowState));
}

}  // namespace

std::vector<Command> StatusCommands() {
  return {
      {"locate-status", "", 0, 0, LocateStatus},
      {"register", "APP", 1, 1, Register},
      {"unregister", "APP", 1, 1, Unregister},
      {"register-info", "APP INFO VALUE", 3, 3, RegisterInfo},
      {"info", "APP INFO", 2, 2, Info},
      {"is-running", "APP", 1, 1, IsRunning},
      {"is-installed", "APP", 1, 1, IsInstalled},
      {"run-app", "APP", 1, 1, RunApp},
      {"ensure-running", "APP", 1, 1, EnsureRunning},
  };
}

}  // namespace xeb
