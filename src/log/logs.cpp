// logs.cpp - the three activity logs.
#include "log/logs.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace Log {
namespace {

// The log file's path is the program folder, a backslash, and the log's name.
std::string LogPath(const platform::Environment& env, std::string_view fileName) {
  return env.ProgramFolder() + "\\" + std::string(fileName);
}

// The previous copy carries the log's name and ".x"; keeping replaces it.
void Reset(const platform::Environment& env, std::string_view fileName, bool keep, bool& logOn) {
  const std::string path = LogPath(env, fileName);
  const std::string previous = path + ".x";
  // When keeping, the old ".x" copy is deleted first so the rename finds its name free. When not
  // keeping, only the log goes and any ".x" copy stays.
  if (keep) {
    platform::DeleteFile(previous);
    platform::RenameOver(path, previous);
  } else {
    platform::DeleteFile(path);
  }
  // The switch is set on in both branches. Nothing here checks whether the delete or the rename
  // worked.
  logOn = true;
}

void AppendToFile(std::string_view path, std::string_view text) {
  platform::FileWriter file(path, platform::FileWriter::Mode::Append);
  file.Write(text);
}

std::string LogLine(const platform::Environment& env, std::string_view message) {
  // The date, time and fraction come from one MakeStamp call, so they describe the same moment.
  std::string line = MakeStamp(env).Text();
  line += "| ";
  line += message;
  line += "\r\n";
  return line;
}

}  // namespace

Stamp MakeStamp(const platform::Environment& env) {
  // The date, time and fraction all come from this one reading of env.Now(), so the date and time
  // cannot fall on opposite sides of midnight.
  const platform::Instant now = env.Now();
  return Stamp{platform::DateText(now), platform::TimeText(now),
               platform::FractionText(static_cast<float>(now.secondsSinceMidnight))};
}

bool DatabaseLogOn(const platform::Environment& env) { return env.logs.database; }
bool InterfaceLogOn(const platform::Environment& env) { return env.logs.interface; }
bool StatusLogOn(const platform::Environment& env) { return env.logs.status; }

void SwitchAllOn(platform::Environment& env) { env.logs.database = env.logs.interface = env.logs.status = true; }

void ResetDatabaseLog(platform::Environment& env, bool keep) { Reset(env, "Database_IO.log", keep, env.logs.database); }
void ResetInterfaceLog(platform::Environment& env, bool keep) { Reset(env, "DOD_use.log", keep, env.logs.interface); }
void ResetStatusLog(platform::Environment& env, bool keep) { Reset(env, "STATUS.log", keep, env.logs.status); }

void WriteDatabaseLog(const platform::Environment& env, std::string_view message) {
  AppendToFile(LogPath(env, "Database_IO.log"), LogLine(env, message));
}

void WriteLog(const platform::Environment& env, std::string_view name, std::string_view message) {
  std::string path = env.PlacedProgramName(name);
  // The test looks at the placed path: a dot anywhere in it, a folder name's included, stops
  // ".log" being added. So "DOD_use" gets ".log" and "DOD_use.log" stays as it is.
  if (path.find('.') == std::string::npos) path += ".log";
  // The stamped line goes through AppendLine, which adds the CR LF.
  std::string line = LogLine(env, message);
  // This drops the two bytes "\r\n" that LogLine added. Without it, AppendLine's own CR LF would
  // leave an empty line after each entry.
  line.resize(line.size() - 2);
  AppendLine(env, path, line);
}

void AppendLine(const platform::Environment& env, std::string_view path, std::string_view line) {
  const std::string resolved = env.PlacedProgramName(path);
  std::string text(line);
  text += "\r\n";
  AppendToFile(resolved, text);
}

}  // namespace Log
