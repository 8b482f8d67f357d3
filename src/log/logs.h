// logs.h - the three activity logs: Database_IO.log, DOD_use.log and STATUS.log.
//
// A log line is the time stamp, "| ", the message and CR LF, where the time stamp is
// the date text (MM-DD-YYYY), a space, the time text (HH:MM:SS) and the fraction text
// of the single-precision seconds-since-midnight clock (".25", or nothing on a whole
// second). A message holding CR LF is written unchanged and spans several lines, only
// the first stamped. Every line is its own open, append and close, so a log on disk
// holds every line written so far even when the program ends abruptly.
//
// Each log has a switch in the program's Environment, off at program start and turned on by the log's reset; nothing
// turns one off. The writers write whenever called: every operation that logs tests its
// own switch first.
#pragma once

#include <string>
#include <string_view>

#include "platform/environment.h"

namespace Log {

// The parts of a time stamp, read from one clock reading.
struct Stamp {
  std::string date;
  std::string time;
  std::string fraction;
  std::string Text() const { return date + " " + time + fraction; }
};
Stamp MakeStamp(const platform::Environment& env);

bool DatabaseLogOn(const platform::Environment& env);
bool InterfaceLogOn(const platform::Environment& env);
bool StatusLogOn(const platform::Environment& env);

// Turns all three switches on without a reset (xeb --log).
void SwitchAllOn(platform::Environment& env);

// keep: the previous copy (the log's name and ".x") is replaced by the log;
// otherwise the log is deleted and a previous copy stays. The switch is on afterwards.
void ResetDatabaseLog(platform::Environment& env, bool keep);
void ResetInterfaceLog(platform::Environment& env, bool keep);
void ResetStatusLog(platform::Environment& env, bool keep);

// One stamped line in the program folder's Database_IO.log.
void WriteDatabaseLog(const platform::Environment& env, std::string_view message);

// One stamped line in the log named by name: a name without ":" lies in the program
// folder, and a path without any "." gets ".log".
void WriteLog(const platform::Environment& env, std::string_view name, std::string_view message);

// The line and CR LF appended to the file; a path without ":" lies in the program
// folder, and one that then begins with "\" in the temp folder.
void AppendLine(const platform::Environment& env, std::string_view path, std::string_view line);

}  // namespace Log
