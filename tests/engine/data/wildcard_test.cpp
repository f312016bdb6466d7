/*
 * Checks file name patterns against tables of expected results, from one pattern and one name up
 * to a whole folder listing. The matching tests pass rows to expect_matches, which runs each pair
 * under exact and folded case, so a row states both answers. The later tests cover the steps
 * around a match: telling whether a text holds a wildcard, cutting a path into folder and pattern,
 * and picking and ordering the entries that fit. The tests share no state, so they can run in any
 * order.
 */
#include "engine/wildcard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovask::ftp::engine {
namespace {

struct MatchCase {
  std::string pattern, name;
  bool exact;   // NameCase::Exact
  bool folded;  // NameCase::Folded
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch. Every failure is
// reported at the same two lines, so the streamed mode, pattern and name are what identify the
// row.
void expect_matches(const std::vector<MatchCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name, NameCase::Exact), c.exact)
        << "exact: " << c.pattern << " ~ " << c.name;
    EXPECT_EQ(wildcard_match(c.pattern, c.name, NameCase::Folded), c.folded)
        << "folded: " << c.pattern << " ~ " << c.name;
  }
}

// A star has to give back what it took: for "*x?" on "axyxz", stopping at the first x leaves "yxz"
// for one "?", so the star must stretch to the second x. In "axyz" the only x has two characters
// after it, and the match fails.
TEST(Wildcard, StarsAndQuestionMarks) {
  expect_matches({
      {"*", "a.txt", true, true},
      {"*", "", true, true},
      {"*.txt", "a.txt", true, true},
      {"*.txt", ".txt.bak", false, false},
      {"*.txt", "a.txt.bak", false, false},
      {"a*", "a", true, true},
      {"a*b*c", "aXbYc", true, true},
      {"a*b*c", "abcb", false, false},
      {"*a*", "bab", true, true},
      {"**", "x", true, true},
      {"?", "", false, false},
      {"?", "ab", false, false},
      {"??", "ab", true, true},
      {"?.txt", "a.txt", true, true},
      {"a?c", "ac", false, false},
      {"*?", "", false, false},
      {"*x?", "axyz", false, false},
      {"*x?", "axyxz", true, true},
      {"exact", "exact", true, true},
      {"exact", "exac", false, false},
      {"", "", true, true},
      {"", "a", false, false},
  });
}

TEST(Wildcard, OneCharacterIsOneCodePoint) {
  expect_matches({
      {"?.txt", "ç.txt", true, true},
      {"??.txt", "ç.txt", false, false},
      {"?????", "ğüşıö", true, true},
      {"*ş*", "Yeni Klasör ş", true, true},
      {"?", "𝄞", true, true},  // four bytes, one character
      {"Ö?renci*", "Öğrenci listesi.txt", true, true},
      {"[ç]*", "çalışma", true, true},
      {"[a-z]*", "çalışma", false, false},
      {"[ç-ş]", "ğ", true, true},  // U+00E7 <= U+011F <= U+015F
      {"[ç-ş]", "z", false, false},
  });
}

// A negated set still consumes one character, so "[!a-c]" does not match an empty name. A "]"
// right after the "!" is a member as well, just as it is right after the "[".
TEST(Wildcard, SetsRangesAndNegation) {
  expect_matches({
      {"[abc].txt", "b.txt", true, true},
      {"[abc].txt", "d.txt", false, false},
      {"[a-c]", "b", true, true},
      {"[a-c]", "-", false, false},
      {"[a-cx-z]", "y", true, true},
      {"[!a-c]", "d", true, true},
      {"[!a-c]", "b", false, false},
      {"[!a-c]", "", false, false},
      {"[a-]", "-", true, true},  // a hyphen at either end is itself
      {"[-a]", "-", true, true},
      {"[]]", "]", true, true},  // "]" first belongs to the set
      {"[!]]", "]", false, false},
      {"[!]]", "x", true, true},
      {"[]a]", "a", true, true},
      {"[z-a]", "m", false, false},  // a reversed range holds nothing
      {"[!z-a]", "m", true, true},
      {"[*?]", "?", true, true},  // no wildcard inside a set
      {"[*?]", "x", false, false},
      {"[^a]", "^", true, true},  // only "!" negates
      {"[^a]", "b", false, false},
  });
}

