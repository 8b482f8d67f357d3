// text.h - the text rules every module shares.
//
// Texts are bytes; nothing is re-encoded. "Trimmed" removes spaces only (not tabs),
// and case-insensitive comparisons upper-case the ASCII letters only, so that a key
// written by another program in any single-byte code page compares the same way here.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kLineBreak = "\r\n";

// Leading and trailing spaces removed.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

// Empty once trimmed.
bool IsBlank(std::string_view text);

// ASCII letters upper-cased, every other byte unchanged. Inline: the scans of a
// databank call it for every key they compare.
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string Upper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Position (from 0) of the first occurrence of needle, ignoring case; npos when none.
std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from = 0);
bool ContainsNoCase(std::string_view haystack, std::string_view needle);

// The decimal number a text begins with, leading spaces skipped: an optional sign,
// digits and an optional fraction. 0 when the text begins with no number.
double LeadingNumber(std::string_view text);

// Rounds to the nearest whole number, a half going to the even neighbour.
long long RoundHalfEven(double value);

// Decimal digits without spaces.
std::string NumberText(long long value);

}  // namespace platform
