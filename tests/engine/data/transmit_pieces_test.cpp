#include "engine/transmit_pieces.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tovask::ftp::engine {
namespace {

using namespace std::chrono_literals;

TEST(PieceSize, FollowsHowLongEachPieceTookWithinItsBounds) {
  constexpr std::uint32_t KiB = 1024;
  constexpr std::uint32_t MiB = 1024 * KiB;
  struct Step {
    std::chrono::milliseconds took;
    std::uint32_t then;  // the next piece's size
  };
  // One copy's pieces in order, from the first (64 KiB).
  const Step steps[] = {
      {10ms, 128 * KiB},   {249ms, 256 * KiB}, {250ms, 256 * KiB}, {1000ms, 256 * KiB},
      {1001ms, 128 * KiB}, {5000ms, 64 * KiB}, {5000ms, 64 * KiB}, {0ms, 128 * KiB},
      {0ms, 256 * KiB},    {0ms, 512 * KiB},   {0ms, 1 * MiB},     {0ms, 2 * MiB},
      {0ms, 4 * MiB},      {0ms, 8 * MiB},     {0ms, 16 * MiB},    {0ms, 16 * MiB},
      {600ms, 16 * MiB},   {1500ms, 8 * MiB},
  };
  PieceSize piece;
  EXPECT_EQ(piece.bytes(), 64 * KiB);
  int n = 0;
  for (const Step& step : steps) {
    piece.went_out_in(step.took);
    EXPECT_EQ(piece.bytes(), step.then) << "step " << n++ << " took " << step.took.count() << " ms";
  }
}

}  // namespace
}  // namespace tovask::ftp::engine
