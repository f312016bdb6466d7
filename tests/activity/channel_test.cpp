#include "activity/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tovask;

TEST(ActivityChannel, ManySendersOneReceiverInOrderPerSender) {
  auto [tx, rx] = make_activity_channel();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([tx = tx, t] {
      for (int i = 0; i < 1000; ++i)
        tx.send(ActivityEvent::log(std::to_string(t) + ":" + std::to_string(i)));
    });
  }
  for (auto& th : threads) th.join();
  int next[4] = {0, 0, 0, 0};
  int count = 0;
  while (auto e = rx.try_receive()) {
    int t = e->text[0] - '0';
    EXPECT_EQ(e->text.substr(2), std::to_string(next[t]++));
    ++count;
  }
  EXPECT_EQ(count, 4000);
}

TEST(ActivityChannel, AMovedReceiverKeepsTheChannelAndItsEndDropsLaterSends) {
  auto [tx, rx] = make_activity_channel();
  EXPECT_TRUE(tx.send(ActivityEvent::log("before")));
  {
    ActivityReceiver moved = std::move(rx);  // the moved-from end must not close it
    EXPECT_TRUE(tx.send(ActivityEvent::log("after")));
    EXPECT_EQ(moved.try_receive()->text, "before");
    EXPECT_EQ(moved.try_receive()->text, "after");
  }
  EXPECT_FALSE(tx.send(ActivityEvent::log("dropped")));
  EXPECT_FALSE(ActivitySender().send(ActivityEvent::log("no channel")));
}
