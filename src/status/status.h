// status.h - module STATUS: the STATUS databank in which each program of the family
// registers that it runs, where its executable lies and when it last started.
#pragma once

#include <string>
#include <string_view>

namespace STATUS {

void LocateStatus();
const std::string& StatusPath();

void RegisterApplication(std::string_view app);
void RegisterInformation(std::string_view app, std::string_view information, std::string_view value);
void UnregisterApplication(std::string_view app);
std::string RetrieveInformation(std::string_view app, std::string_view information);
std::string RetrieveLocalID();
bool IsRunning(std::string_view app);
bool IsInstalled(std::string_view app);
void RunApplication(std::string_view app, int windowState);
void EnsureRunning(std::string_view app, int windowState);
std::string ApplicationRunTime(std::string_view app);
std::string ApplicationRunDate(std::string_view app);
std::string ApplicationRunPath(std::string_view app);

// The path of this program's executable as registered: program folder, "\", the
// executable's name without extension and ".EXE".
std::string RegisteredPath();

// StatusPath empty again, as at program start.
void ResetStateForTests();

}  // namespace STATUS
