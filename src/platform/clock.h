// clock.h - the wall clock and the random numbers, both replaceable for tests.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct Instant {
  int year = 2000, month = 1, day = 1;      // local date
  int hour = 0, minute = 0, second = 0;     // local time
  double secondsSinceMidnight = 0;          // with the fraction of the second
};

Instant Now();

// Tests set the time; an empty function restores the real clock.
void SetClockForTests(std::function<Instant()> clock);

// Seconds since midnight in single precision, as every timer of the system reads it.
float Timer();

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
void Randomize(float seed);
double Random();

}  // namespace platform