// "[]" and "[!]" count as unclosed because their "]" is taken as the first member, which leaves
// nothing to end the set. "[[]" is closed and holds just "[".
TEST(Wildcard, AnUnclosedBracketIsAnOrdinaryCharacter) {
  expect_matches({
      {"[", "[", true, true},
      {"[a", "[a", true, true},
      {"[a", "a", false, false},
      {"a[", "a[", true, true},
      {"[]", "[]", true, true},
      {"[!]", "[!]", true, true},
      {"[*", "[xyz", true, true},  // the star after it still is one
      {"[[]", "[", true, true},
      {"x[ab", "x[ab", true, true},
      {"\\*", "\\abc", true, true},  // no escape character
      {"\\*", "*", false, false},
  });
}

// The dot has to be written as a plain character: even a set that lists it, "[.]", or one that
// would admit it by negation, "[!a]", is refused at the start of a name.
TEST(Wildcard, ALeadingDotIsMatchedOnlyByADot) {
  expect_matches({
      {"*", ".hidden", false, false},
      {"?hidden", ".hidden", false, false},
      {"[.]hidden", ".hidden", false, false},
      {"[!a]hidden", ".hidden", false, false},
      {".*", ".hidden", true, true},
      {".h*", ".hidden", true, true},
      {"*", "a.b", true, true},  // only the first character counts
      {"a*", "a.", true, true},
      {".*", "..x", true, true},
  });
}

// Folding applies to ranges as well, so it can also undo a match: "Q" is outside "a-z" and fits
// "[!a-z]" exactly, but folded it is "q", which the negated set excludes.
TEST(Wildcard, FoldedCaseUsesTheUserNameMapping) {
  expect_matches({
      {"*.TXT", "a.txt", false, true},
      {"*.txt", "A.TXT", false, true},
      {"[A-Z]*", "q.txt", false, true},
      {"[a-z]*", "Q.txt", false, true},
      {"[!a-z]*", "Q.txt", true, false},
      {"[B]", "b", false, true},
      {"ÇAĞRI*", "çağri.txt", false, true},
      {"ÇAĞRI*", "çağrı.txt", false, false},  // the root locale's mapping: I is i
      {"çalişma", "ÇALİŞMA", false, false},   // "İ" folds to two code points
      {"ŞEHİR*", "şehir ölçüm", false, false},
      {"Ş?H?R*", "şehir ölçüm", false, true},
      {"ı", "I", false, false},  // dotless i is not I's lower case
      {"i", "I", false, true},
      {"straße", "STRASSE", false, false},  // lower-casing, not case folding
      {"ΣΟΦΌΣ", "σοφόσ", false, true},
  });
}

TEST(Wildcard, NativeRuleFollowsThePlatformsPaths) {
  EXPECT_EQ(native_name_case(), platform::native_path_style() == platform::PathStyle::Windows
                                    ? NameCase::Folded
                                    : NameCase::Exact);
}

