// logs.cpp - the three activity logs.
#include "log/logs.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace Log {
namespace {

bool databaseLogOn = false;
bool interfaceLogOn = false;
bool statusLogOn = false;

std::string LogPath(std::string_view fileName) { return platform::ProgramFolder() + "\\" + std::string(fileName); }

// The previous copy carries the log's name and ".x"; keeping replaces it.
void Reset(std::string_view fileName, bool keep, bool& logOn) {
  const std::string path = LogPath(fileName);
  const std::string previous = path + ".x";
  if (keep) {
    platform::DeleteFile(previous);
    platform::RenameOver(path, previous);
  } else {
    platform::DeleteFile(path);
  }
  logOn = true;
}

void AppendToFile(std::string_view path, std::string_view text) {
  platform::FileWriter file(path, platform::FileWriter::Mode::Append);
  file.Write(text);
}

std::string LogLine(std::string_view message) {
  std::string line = MakeStamp().Text();
  line += "| ";
  line += message;
  line += "\r\n";
  return line;
}

}  // namespace

Stamp MakeStamp() {
  const platform::Instant now = platform::Now();
  return Stamp{platform::DateText(now), platform::TimeText(now),
               platform::FractionText(static_cast<float>(now.secondsSinceMidnight))};
}

bool DatabaseLogOn() { return databaseLogOn; }
bool InterfaceLogOn() { return interfaceLogOn; }
bool StatusLogOn() { return statusLogOn; }

void SwitchAllOn() { databaseLogOn = interfaceLogOn = statusLogOn = true; }

void ResetDatabaseLog(bool keep) { Reset("Database_IO.log", keep, databaseLogOn); }
void ResetInterfaceLog(bool keep) { Reset("DOD_use.log", keep, interfaceLogOn); }
void ResetStatusLog(bool keep) { Reset("STATUS.log", keep, statusLogOn); }

void WriteDatabaseLog(std::string_view message) { AppendToFile(LogPath("Database_IO.log"), LogLine(message)); }

void WriteLog(std::string_view name, std::string_view message) {
  std::string path = platform::PlacedProgramName(name);
  if (path.find('.') == std::string::npos) path += ".log";
  // The stamped line goes through AppendLine, which adds the CR LF.
  std::string line = LogLine(message);
  line.resize(line.size() - 2);
  AppendLine(path, line);
}

void AppendLine(std::string_view path, std::string_view line) {
  const std::string resolved = platform::PlacedProgramName(path);
  std::string text(line);
  text += "\r\n";
  AppendToFile(resolved, text);
}

void ResetSwitchesForTests() { databaseLogOn = interfaceLogOn = statusLogOn = false; }

}  // namespace Log
