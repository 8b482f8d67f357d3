// data_commands.cpp - xeb commands of module Data, and the two path conversions.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "databank/data.h"
#include "platform/paths.h"

namespace xeb {

namespace {

using Arguments = std::vector<std::string>;

int PrintNumber(long long number) { return Print(std::to_string(number)); }

// A whole decimal number in the range of the databank's integers.
bool ParseNumber(const std::string& text, int& number) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  number = static_cast<int>(value);
  return true;
}

int NumberUsage(const char* command, const std::string& text) {
  std::fprintf(stderr, "usage: xeb %s: '%s' is not a whole number\n", command, text.c_str());
  return 2;
}

int Query(platform::Environment& env, const Arguments& a) {
  if (const int status = Unreadable(env, a[0])) return status;
  return Print(Data::Query(env, a[0], a[1]));
}
// "-" takes the value from standard input, with the refusals of a value given as an
// argument (a line break inside, a trimmed value ending with "=").
int Set(platform::Environment& env, const Arguments& a) { return Report(Data::TrySetEntry(env, a[0], a[1], ArgumentOrInput(a[2]))); }
int Remove(platform::Environment& env, const Arguments& a) { return Report(Data::TryRemoveEntry(env, a[0], a[1])); }
int NextSerial(platform::Environment& env, const Arguments& a) {
  if (const int status = Unreadable(env, a[0])) return status;
  return PrintNumber(Data::NextSerial(env, a[0], a[1]));
}
int AppendSerial(platform::Environment& env, const Arguments& a) { return Report(Data::TryAppendSerial(env, a[0], a[1], a[2])); }

int SimpleAddSerial(platform::Environment& env, const Arguments& a) {
  int number = 0;
  if (!ParseNumber(a[3], number)) return NumberUsage("simple-add-serial", a[3]);
  return Report(Data::TrySimpleAddSerial(env, a[0], a[1], a[2], number));
}

int FindSerial(platform::Environment& env, const Arguments& a) {
  if (const int status = Unreadable(env, a[0])) return status;
  return Print(Data::FindSerial(env, a[0], a[1], a[2]));
}

int FindSerialNumber(platform::Environment& env, const Arguments& a) {
  if (const int status = Unreadable(env, a[0])) return status;
  return PrintNumber(Data::FindSerialNumber(env, a[0], a[1], a[2]));
}

int RemoveSerialValue(platform::Environment& env, const Arguments& a) { return Report(Data::TryRemoveSerialValue(env, a[0], a[1], a[2])); }
int RemoveAllSerials(platform::Environment& env, const Arguments& a) { return Report(Data::TryRemoveAllSerials(env, a[0], a[1])); }
int FindEntry(platform::Environment& env, const Arguments& a) {
  if (const int status = Unreadable(env, a[0])) return status;
  return Print(Data::FindEntry(env, a[0], a[1]));
}

int QueryLine(platform::Environment& env, const Arguments& a) {
  int line = 0;
  if (!ParseNumber(a[1], line)) return NumberUsage("query-line", a[1]);
  if (const int status = Unreadable(env, a[0])) return status;
  const Data::KeyValue entry = Data::QueryByLineNumber(env, a[0], line);
  return Print(entry.key + "=" + entry.value);
}

int CountLines(platform::Environment& env, const Arguments& a) {
  if (const int status = Unreadable(env, a[0])) return status;
  return PrintNumber(Data::CountLines(env, a[0]));
}

int Stamp(platform::Environment& env, const Arguments& a) { return Report(Data::TryStampDatabank(env, a[0])); }
int Delete(platform::Environment& env, const Arguments& a) { return Report(Data::TryDeleteDatabank(env, a[0])); }
int FreePath(platform::Environment&, const Arguments& a) { return Print(Data::FreeNumberedPath(a[0])); }
// One line a swap file: its path, its age, and whether a live program holds it, writers
// wait for a person (a peer's swap that no one holds), or it was kept aside by xeb
// recover.
int Locks(platform::Environment& env, const Arguments& a) {
  for (const Data::SwapFile& swap : Data::ListSwapFiles(env, a.empty() ? std::string() : a[0])) {
    std::printf("%s\t%.0f s\t%s\n", swap.path.c_str(), swap.ageSeconds,
                swap.kept   ? "kept aside"
                : swap.held ? "held by a running program"
                : swap.left ? "left by another program: writers wait (xeb recover)"
                            : "not held");
  }
  return 0;
}

// xeb recover NAME [--restore-swap | --keep-databank]: shows the swap and the databank,
// and does what was chosen.
int Recover(platform::Environment& env, const Arguments& a) {
  std::string name;
  const int chosen = NameAndChoice(a, "recover NAME [--restore-swap|--keep-databank]",
                                   {"--restore-swap", "--keep-databank"}, name);
  if (chosen < 0) return 2;
  const Data::SwapChoice choice = chosen == 1   ? Data::SwapChoice::RestoreSwap
                                  : chosen == 2 ? Data::SwapChoice::KeepDatabank
                                                : Data::SwapChoice::Show;
  std::string shown;
  const platform::Outcome outcome = Data::RecoverSwap(env, name, choice, shown);
  if (!shown.empty()) Print(shown);
  return Report(outcome);
}

// A name without a drive lies where set puts it: the program folder, or the temp folder
// for one that begins with "\".
int HostPath(platform::Environment& env, const Arguments& a) { return Print(platform::HostPath(env.PlacedProgramName(a[0]))); }
int ProgramPath(platform::Environment&, const Arguments& a) { return Print(platform::ProgramPath(a[0])); }

}  // namespace

int Unreadable(platform::Environment& env, const std::string& name) {
  const platform::Outcome readable = Data::Readable(env, name);
  return readable ? 0 : Report(readable);
}

std::vector<Command> DataCommands() {
  return {
      {"query", "NAME KEY", 2, 2, Query},
      {"set", "NAME KEY VALUE|-", 3, 3, Set},
      {"remove", "NAME KEY", 2, 2, Remove},
      {"next-serial", "NAME BASE", 2, 2, NextSerial},
      {"append-serial", "NAME BASE VALUE", 3, 3, AppendSerial},
      {"simple-add-serial", "NAME BASE VALUE NUMBER", 4, 4, SimpleAddSerial},
      {"find-serial", "NAME BASE VALUE", 3, 3, FindSerial},
      {"find-serial-number", "NAME BASE VALUE", 3, 3, FindSerialNumber},
      {"remove-serial-value", "NAME BASE VALUE", 3, 3, RemoveSerialValue},
      {"remove-all-serials", "NAME BASE", 2, 2, RemoveAllSerials},
      {"find-entry", "NAME TEXT", 2, 2, FindEntry},
      {"query-line", "NAME LINE", 2, 2, QueryLine},
      {"count-lines", "NAME", 1, 1, CountLines},
      {"stamp", "NAME", 1, 1, Stamp},
      {"delete", "NAME", 1, 1, Delete},
      {"free-path", "FOLDER", 1, 1, FreePath},
      {"locks", "[FOLDER]", 0, 1, Locks},
      {"recover", "NAME [--restore-swap|--keep-databank]", 1, 2, Recover},
      {"host-path", "PATH", 1, 1, HostPath},
      {"program-path", "HOSTPATH", 1, 1, ProgramPath},
  };
}

}  // namespace xeb
