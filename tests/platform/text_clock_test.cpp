/*
 * Checks the text helpers, the clock's date, time and fraction texts, and an Environment whose
 * clock and random generator tests can set. Every check runs on fixed inputs and touches no files.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "fixed_clock.h"

TEST(Text, TrimUpperAndFind) {
  // Only spaces are trimmed, so the tab before the trailing spaces stays.
  EXPECT_EQ(platform::Trim("  a b \t "), "a b \t");  // spaces only
  EXPECT_TRUE(platform::IsBlank("   "));
  EXPECT_EQ(platform::Upper("abc\xe9z"), "ABC\xe9Z");  // ASCII letters only
  EXPECT_TRUE(platform::EqualsNoCase("Name", "nAME"));
  // The result is the offset of the first match found without regard to case: "(data:" starts at
  // index 2.
  EXPECT_EQ(platform::FindNoCase("x (data:y)", "(DATA:"), 2u);
  EXPECT_EQ(platform::FindNoCase("abc", "d"), std::string_view::npos);
}

// The number at the start is read after any leading spaces, up to the first character that cannot
// continue it. Text with no digits, even "+", gives 0. Ties round to the even neighbour: 2.5 gives
// 2, 3.5 gives 4, and -0.5 gives 0.
TEST(Text, LeadingNumber) {
  struct Row {
    const char* text;
    double number;
  } rows[] = {{" 10", 10}, {"2", 2}, {"1 ", 1}, {"abc", 0}, {"", 0}, {"-3x", -3}, {" 2.5s", 2.5}, {"+", 0}};
  for (const auto& row : rows) EXPECT_DOUBLE_EQ(platform::LeadingNumber(row.text), row.number) << row.text;
  EXPECT_EQ(platform::RoundHalfEven(2.5), 2);
  EXPECT_EQ(platform::RoundHalfEven(3.5), 4);
  EXPECT_EQ(platform::RoundHalfEven(-0.5), 0);
}

TEST(Clock, TextsOfAnInstant) {
  // These are three layouts of one instant, as "05Sep2002" shows: month-day-year, 24-hour time,
  // and day, month name, year run together.
  const platform::Instant when = testing_support::At(73793.25);
  EXPECT_EQ(platform::DateText(when), "09-05-2002");
  EXPECT_EQ(platform::TimeText(when), "20:29:53");
  EXPECT_EQ(platform::RegistrationDateText(when), "05Sep2002");
}

// FractionText is the part after the point, with no leading zero, no trailing zeros, no exponent,
// and nothing at all for a whole value.
TEST(Clock, FractionText) {
  struct Row {
    float clock;
    const char* text;
  } rows[] = {
      {73793.0f, ""},
      {73793.25f, ".25"},
      {73793.5f, ".5"},
      {73793.0078125f, ".0078125"},   // the finest step of a single-precision clock at this hour
      {0.1f, ".1"},                   // seven significant digits, no trailing zeros
      {0.0000152587890625f, ".00001525879"},  // no exponent, however small
  };
  for (const auto& row : rows) EXPECT_EQ(platform::FractionText(row.clock), row.text) << row.clock;
}

TEST(Clock, TestsCanSetTheTimeAndRandomNumbersRepeatForASeed) {
  platform::Environment env;
  // A set clock feeds Timer directly. Reseeding with the same value repeats the same first number,
  // which lies in [0, 1).
  env.clock = [] {
    platform::Instant when;
    when.secondsSinceMidnight = 100.75;
    return when;
  };
  EXPECT_FLOAT_EQ(env.Timer(), 100.75f);
  env.clock = nullptr;
  platform::Randomize(env.generator, 1.5f);
  const double first = platform::Random(env.generator);
  platform::Randomize(env.generator, 1.5f);
  EXPECT_EQ(platform::Random(env.generator), first);
  EXPECT_GE(first, 0.0);
  EXPECT_LT(first, 1.0);
}
