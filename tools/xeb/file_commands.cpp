// file_commands.cpp - xeb commands of module File.
#include <cstdio>
#include <string>

#include "commands.h"
#include "interface/file.h"
#include "platform/text.h"

namespace xeb {
namespace {

// The module writes nothing for a blank path or body and calls that done; asked from a
// shell, nothing written is a refusal.
int WriteEntry(platform::Environment& env, const std::vector<std::string>& a) {
  if (platform::IsBlank(a[0])) return Report(platform::Outcome::Failed("a blank path"));
  const std::string text = File::AddSource(a.size() > 2 ? a[2] : "", ArgumentOrInput(a[1]));
  if (text.empty()) return Report(platform::Outcome::Failed("a blank entry"));
  return Report(File::TryWriteEntry(env, a[0], text));
}

// The top entry exactly as read, line ends included, with nothing added.
int ReadTop(platform::Environment& env, const std::vector<std::string>& a) {
  const std::string entry = File::ReadTopEntry(env, a[0]);
  std::fwrite(entry.data(), 1, entry.size(), stdout);
  return 0;
}

int DeleteTop(platform::Environment& env, const std::vector<std::string>& a) {
  return Report(File::TryDeleteTopEntries(env, a[0], 1));
}

// xeb recover-entries PATH [--requeue-missing | --keep-file]: shows the swaps that
// another program's consumer left of an interface file, and does what was chosen.
int RecoverEntries(platform::Environment& env, const std::vector<std::string>& a) {
  std::string path;
  const int chosen = NameAndChoice(a, "recover-entries PATH [--requeue-missing|--keep-file]",
                                   {"--requeue-missing", "--keep-file"}, path);
  if (chosen < 0) return 2;
  const File::SwapChoice choice = chosen == 1   ? File::SwapChoice::RequeueMissing
                                  : chosen == 2 ? File::SwapChoice::KeepFile
                                                : File::SwapChoice::Show;
  std::string shown;
  const platform::Outcome outcome = File::RecoverSwap(env, path, choice, shown);
  if (!shown.empty()) Print(shown);
  return Report(outcome);
}

}  // namespace

std::vector<Command> FileCommands() {
  return {
      {"write-entry", "PATH BODY|- [SOURCE]", 2, 3, WriteEntry},
      {"read-top", "PATH", 1, 1, ReadTop},
      {"delete-top", "PATH", 1, 1, DeleteTop},
      {"recover-entries", "PATH [--requeue-missing|--keep-file]", 1, 2, RecoverEntries},
  };
}

}  // namespace xeb
