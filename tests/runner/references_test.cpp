// Variable references: one replacement, repeated replacement, and that repeated
// replacement ends with a bounded result for every text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fakes.h"
#include "runner/references.h"
#include "status/status.h"

namespace runner_test {
namespace {

class ReferencesTest : public ::testing::Test, public RunnerTest {
 protected:
  std::string data = ProgramPathOf("Data_Variables");

  // Lays the three databanks anew: entries as "key=value" lines without line breaks.
  void Databanks(const std::vector<std::string>& dataEntries,
                 const std::vector<std::string>& fileLocEntries = {"STATUS=C:\\STATUS"},
                 const std::vector<std::string>& statusEntries = {}) {
    WriteFile("Data_Variables", Lines(dataEntries));
    testing_support::Scratch::Write(scratch.DriveC() + "/FileLoc", Lines(fileLocEntries));
    testing_support::Scratch::Write(scratch.DriveC() + "/STATUS", Lines(statusEntries));
    env.statusPath.clear();  // located anew, as by a program started now
  }

  static std::string Lines(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) text += entry + "\r\n";
    return text;
  }
};

struct ReplaceCase {
  const char* text;
  std::vector<std::string> data;
  std::vector<std::string> fileLoc;
  std::vector<std::string> status;
  const char* all;  // ReplaceAll
};

TEST_F(ReferencesTest, ReplaceAll) {
  const std::vector<std::string> loc = {"STATUS=C:\\STATUS"};
  const ReplaceCase cases[] = {
      {"size (DATA:len) mm", {"len=12"}, loc, {}, "size 12 mm"},
      {"(data:len)", {"len=12"}, loc, {}, "12"},
      {"(DATA:a)(DATA:b)", {"a=1", "b=2"}, loc, {}, "12"},
      {"(DATA:len)", {}, loc, {}, ""},
      {"(FILE:STATUS)", {}, {"STATUS=C:\\X\\STATUS"}, {}, "C:\\X\\STATUS"},
      {"(STATUS:x) and (DATA:y)", {"y=2"}, loc, {"x=1"}, "1 and 2"},
      {"(STATUS:x)(STATUS:y)", {}, loc, {"x=1", "y=2"}, "1(STATUS:y)"},
      {"no reference here", {"here=1"}, loc, {}, ""},
      // Names go to Query untrimmed; Query compares keys trimmed, case ignored.
      {"(DATA: Len )", {"len=12"}, loc, {}, "12"},
      {"(status:VELT running)", {}, loc, {"VELT running=Yes"}, "Yes"},
      {"(File:STATUS)!", {}, loc, {}, "C:\\STATUS!"},
      // A DATA name without a value of its own: its serial entries.
      {"[(DATA:list)]", {"list1=a", "list2=b"}, loc, {}, "[a, b, ,]"},
      {"(DATA:list)", {"list1=a"}, loc, {}, "a, ,"},
      {"(DATA:list)", {"list1=a", "list2=", "list3=c"}, loc, {}, "a, ,"},
      {"(DATA:list)", {"list=whole", "list1=a"}, loc, {}, "whole"},
      {"(DATA:list)", {"list2=b"}, loc, {}, ""},
      {"(DATA: list )", {"LIST1=a"}, loc, {}, "a, ,"},
      // An empty name's serial entries are the keys 1, 2, ...
      {"(DATA:)", {"1=one", "2=two"}, loc, {}, "one, two, ,"},
      {"(DATA: )", {"1=one"}, loc, {}, "one, ,"},
      {"(DATA:)", {"2=two"}, loc, {}, ""},
      // Values that hold references are replaced in later passes.
      {"(DATA:a)", {"a=<(DATA:b)>", "b=2"}, loc, {}, "<2>"},
      {"(DATA:a)", {"a=(FILE:where)"}, {"where=C:\\w"}, {}, "C:\\w"},
      // The first ")" of the text ends the name.
      {"(DATA:a(DATA:b)", {"a(DATA:b=odd"}, loc, {}, "odd"},
      // A reference that no ")" after its colon ends runs to the end of the text.
      {"(DATA:count", {"count=3"}, loc, {}, "3"},
      {"x (DATA:count", {"count=3"}, loc, {}, "x 3"},
      {"(DATA:a) and (STATUS:b", {"a=1"}, loc, {"b=2"}, "1 and 2"},
      {"(DATA:a) (STATUS:b) (DATA:c)", {"a=1", "c=3"}, loc, {"b=2"}, "1 2 3"},
      {"(DATA:", {}, loc, {}, ""},
      {"(STATUS:", {}, loc, {}, ""},
      {"a)(DATA:b", {"b=2"}, loc, {}, "a)2"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.text);
    Databanks(c.data, c.fileLoc, c.status);
    EXPECT_EQ(runner::ReplaceAll(env, c.text, data), c.all);
  }
}

TEST_F(ReferencesTest, OneReplacementPerCall) {
  Databanks({"a=1", "b=2"}, {"STATUS=C:\\STATUS", "f=F"}, {"s=S"});
  EXPECT_EQ(runner::ReplaceVariables(env, "(DATA:a)(DATA:b)", data), "1(DATA:b)");
  EXPECT_EQ(runner::ReplaceVariables(env, "(DATA:a) (FILE:f)", data), "(DATA:a) F") << "FILE is tested after DATA";
  EXPECT_EQ(runner::ReplaceVariables(env, "(FILE:f) (STATUS:s)", data), "(FILE:f) S") << "STATUS is tested last";
  EXPECT_EQ(runner::ReplaceVariables(env, "plain", data), "");
  EXPECT_EQ(runner::ReplaceVariables(env, "", data), "");
}

TEST_F(ReferencesTest, StatusIsLocatedWhenNotYetKnown) {
  // No STATUS key in FileLoc: the STATUS databank is the temp folder's "STATUS".
  Databanks({}, {}, {});
  testing_support::Scratch::Write(scratch.Temp() + "/STATUS", "VELT running=Yes\r\n");
  EXPECT_EQ(runner::ReplaceAll(env, "(STATUS:VELT running)", data), "Yes");
}

TEST_F(ReferencesTest, ValuesAreFollowedFifteenReferencesDeep) {
  // a0 holds a reference to a1, which holds one to a2, ... up to a15, which holds "end".
  std::vector<std::string> chain;
  for (int i = 0; i < 15; ++i) chain.push_back(std::string("a").append(std::to_string(i)).append("=x(DATA:a").append(std::to_string(i + 1)).append(")"));
  chain.push_back("a15=end");
  Databanks(chain);
  EXPECT_EQ(runner::ReplaceAll(env, "(DATA:a0)", data), std::string(15, 'x') + "end");
  // One step deeper, the text comes back with the reference still in it.
  chain.back() = "a15=(DATA:a16)";
  chain.push_back("a16=end");
  Databanks(chain);
  EXPECT_EQ(runner::ReplaceAll(env, "(DATA:a0)", data), std::string(15, 'x') + "(DATA:a16)");
}

TEST_F(ReferencesTest, SelfReferringValuesEnd) {
  struct Loop {
    std::vector<std::string> data;
    const char* text;
  };
  const Loop loops[] = {
      {{"a=(DATA:a)"}, "(DATA:a)"},
      {{"a=(DATA:b)", "b=(DATA:a)"}, "(DATA:a)"},
      {{"a=x(DATA:a)"}, "(DATA:a)"},
      {{"a=(DATA:a)(DATA:a)"}, "(DATA:a)"},
      {{"a=(DATA:a"}, "(DATA:a"},
      {{"a1=(DATA:a)"}, "(DATA:a)"},
      {{"a=(data:a) (FILE:b"}, "(DATA:a)"},
  };
  for (const Loop& loop : loops) {
    SCOPED_TRACE(loop.text);
    Databanks(loop.data);
    std::string result = runner::ReplaceAll(env, loop.text, data);
    EXPECT_LT(result.size(), 1000u) << result;
  }
}

// Texts built at random from markers, names, parentheses and plain words, against values
// that hold such texts too: ReplaceAll returns, and its result stays within what the
// passes it may take can add.
TEST_F(ReferencesTest, EndsForRandomTexts) {
  std::mt19937 random(20261213);
  const std::vector<std::string> pieces = {"(DATA:", "(data:", "(FILE:", "(file:", "(STATUS:", "(Status:",
                                           "a",      "b",      "c",      "a1",     " ",        ")",
                                           "(",      ":",      "x",      "DATA",   "=",        "))"};
  // Values also hold whole references, to themselves and to each other.
  const std::vector<std::string> valuePieces = {"(DATA:a)", "(DATA:b)", "(data:a1)", "(FILE:a)", "(FILE:b)",
                                                "(STATUS:c)", "x",      "(DATA:",    ")",        " "};
  auto randomText = [&](int most, const std::vector<std::string>& from) {
    std::string text;
    int count = std::uniform_int_distribution<int>(0, most)(random);
    for (int i = 0; i < count; ++i) text += from[random() % from.size()];
    return text;
  };
  const int rounds = 100;
  const int textsPerRound = 100;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> entries;
    std::size_t valueBytes = 0;
    for (const char* key : {"a", "b", "c", "a1", "a2", "b1", "x"}) {
      std::string value = randomText(4, random() % 2 ? pieces : valuePieces);
      std::replace(value.begin(), value.end(), '=', '+');
      valueBytes += value.size() + 3;
      entries.push_back(std::string(key) + "=" + value);
    }
    Databanks(entries, {"STATUS=C:\\STATUS", "a=" + randomText(3, valuePieces), "b=(FILE:a)"},
              {"a=" + randomText(3, valuePieces), "c=(STATUS:c)"});
    valueBytes += 64;
    for (int i = 0; i < textsPerRound; ++i) {
      std::string text = randomText(12, pieces);
      std::string result = runner::ReplaceAll(env, text, data);
      // Every pass takes out at least one marker and puts in one value; the references
      // that values bring in are followed at most 16 passes deep, each adding at most
      // a value's worth of new references.
      std::size_t passes = text.size() + 17 * (valueBytes + 1);
      EXPECT_LE(result.size(), text.size() + passes * valueBytes) << "text: " << text;
    }
  }
}

}  // namespace
}  // namespace runner_test
