#include "engine/listing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tovask::ftp::engine {
namespace {

// 2026-07-14 09:30:00 UTC.
constexpr std::time_t kNow = 1784021400;
// 2026-03-05 08:07:09 UTC: same year as kNow.
constexpr std::time_t kThisYear = 1772698029;
// 2025-12-31 23:59:59 UTC: one second before the year of kNow.
constexpr std::time_t kLastYear = 1767225599;

DirEntry file(std::string name, std::uint64_t size, std::optional<std::time_t> t) {
  return {std::move(name), {false, false, size, t, std::nullopt}};
}
DirEntry dir(std::string name, std::optional<std::time_t> t) {
  return {std::move(name), {true, false, 0, t, std::nullopt}};
}
DirEntry link(std::string name, std::optional<std::string> target) {
  return {std::move(name), {false, true, 7, kThisYear, std::move(target)}};
}

TEST(ListingDate, YearRuleAndMissingTime) {
  struct Case {
    std::optional<std::time_t> t;
    std::time_t now;
    const char* expected;
  };
  const Case cases[] = {
      {kThisYear, kNow, "Mar 05 08:07"},
      {kLastYear, kNow, " Dec 31 2025"},
      // The year is taken in UTC: one second later it is the new year.
      {kLastYear + 1, kNow, "Jan 01 00:00"},
      {kNow, kLastYear, " Jul 14 2026"},  // a future time shows its year
      {std::nullopt, kNow, "--- -- --:--"},
      {0, kNow, " Jan 01 1970"},
      {-30628713600, kNow, "  Jun 01 999"},        // a short year still fills the field
      {1709164800 + 86399, kNow, " Feb 29 2024"},  // the last second of a leap day
      {-1, kNow, " Dec 31 1969"},
      {253402300799, kNow, " Dec 31 9999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_date(c.t, c.now), c.expected) << (c.t ? *c.t : -1);
  }
}

TEST(ListingDate, MonthNamesIgnoreLocale) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The 15th of each month of 2026, noon UTC.
  const int days_before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const std::time_t jan1 = 1767225600;
  for (int m = 0; m < 12; ++m) {
    const std::time_t t = jan1 + (days_before[m] + 14) * 86400 + 12 * 3600;
    EXPECT_EQ(list_date(t, kNow), std::string(names[m]) + " 15 12:00");
  }
}

TEST(ListingLine, ListFormatTable) {
  struct Case {
    DirEntry entry;
    std::string expected;
  };
  // Links, owner and group, each right-aligned in 12 after one blank.
  const std::string pad(11, ' ');
  const std::string cols = " " + pad + "1 " + pad + "0 " + pad + "0 ";
  const Case cases[] = {
      {file("a.txt", 10, kThisYear), "-rwxr-xr-x" + cols + "            10 Mar 05 08:07 a.txt"},
      {dir("docs", kLastYear), "drwxr-xr-x" + cols + "             0  Dec 31 2025 docs"},
      {link("cur", "/data/x"), "lrwxr-xr-x" + cols + "             7 Mar 05 08:07 cur -> /data/x"},
      {link("dangling", std::nullopt),
       "lrwxr-xr-x" + cols + "             7 Mar 05 08:07 dangling"},
      {file("şarkı ğüçö İ.mp3", 0, std::nullopt),
       "-rwxr-xr-x" + cols + "             0 --- -- --:-- şarkı ğüçö İ.mp3"},
      // Sizes wider than the field are written whole.
      {file("big", 18446744073709551615ull, kThisYear),
       "-rwxr-xr-x" + cols + "18446744073709551615 Mar 05 08:07 big"},
      {file("name with  blanks ", 1, kThisYear),
       "-rwxr-xr-x" + cols + "             1 Mar 05 08:07 name with  blanks "},
      // Bytes that are not UTF-8 never reach the client as such.
      {file("bad\xff.bin", 2, kThisYear),
       "-rwxr-xr-x" + cols + "             2 Mar 05 08:07 bad\xEF\xBF\xBD.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_line(c.entry, kNow), c.expected);
  }
}

TEST(ListingLine, FactsAndMlsdLines) {
  struct Case {
    DirEntry entry;
    std::string expected;
  };
  const Case cases[] = {
      {file("a.txt", 10, kThisYear), "type=file;size=10;modify=20260305080709; a.txt"},
      {dir("docs", kLastYear), "type=dir;size=0;modify=20251231235959; docs"},
      {link("cur", "/x"), "type=file;size=7;modify=20260305080709; cur"},
      {file("notime", 3, std::nullopt), "type=file;size=3; notime"},
      {file("", 1, std::nullopt), "type=file;size=1; unknown"},
      {file("Çalışma Ödevi.docx", 18446744073709551615ull, 0),
       "type=file;size=18446744073709551615;modify=19700101000000; Çalışma Ödevi.docx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mlsd_line(c.entry), c.expected);
  }
  EXPECT_EQ(mlsd_facts(dir("x", std::nullopt).meta), "type=dir;size=0;");
  EXPECT_EQ(utc_timestamp(kNow), "20260714093000");
  // Around the ends of the range that is reckoned without the C library.
  const std::pair<std::time_t, const char*> stamps[] = {
      {-1, "19691231235959"},
      {951782400, "20000229000000"},
      {253402300799, "99991231235959"},
      {253402300800, "100000101000000"},
  };
  for (const auto& [t, text] : stamps) EXPECT_EQ(utc_timestamp(t), text) << t;
}

TEST(MfmtReply, TimeAsMdtmWritesItThenThePathAsGiven) {
  using namespace std::chrono;
  const sys_days leap_day = 2024y / February / 29;
  struct Case {
    FileTime time;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {leap_day + 23h + 59min + 59s, "a b.txt", "Modify=20240229235959; a b.txt"},
      {leap_day + 1s + 5ms, "sub/ç.txt", "Modify=20240229000001.005; sub/ç.txt"},
      {leap_day + 999ms, "x", "Modify=20240229000000.999; x"},
      // Before 1970 the second is still the one the time falls in.
      {FileTime{-1ms}, "/eski", "Modify=19691231235959.999; /eski"},
  };
  for (const auto& c : cases) EXPECT_EQ(mfmt_reply_text(c.time, c.path), c.expected);
}

// The listing as it goes out on the data connection.
std::string sent(ListingKind kind, const std::vector<DirEntry>& entries) {
  ListingWriter writer(kind, kNow);
  for (const DirEntry& e : entries) writer.add(e);
  std::string out;
  for (const std::string& piece : writer.take()) out += piece;
  return out;
}

TEST(ListingWriter, EveryLineEndsWithCrLfInStorageOrder) {
  const std::vector<DirEntry> entries = {file("b", 1, kThisYear), dir("a", std::nullopt),
                                         file("", 2, std::nullopt)};
  EXPECT_EQ(sent(ListingKind::Nlst, entries), "b\r\na\r\n\r\n");
  EXPECT_EQ(sent(ListingKind::Mlsd, entries),
            "type=file;size=1;modify=20260305080709; b\r\n"
            "type=dir;size=0; a\r\n"
            "type=file;size=2; unknown\r\n");
  EXPECT_EQ(sent(ListingKind::List, entries), list_line(entries[0], kNow) + "\r\n" +
                                                  list_line(entries[1], kNow) + "\r\n" +
                                                  list_line(entries[2], kNow) + "\r\n");
  for (ListingKind kind : {ListingKind::List, ListingKind::Nlst, ListingKind::Mlsd}) {
    EXPECT_EQ(sent(kind, {}), "");
  }
}

TEST(ListingWriter, ALargeListingComesInPiecesOfWholeLines) {
  // Names of every length up to 4 KiB, so that lines meet the end of a piece
  // at every offset.
  std::vector<DirEntry> entries;
  std::string expected;
  for (std::size_t i = 0; i < 3000; ++i) {
    entries.push_back(file(std::string(i * 7 % 4096, 'a' + i % 26), i, kThisYear));
    expected += mlsd_line(entries.back()) + "\r\n";
  }
  ListingWriter writer(ListingKind::Mlsd, kNow);
  for (const DirEntry& e : entries) writer.add(e);
  const ListingText pieces = writer.take();
  ASSERT_GT(pieces.size(), 1u);
  std::string whole;
  for (const std::string& piece : pieces) {
    EXPECT_TRUE(piece.ends_with("\r\n"));
    whole += piece;
  }
  EXPECT_TRUE(whole == expected);
}

}  // namespace
}  // namespace tovask::ftp::engine
