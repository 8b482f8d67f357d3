// batch_command.cpp - many commands in one start of xeb, for scripts and tests that run
// thousands of operations: the program's start then costs once.
//
// Standard input holds one command a line, its words separated by TAB. A byte that a
// word cannot hold as it is (TAB, CR, LF, "%", NUL) is written %XX in hexadecimal.
// After each command's own output comes the byte 0x1E, its exit status in decimal and a
// newline, so that a reader can tell where each command's output ends.
// The batch exits with the status of its last command.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "platform/stop.h"

namespace xeb {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The words of one line; false when a "%" is not followed by two hexadecimal digits.
bool Words(const std::string& line, std::vector<std::string>& words) {
  words.assign(1, std::string());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      words.emplace_back();
    } else if (c == '%') {
      const int high = i + 2 < line.size() ? HexDigit(line[i + 1]) : -1;
      const int low = high >= 0 ? HexDigit(line[i + 2]) : -1;
      if (low < 0) return false;
      words.back() += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      words.back() += c;
    }
  }
  return true;
}

int RunOne(platform::Environment& env, const std::vector<Command>& commands, const std::vector<std::string>& words) {
  for (const auto& command : commands) {
    if (command.name != words[0]) continue;
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    const int count = static_cast<int>(arguments.size());
    if (count < command.minArguments || count > command.maxArguments) {
      std::fprintf(stderr, "usage: xeb %s %s\n", command.name.c_str(), command.arguments.c_str());
      return 2;
    }
    // Standard input holds the batch itself: a word that would read it ("-" where the
    // usage offers it) is refused; the value goes into the line instead.
    std::size_t position = 0;
    for (std::size_t start = 0, end; start <= command.arguments.size(); start = end + 1, ++position) {
      end = command.arguments.find(' ', start);
      if (end == std::string::npos) end = command.arguments.size();
      const std::string_view word = std::string_view(command.arguments).substr(start, end - start);
      if (word.size() > 2 && word.substr(word.size() - 2) == "|-" && position < arguments.size() &&
          arguments[position] == "-") {
        std::fprintf(stderr, "xeb batch: \"-\" cannot read standard input in a batch: give the text itself\n");
        return 2;
      }
    }
    return command.run(env, arguments);
  }
  std::fprintf(stderr, "xeb batch: unknown command '%s'\n", words[0].c_str());
  return 2;
}

}  // namespace

int RunBatch(platform::Environment& env, const std::vector<Command>& commands) {
  int last = 0;
  std::string line;
  for (int c; !platform::StopRequested() && (c = std::getchar()) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    std::vector<std::string> words;
    if (!Words(line, words)) {
      std::fprintf(stderr, "xeb batch: a %% not followed by two hexadecimal digits\n");
      last = 2;
    } else {
      last = RunOne(env, commands, words);
    }
    std::printf("\x1e%d\n", last);
    std::fflush(stdout);
    line.clear();
  }
  return last;
}

}  // namespace xeb