// A pattern whose every star could take any share of the name: trying them all
// would take exponential time, so a quadratic or worse matcher never ends here.
TEST(Wildcard, PathologicalPatternsStayLinear) {
  // The name has no "b", so the pattern can fail only at its last character, after the stars have
  // had every chance to shift.
  const std::string as(50'000, 'a');
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(wildcard_match(pattern, as, NameCase::Exact));
  EXPECT_FALSE(wildcard_match(pattern, as, NameCase::Folded));
  // One "b" at the end turns the same pattern into a match, which shows that the quick refusals
  // above are not just a search given up early.
  EXPECT_TRUE(wildcard_match(pattern, as + "b", NameCase::Exact));
  // With "?" in place of "a" no literal before the final "b" narrows down where a star may stop.
  EXPECT_FALSE(wildcard_match("*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?b", as, NameCase::Exact));
  EXPECT_TRUE(wildcard_match("*[a]*[!b]*?*a", as, NameCase::Exact));
}

// The check looks at single characters and not at whether a set is closed: "[x" counts, although
// matching treats that bracket as ordinary. "x]*" counts for its star, since "]" alone does not.
TEST(Wildcard, WhatCountsAsAWildcard) {
  for (const char* s : {"*", "a?", "[x", "x]*", "sub[1]"}) EXPECT_TRUE(has_wildcard(s)) << s;
  for (const char* s : {"", "a.txt", "x]", "{a,b}", "Yeni Klasör", "!a", "\\"}) {
    EXPECT_FALSE(has_wildcard(s)) << s;
  }
}

// The cut falls right after the last separator, which stays with the folder, so folder and last
// joined give back the path in each row. Windows style accepts both separators: "a/b\[ab]*" is cut
// at the backslash, not at the earlier slash.
TEST(Wildcard, SplitKeepsTheFolderAsWritten) {
  using platform::PathStyle;
  struct Case {
    PathStyle style;
    std::string path, folder, last;
  };
  const Case cases[] = {
      {PathStyle::Posix, "*.txt", "", "*.txt"},
      {PathStyle::Posix, "sub/*.txt", "sub/", "*.txt"},
      {PathStyle::Posix, "/a/b c/?", "/a/b c/", "?"},
      {PathStyle::Posix, "./x//*", "./x//", "*"},
      {PathStyle::Posix, "sub/", "sub/", ""},
      {PathStyle::Posix, "/", "/", ""},
      {PathStyle::Posix, "sub\\*.txt", "", "sub\\*.txt"},  // a plain name on POSIX
      {PathStyle::Windows, "sub\\*.txt", "sub\\", "*.txt"},
      {PathStyle::Windows, "a/b\\[ab]*", "a/b\\", "[ab]*"},
      {PathStyle::Windows, "", "", ""},
  };
  for (const auto& c : cases) {
    const PatternPath split = split_pattern_path(c.path, c.style);
    EXPECT_EQ(split.folder, c.folder) << c.path;
    EXPECT_EQ(split.last, c.last) << c.path;
  }
}

// The flag and the fixed time come back as meta.is_dir and meta.modified in the listing test
// below, so changing 1700000000 here means changing it there.
DirEntry entry(std::string name, bool dir = false) {
  return {std::move(name), {dir, false, 3, 1700000000, std::nullopt}};
}

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

TEST(Wildcard, MatchingEntriesInByteOrder) {
  const std::vector<DirEntry> folder = {
      entry("şu dosya.txt"), entry("b.txt"),     entry("Zeta.txt"),
      entry(".gizli.txt"),   entry("a.TXT"),     entry("alt", true),
      entry("çalışma.txt"),  entry("a.txt.bak"), entry("İç.txt"),
  };
  // Upper case before lower case, UTF-8 after ASCII: the bytes decide.
  EXPECT_EQ(
      names(matching_entries(folder, "*.txt", NameCase::Exact)),
      (std::vector<std::string>{"Zeta.txt", "b.txt", "çalışma.txt", "İç.txt", "şu dosya.txt"}));
  // Folding decides only what matches, not the order: "a.TXT" now joins, yet "Zeta.txt" stays
  // first because "Z" (0x5A) is below "a" (0x61).
  EXPECT_EQ(names(matching_entries(folder, "*.txt", NameCase::Folded)),
            (std::vector<std::string>{"Zeta.txt", "a.TXT", "b.txt", "çalışma.txt", "İç.txt",
                                      "şu dosya.txt"}));
  EXPECT_EQ(names(matching_entries(folder, ".*", NameCase::Exact)),
            std::vector<std::string>{".gizli.txt"});
  EXPECT_TRUE(matching_entries(folder, "*.pdf", NameCase::Exact).empty());
  // The entries keep what the storage told of them.
  auto dirs = matching_entries(folder, "al?", NameCase::Exact);
  // Must stop the test on failure, because the lines below index dirs[0].
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_TRUE(dirs[0].meta.is_dir);
  EXPECT_EQ(dirs[0].meta.modified, 1700000000);
}

}  // namespace
}  // namespace tovask::ftp::engine
