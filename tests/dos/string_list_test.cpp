/*
 * Checks the string helpers that count a pattern in a text, sort the front part of a list and move
 * an element out of it. CountOccurrences only reads its input, while SortStrings and DeleteElement
 * change the caller's list in place and take a count that may be smaller than the list. Elements
 * beyond the reach of that count must keep their place, and a count of zero or less changes
 * nothing.
 */
#include "dos/StringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace brim {
namespace {

// A match moves the search on by the pattern's length, a mismatch by one. In XAABAB the tries at X
// and the first A fail, AB matches at index 2 and the search goes on at 4, where it matches again.
// The ? stands for one character in the pattern only, and an empty pattern counts 0.
TEST(CountOccurrences, CountsNonOverlappingMatchesFromTheLeft) {
  struct Case {
    std::string source;
    std::string pattern;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {
      {"/S/S", "/S", 2},
      {"/S /s", "/S", 1},  // raw bytes: no case folding here
      {"AAAA", "AA", 2},
      {"AAA", "AA", 1},
      {"ABCADC", "A?C", 2},
      {"A?C", "ABC", 0},  // a ? in the text is an ordinary character
      {"XAABAB", "AB", 2},  // a mismatch moves on by one character only
      {"XABAB", "AB", 2},   // not by the pattern's length
      {"AB", "ABC", 0},
      {"ABC", "ABC", 1},
      {"", "/S", 0},
      {"/S", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CountOccurrences(c.source, c.pattern), c.expected) << c.pattern << " in " << c.source;
}

// Takes the run by value, so the case's own list stays as written while the copy is sorted.
std::vector<std::string> Sorted(std::vector<std::string> run, std::int16_t count, std::int16_t direction) {
  SortStrings(run, count, direction);
  return run;
}

TEST(SortStrings, SortsTheGivenRunByUnsignedBytes) {
  struct Case {
    std::vector<std::string> run;
    std::int16_t count;
    std::int16_t direction;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"D50", "A10", "C95"}, 3, 0, {"A10", "C95", "D50"}},
      {{"D50", "A10", "C95"}, 3, 1, {"D50", "C95", "A10"}},
      {{"A10", "D50", "C95"}, 3, -1, {"D50", "C95", "A10"}},  // any non-zero direction is descending
      {{"ABC", "AB"}, 2, 0, {"AB", "ABC"}},                    // a proper prefix is smaller
      {{"a", "B"}, 2, 0, {"B", "a"}},                          // no case folding
      {{"\x80", "z", "-00", "0"}, 4, 0, {"-00", "0", "z", "\x80"}},  // bytes compare unsigned
      {{"C95", "", "A10"}, 3, 0, {"", "A10", "C95"}},
      {{"D50", "A10", "-00", "-00"}, 2, 0, {"A10", "D50", "-00", "-00"}},  // only the first count elements
      {{"D50", "A10"}, 1, 0, {"D50", "A10"}},
      {{"D50", "A10"}, 0, 0, {"D50", "A10"}},
      {{"D50", "A10"}, -3, 0, {"D50", "A10"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Sorted(c.run, c.count, c.direction), c.expected);
}

// Many short strings over a small alphabet, so that equal strings and every partition shape occur; the run
// sits between guard elements that must never move.
TEST(SortStrings, AgreesWithAReferenceSortOnRandomRuns) {
  // The fixed seed gives the same runs each time, so a failing trial number can be reproduced.
  std::mt19937 random(20240611);
  const std::string alphabet = "AB-a\xff";
  for (int trial = 0; trial < 2000; ++trial) {
    const int count = static_cast<int>(random() % 40);
    std::vector<std::string> all{"<guard>"};
    for (int k = 0; k < count; ++k) {
      std::string text;
      // Lengths run from 0 to 3, so empty strings and proper prefixes turn up as well.
      for (unsigned length = random() % 4; length > 0; --length) text += alphabet[random() % alphabet.size()];
      all.push_back(text);
    }
    all.push_back("<guard>");
    const std::int16_t direction = trial % 2 == 0 ? 0 : 1;

    std::vector<std::string> expected(all.begin() + 1, all.end() - 1);
    // Plain char may be signed, which would put \xff before A; the casts give the unsigned order
    // SortStrings has to follow.
    auto less = [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
      });
    };
    std::sort(expected.begin(), expected.end(), less);
    // Reversing is a fair reference for descending order, since equal strings can't be told apart.
    if (direction != 0) std::reverse(expected.begin(), expected.end());

    // The span leaves out both guards, so index 0 of the run is all[1].
    SortStrings(std::span<std::string>(all).subspan(1, static_cast<std::size_t>(count)),
                static_cast<std::int16_t>(count), direction);
    ASSERT_EQ(all.front(), "<guard>");
    ASSERT_EQ(all.back(), "<guard>");
    ASSERT_EQ(std::vector<std::string>(all.begin() + 1, all.end() - 1), expected) << "trial " << trial;
  }
}

// The count is the index where the first element ends up, so the list needs count + 1 elements.
// With 3, A passes B, C and D and lands at index 3; with 1 it only changes places with B, and C
// and D stay.
TEST(DeleteElement, MovesTheFirstElementBehindTheRun) {
  struct Case {
    std::vector<std::string> run;
    std::int16_t count;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"A", "B", "C", "D"}, 3, {"B", "C", "D", "A"}},
      {{"A", "B", "C", "D"}, 1, {"B", "A", "C", "D"}},
      {{"A", "B", "C", "D"}, 0, {"A", "B", "C", "D"}},
      {{"A", "B", "C", "D"}, -1, {"A", "B", "C", "D"}},
  };
  // A copy per case, because DeleteElement reorders the list it is given.
  for (Case c : cases) {
    DeleteElement(c.run, c.count);
    EXPECT_EQ(c.run, c.expected) << "count " << c.count;
  }
}

TEST(DeleteElement, ExchangingWithAnEmptyElementMovesTheTextAndLeavesBothUsable) {
  // The empty first element changes places with C95, then with the other empty one. The
  // assignments below check that each slot still holds its own text afterwards.
  std::vector<std::string> run{"", "C95", ""};
  DeleteElement(run, 2);
  EXPECT_EQ(run, (std::vector<std::string>{"C95", "", ""}));
  run[1] = "-00";
  run[0] = "A10";
  EXPECT_EQ(run, (std::vector<std::string>{"A10", "-00", ""}));
}

}  // namespace
}  // namespace brim
