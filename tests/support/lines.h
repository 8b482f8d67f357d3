// lines.h - the family's text files as tests look at them: lines ended by CR LF, and
// the messages of an activity log without their time stamps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The lines of a text whose lines end with CR LF, without their line breaks; a last line
// without CR LF is a line too.
std::vector<std::string> CrLfLines(std::string_view text);

// The messages of an activity log (Database_IO.log, STATUS.log, ...): each line with its
// time stamp up to "| " taken off.
std::vector<std::string> LogMessages(std::string_view log);

}  // namespace testing_support
