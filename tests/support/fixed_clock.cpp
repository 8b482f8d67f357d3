/*
 * Builds a test Instant on one fixed date from a count of seconds after midnight.
 */
#include "fixed_clock.h"

namespace testing_support {

platform::Instant At(double seconds) {
  platform::Instant when;
  when.year = 2002;
  when.month = 9;
  when.day = 5;
  // At(73793.25) truncates to 73793, giving hour 20, minute 29 and second 53; the fraction
  // survives only in secondsSinceMidnight.
  when.hour = static_cast<int>(seconds) / 3600;
  when.minute = static_cast<int>(seconds) / 60 % 60;
  when.second = static_cast<int>(seconds) % 60;
  when.secondsSinceMidnight = seconds;
  return when;
}

}  // namespace testing_support
