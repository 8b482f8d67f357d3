// text.cpp - the shared text rules.
#include "platform/text.h"

#include <cmath>
#include <cstring>

namespace platform {

std::string_view TrimView(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return text.substr(first, last - first);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

bool IsBlank(std::string_view text) { return TrimView(text).empty(); }

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperChar(c);
  return result;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from) {
  // An empty needle is found at from itself, even when from equals the haystack's size. Past that
  // it gives npos.
  if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
  if (haystack.size() < needle.size()) return std::string_view::npos;
  const char first = UpperChar(needle[0]);
  // Both cases of the needle's first letter are checked as a cheap filter before the full
  // comparison. A non-letter is compared to itself twice.
  const char firstLower = (first >= 'A' && first <= 'Z') ? static_cast<char>(first - 'A' + 'a') : first;
  // The bound keeps every compared slice inside the haystack. A from past the last possible start
  // skips the loop and gives npos.
  for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    const char c = haystack[i];
    if (c != first && c != firstLower) continue;
    if (EqualsNoCase(haystack.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  return FindNoCase(haystack, needle) != std::string_view::npos;
}

double LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // For example, " -12.5x" skips the space, takes the sign, builds 12, then adds 0.5 and stops
    // at 'x', giving -12.5.
    value = value * 10 + (text[i] - '0');
    digits = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value += (text[i] - '0') * scale;
      scale /= 10;
      digits = true;
    }
  }
  // A text with a sign or point but no digit, such as "-" or ".", gives 0. ".5" counts as a number
  // and gives 0.5.
  if (!digits) return 0;
  return negative ? -value : value;
}

long long RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  // Under that mode 2.5 gives 2 and 3.5 gives 4. NaN and the infinities give 0 instead of reaching
  // the cast.
  return static_cast<long long>(std::nearbyint(value));  // the default rounding mode is to even
}

std::string NumberText(long long value) { return std::to_string(value); }

}  // namespace platform
