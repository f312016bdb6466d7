#include "engine/transmit_pieces.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tovask::ftp::engine {
namespace {

using namespace std::chrono_literals;

TEST(PieceSize, CarriesAbout100MillisecondsAtTheRateSeenWithinItsBounds) {
  constexpr std::uint64_t KiB = 1024;
  constexpr std::uint64_t MiB = 1024 * KiB;
  struct Step {
    std::uint64_t sent;
    std::chrono::milliseconds took;
    std::uint64_t then;  // the next piece's size
  };
  // One copy's pieces in order, from the first (64 KiB).
  const Step steps[] = {
      {64 * KiB, 0ms, 128 * KiB},     // at once: it may only have filled buffers
      {128 * KiB, 1ms, 256 * KiB},    // fast: at most twice as large
      {256 * KiB, 1ms, 512 * KiB},    //
      {512 * KiB, 100ms, 512 * KiB},  // 5 MiB/s carries as much in 100 ms
      {512 * KiB, 500ms, 104857},     // 1 MiB/s: 102.4 KiB
      {100 * KiB, 1000ms, 64 * KiB},  // slower still: the smallest piece
      {0, 5000ms, 64 * KiB},          // nothing went out: nothing learnt
      {64 * KiB, 0ms, 128 * KiB},     //
      {128 * KiB, 0ms, 256 * KiB},    //
      {256 * KiB, 0ms, 512 * KiB},    //
      {512 * KiB, 0ms, 1 * MiB},      //
      {1 * MiB, 0ms, 2 * MiB},        //
      {2 * MiB, 0ms, 4 * MiB},        //
      {4 * MiB, 0ms, 8 * MiB},        //
      {8 * MiB, 0ms, 16 * MiB},       //
      {16 * MiB, 0ms, 16 * MiB},      // the largest
      {16 * MiB, 200ms, 8 * MiB},     // 80 MiB/s
  };
  PieceSize piece;
  EXPECT_EQ(piece.bytes(), 64 * KiB);
  int n = 0;
  for (const Step& step : steps) {
    piece.went_out(step.sent, step.took);
    EXPECT_EQ(piece.bytes(), step.then) << "step " << n++;
  }
}

}  // namespace
}  // namespace tovask::ftp::engine
