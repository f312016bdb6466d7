// The Windows side's own pieces: the console's stop requests and the
// lower-case tables that stand in for a missing icu.dll.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/console.hpp"
#include "platform/windows/console_events.hpp"
#include "platform/windows/lower_case.hpp"

using namespace tovask::platform;

TEST(WindowsConsole, CtrlBreakAsksToStopAndOtherEventsDoNot) {
  EXPECT_FALSE(handle_console_event(0x7F));
  EXPECT_FALSE(stop_requested());
  EXPECT_TRUE(handle_console_event(CTRL_BREAK_EVENT));
  EXPECT_TRUE(stop_requested());
}

TEST(WindowsConsole, CloseAsksToStopAndHoldsTheProcessForTheStop) {
  // The system ends the process when the handler returns from a close: it
  // must not return before main does.
  static std::atomic<bool> returned{false};
  std::thread([] {
    handle_console_event(CTRL_CLOSE_EVENT);
    returned = true;
  }).detach();
  for (int i = 0; i < 100 && !stop_requested(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(stop_requested());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned);
}

TEST(WindowsLowerCase, TablesGiveTheFullMappingWithFinalSigma) {
  const struct {
    std::u32string in, out;
  } cases[] = {
      {U"DEPO", U"depo"},
      {U"ÇĞIŞÖÜ", U"çğişöü"},                  // root locale: I is i
      {U"İ", U"i\u0307"},                      // full mapping: two code points
      {U"ΟΔΟΣ", U"οδος"},                      // final sigma
      {U"ΟΔΟΣ ΚΑΙ ΣΟΦΙΑ", U"οδος και σοφια"},  // final only at a word's end
      {U"Σ", U"σ"},                            // no cased letter before it
      {U"ΑΣΑ", U"ασα"},
      {U"Α.Σ", U"α.ς"},              // "." is case-ignorable: skipped
      {U"ΑΣ\u0301", U"ας\u0301"},    // so is a combining mark after it
      {U"ΑΣ\u0301Β", U"ασ\u0301β"},  // ... unless a cased letter follows
      {U"ЖУК", U"жук"},
      {U"\u01C5", U"\u01C6"},          // title case Dž
      {U"\U00010400", U"\U00010428"},  // Deseret, beyond the BMP
      {U"a1-_", U"a1-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_case_from_tables(c.in), c.out);
  }
}
