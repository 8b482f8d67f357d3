// xeb.cpp - makes the operations of the modules Data, File and STATUS usable from a
// shell, so that scripts and other programs can join the family's files under the
// same lock, and runs objectives lists where there is no window (run-list).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "databank/data.h"
#include "log/logs.h"
#include "platform/activity.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/stop.h"

namespace {

// Gathers the commands of the Data, File, STATUS and run-list modules into one list, in that
// order, and both main and the help text walk it in that order, so if two entries shared a name
// the earlier one would be the one that runs.
std::vector<xeb::Command> AllCommands() {
  std::vector<xeb::Command> all;
  for (auto part : {xeb::DataCommands(), xeb::FileCommands(), xeb::StatusCommands(), xeb::RunListCommands()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Batch is printed on its own line after the list because it is not an entry of the list: main
// handles it before looking commands up.
void PrintHelp(const std::vector<xeb::Command>& commands) {
  std::printf("usage: xeb [--log] COMMAND ARGUMENTS...\n"
              "       xeb --version\n\n"
              "Program paths (C:\\dir\\file) or bare databank names, as the modules take them.\n"
              "--log  appends to Database_IO.log, DOD_use.log and STATUS.log in the program folder\n\n"
              "commands:\n");
  for (const auto& command : commands) {
    std::printf("  %s %s\n", command.name.c_str(), command.arguments.c_str());
  }
  std::printf("  batch  (commands from standard input, one a line, words separated by TAB)\n");
}

// A wrong call exits with 2, while a failed operation exits with 1 through Report, so a script can
// tell the two apart.
int Usage(const std::string& text) {
  std::fprintf(stderr, "usage: xeb %s\n", text.c_str());
  return 2;
}

}  // namespace

int xeb::Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

// A value of "-" means the whole of standard input, with one trailing line end, "\n" or "\r\n",
// dropped: "abc\r\n" gives "abc", while "abc\n\n" keeps one "\n".
std::string xeb::ArgumentOrInput(const std::string& argument) {
  if (argument != "-") return argument;
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// Takes one name and at most one of choices from words, in any order, and returns the 1-based
// index of the choice, 0 when none was given, or -1 after printing usage. With choices
// {"--a","--b"}, words {"x","--b"} set name "x" and return 2. A word that can be neither, such as
// a second name or an unknown word starting with "--", clears name and fails, as do empty words.
// The name must come in empty.
int xeb::NameAndChoice(const std::vector<std::string>& words, const std::string& usage,
                       const std::vector<std::string>& choices, std::string& name) {
  int chosen = 0;
  for (const std::string& word : words) {
    const auto choice = std::find(choices.begin(), choices.end(), word);
    if (choice != choices.end() && chosen == 0) {
      chosen = static_cast<int>(choice - choices.begin()) + 1;
    } else if (name.empty() && word.rfind("--", 0) != 0) {
      name = word;
    } else {
      name.clear();
      break;
    }
  }
  if (!name.empty()) return chosen;
  std::fprintf(stderr, "usage: xeb %s\n", usage.c_str());
  return -1;
}

// Any notice is printed even when the operation succeeded.
int xeb::Report(const platform::Outcome& outcome) {
  if (!outcome.notice.empty()) std::fprintf(stderr, "xeb: %s\n", outcome.notice.c_str());
  if (outcome.done) return 0;
  // A reason is never left empty: a person or a script must be able to tell what failed.
  const std::string reason = outcome.reason.empty() ? std::string("the operation failed") : outcome.reason;
  // A stop by signal exits with 128 plus its number, as shells do, so signal 2 gives 130.
  if (platform::StopRequested()) {
    std::fprintf(stderr, "xeb: stopped by signal %d: %s\n", platform::StopSignal(), reason.c_str());
    return 128 + platform::StopSignal();
  }
  std::fprintf(stderr, "xeb: %s\n", reason.c_str());
  return 1;
}

int main(int argc, char** argv) {
  platform::Environment environment("xeb");
  platform::InstallStopSignals();
  // A writer that waits for a swap another program left says so on standard error, once
  // and then at most once a minute, so that a person at a shell knows what to do.
  environment.observer =
      [&environment, told = std::string(), at = std::chrono::steady_clock::time_point()](platform::Activity kind,
                                                                                         const std::string& text) mutable {
        // Only lock waits whose text matches what Data::BlockedBy reports are shown. Other
        // activity stays silent.
        if (kind != platform::Activity::LockWait || text.empty() || text != Data::BlockedBy(environment)) return;
        const auto now = std::chrono::steady_clock::now();
        // The same text shows again only after a minute, while a different text shows at once.
        if (text == told && now - at < std::chrono::minutes(1)) return;
        told = text;
        at = now;
        std::fprintf(stderr, "xeb: %s\n", text.c_str());
      };
  std::vector<std::string> words(argv + 1, argv + argc);
  const auto commands = AllCommands();

  std::size_t first = 0;
  // The --log switch counts only as the first word, and --help or --version may follow it.
  if (first < words.size() && words[first] == "--log") {
    Log::SwitchAllOn(environment);
    ++first;
  }
  if (first < words.size() && (words[first] == "--help" || words[first] == "-h")) {
    PrintHelp(commands);
    return 0;
  }
  if (first < words.size() && words[first] == "--version") return xeb::Print("xeb " KORVAN_VERSION);
  if (first >= words.size()) return Usage("[--log] COMMAND ARGUMENTS... (xeb --help lists the commands)");

  const std::string& name = words[first];
  // Batch takes no further words. With arguments it goes through the lookup below like any other
  // name.
  if (name == "batch" && words.size() == first + 1) return xeb::RunBatch(environment, commands);
  std::vector<std::string> arguments(words.begin() + static_cast<long>(first) + 1, words.end());
  for (const auto& command : commands) {
    if (command.name != name) continue;
    const int count = static_cast<int>(arguments.size());
    // The count is checked against the entry's bounds before it runs, so a command's function may
    // read a[0] up to a[minArguments - 1] without checking the size.
    if (count < command.minArguments || count > command.maxArguments) {
      return Usage(command.name + " " + command.arguments);
    }
    return command.run(environment, arguments);
  }
  return Usage("[--log] COMMAND ARGUMENTS... (unknown command '" + name + "'; xeb --help lists them)");
}
