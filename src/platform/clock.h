// clock.h - the wall clock and its texts, and the random numbers. A program's own clock,
// which a test sets, is its Environment's.
#pragma once

#include <random>
#include <string>

namespace platform {

struct Instant {
  int year = 2000, month = 1, day = 1;      // local date
  int hour = 0, minute = 0, second = 0;     // local time
  double secondsSinceMidnight = 0;          // with the fraction of the second
};

Instant Now();

// MM-DD-YYYY.
std::string DateText(const Instant& when);
// HH:MM:SS, hours 00 to 23.
std::string TimeText(const Instant& when);
// DDMMMYYYY with the English month abbreviation (05Sep2002).
std::string RegistrationDateText(const Instant& when);

// The fractional part of a single-precision clock reading: empty for a whole second,
// otherwise "." and its digits, at most seven significant, no trailing zeros (".25").
std::string FractionText(float secondsSinceMidnight);

// Seeds the random numbers; Random() is then uniform in [0, 1).
void Randomize(std::mt19937& generator, float seed);
double Random(std::mt19937& generator);

}  // namespace platform
