/*
 * Checks how the addresses offered for listening are found, labelled and shown. The discovery test
 * runs on the real machine, so it asserts only order, uniqueness and the fixed entries.
 */
#include "net/listen_addresses.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tovask;

TEST(ListenAddresses, DiscoveredListIsSortedUniqueWithFixedEntries) {
  auto list = discover_listen_addresses();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0].address, "0.0.0.0");
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](auto& a, auto& b) { return a.address < b.address; }));
  // adjacent_find sees only neighbours; it is enough because the list is sorted by address.
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), ListenInterface{"127.0.0.1"}), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), ListenInterface{primary_local_ip()}), list.end());
}

// A program that is missing, fails or prints nothing must leave the list as it was.
TEST(ListenAddresses, HostNameStep) {
  std::vector<std::string> out;
  detail::add_host_name_addresses("tovask-no-such-program", out);
  detail::add_host_name_addresses("false", out);
  detail::add_host_name_addresses("true", out);  // empty output
  EXPECT_TRUE(out.empty());
  // An output that is itself an IPv4 literal adds exactly that address.
#ifdef _WIN32
  auto script = ::testing::TempDir() + "fake-hostname.cmd";
  FILE* f = fopen(script.c_str(), "w");
  fputs("@echo   127.0.0.9 \n", f);
  fclose(f);
#else
  auto script = ::testing::TempDir() + "/fake-hostname";
  FILE* f = fopen(script.c_str(), "w");
  // The blanks around the address test that the output is trimmed before it is read.
  fputs("#!/bin/sh\necho '  127.0.0.9 '\n", f);
  fclose(f);
  // Without the execute bit the script could not be run as a program.
  chmod(script.c_str(), 0755);
#endif
  detail::add_host_name_addresses(script, out);
  EXPECT_EQ(out, std::vector<std::string>{"127.0.0.9"});
}

TEST(ListenAddresses, LabelsAndDisplayHost) {
  EXPECT_EQ(interface_label("0.0.0.0"), "Tüm Arayüzler (0.0.0.0)");
  EXPECT_EQ(interface_label("127.0.0.1"), "Yerel Makine (127.0.0.1)");
  EXPECT_EQ(interface_label("192.168.1.20"), "Ağ Arayüzü (192.168.1.20)");
  // The trailing blank shows that the wildcard address is matched exactly, without trimming.
  EXPECT_EQ(interface_label("0.0.0.0 "), "Ağ Arayüzü (0.0.0.0 )");
  EXPECT_EQ(display_host("192.168.1.20"), "192.168.1.20");
  EXPECT_EQ(display_host(" 0.0.0.0"), " 0.0.0.0");
  EXPECT_EQ(display_host("0.0.0.0"), primary_local_ip());
}
