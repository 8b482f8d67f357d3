/*
 * Splits CR LF text into lines, and LogMessages reuses that split to strip each log line's time
 * stamp prefix.
 */
#include "lines.h"

namespace testing_support {

std::vector<std::string> CrLfLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find("\r\n", from);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(from, end - from));
    // Steps past the two-byte CR LF. A trailing CR LF adds no empty last line, because from then
    // equals the size and the loop stops.
    from = end + 2;
  }
  return lines;
}

std::vector<std::string> LogMessages(std::string_view log) {
  std::vector<std::string> messages = CrLfLines(log);
  for (std::string& message : messages) {
    const std::size_t bar = message.find("| ");
    // Cuts through the first "| " only; a line without it is kept whole.
    if (bar != std::string::npos) message.erase(0, bar + 2);
  }
  return messages;
}

}  // namespace testing_support
