// The Windows side's own pieces: the console's stop requests, the
// lower-case tables that stand in for a missing icu.dll, and the places of
// TransmitFile.
#include <windows.h>
#include <versionhelpers.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/console.hpp"
#include "platform/transmit_file.hpp"
#include "platform/windows/console_events.hpp"
#include "platform/windows/lower_case.hpp"

using namespace tovask::platform;

// Each event goes to a flag of its own, so that no test sees another's stop.
TEST(WindowsConsole, CtrlCAndCtrlBreakAskToStopAndOtherEventsDoNot) {
  std::atomic<bool> other{false};
  EXPECT_FALSE(handle_console_event(0x7F, other));
  EXPECT_FALSE(other);
  for (unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    std::atomic<bool> stop{false};
    EXPECT_TRUE(handle_console_event(event, stop)) << event;
    EXPECT_TRUE(stop) << event;
  }
}

TEST(WindowsConsole, CloseLogOffAndShutdownAskToStopAndHoldTheProcessForTheStop) {
  // The system ends the process when the handler returns from one of these:
  // it must not return before main does. The handlers never return, so they
  // share what they touch with the test.
  struct Handler {
    unsigned long event;
    std::atomic<bool> stop{false};
    std::atomic<bool> returned{false};
  };
  std::vector<std::shared_ptr<Handler>> handlers;
  for (unsigned long event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    auto h = std::make_shared<Handler>(event);
    handlers.push_back(h);
    std::thread([h] {
      handle_console_event(h->event, h->stop);
      h->returned = true;
    }).detach();
  }
  for (const auto& h : handlers) {
    for (int i = 0; i < 500 && !h->stop; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(h->stop) << h->event;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const auto& h : handlers) EXPECT_FALSE(h->returned) << h->event;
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

TEST(WindowsTransmitPlace, AClientEditionHasTwoAndAReleasedOneIsFreeAgain) {
  if (IsWindowsServer()) GTEST_SKIP() << "server editions run TransmitFile without a limit";
  TransmitPlace first = take_transmit_place();
  EXPECT_TRUE(first);
  {
    TransmitPlace second = take_transmit_place();
    EXPECT_TRUE(second);
    EXPECT_FALSE(take_transmit_place());
    // Moved, it is still the one place.
    TransmitPlace moved = std::move(second);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(take_transmit_place());
  }
  TransmitPlace again = take_transmit_place();
  EXPECT_TRUE(again);
  EXPECT_FALSE(take_transmit_place());
}
