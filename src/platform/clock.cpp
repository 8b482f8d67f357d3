// clock.cpp - the wall clock, its texts, and the random numbers.
#include "platform/clock.h"

#include <time.h>

#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace platform {
namespace {


std::string Format(const char* pattern, int a, int b, int c) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

}  // namespace

Instant Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The calendar of a second is worked out once: log lines come many to a second.
  static thread_local time_t cachedSecond = -1;
  static thread_local std::tm local{};
  if (now.tv_sec != cachedSecond) {
    ::localtime_r(&now.tv_sec, &local);
    cachedSecond = now.tv_sec;
  }
  Instant when;
  when.year = local.tm_year + 1900;
  when.month = local.tm_mon + 1;
  when.day = local.tm_mday;
  when.hour = local.tm_hour;
  when.minute = local.tm_min;
  when.second = local.tm_sec;
  when.secondsSinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
  return when;
}

// Every log line and entry header asks for these texts, many times a second: each
// remembers the text it made last.
std::string DateText(const Instant& when) {
  static thread_local int last[3] = {-1, -1, -1};
  static thread_local std::string text;
  if (last[0] != when.year || last[1] != when.month || last[2] != when.day) {
    text = Format("%02d-%02d-%04d", when.month, when.day, when.year);
    last[0] = when.year, last[1] = when.month, last[2] = when.day;
  }
  return text;
}

std::string TimeText(const Instant& when) {
  static thread_local int last[3] = {-1, -1, -1};
  static thread_local std::string text;
  if (last[0] != when.hour || last[1] != when.minute || last[2] != when.second) {
    text = Format("%02d:%02d:%02d", when.hour, when.minute, when.second);
    last[0] = when.hour, last[1] = when.minute, last[2] = when.second;
  }
  return text;
}

std::string RegistrationDateText(const Instant& when) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = (when.month >= 1 && when.month <= 12) ? when.month - 1 : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02d%s%04d", when.day, months[month], when.year);
  return text;
}

namespace {

std::string MakeFractionText(float secondsSinceMidnight) {
  const float fraction = secondsSinceMidnight - std::floor(secondsSinceMidnight);
  if (!(fraction > 0.0f)) return "";
  // Seven significant digits written out in full, never with an exponent, so that a
  // tiny fraction near midnight still reads as a fraction of a second.
  const int exponent = static_cast<int>(std::floor(std::log10(static_cast<double>(fraction))));
  const int decimals = 6 - exponent;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(fraction));
  std::string digits = text;
  if (digits[0] != '0') return ".9999999";  // rounded up to a whole second
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits.substr(1);
}

}  // namespace

std::string FractionText(float secondsSinceMidnight) {
  // A single-precision clock reading changes every few milliseconds at most.
  static thread_local float last = -1.0f;
  static thread_local std::string text;
  if (secondsSinceMidnight != last) {
    text = MakeFractionText(secondsSinceMidnight);
    last = secondsSinceMidnight;
  }
  return text;
}

void Randomize(std::mt19937& generator, float seed) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &seed, sizeof bits);
  generator.seed(bits);
}

double Random(std::mt19937& generator) { return std::generate_canonical<double, 32>(generator); }

}  // namespace platform
