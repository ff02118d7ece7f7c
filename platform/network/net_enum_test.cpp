/*
 * Exercises the enumeration calls on a temporary store, walking from the provider to domains to
 * machines and then probing buffer sizes and closed handles. The Names helper runs a whole open,
 * read and close cycle, while the second test makes the calls itself to see counts and sizes.
 * WORKGROUP is expected although no machine added here names it, so the fresh store must already
 * hold a machine that falls under it.
 */
#include "platform/network/net_enum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/handle.h"
#include "platform/store/machines.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

// The store member is constructed before SetUp runs, so the machines go into a new store for each
// test.
class NetEnumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first spelling in name order names the domain.
    ASSERT_EQ(AddMachine("STORE2", "tarnwick"), 0u);
    // STORE2 is added before STORE1, so a listing in order of insertion would fail the checks on
    // order and on the domain's spelling.
    ASSERT_EQ(AddMachine("STORE1", "TARNWICK"), 0u);
    ASSERT_EQ(AddMachine("ALPHA", "BRANCH"), 0u);
  }

  // The remote names of every entry of CONTAINER, read one at a time.
  std::vector<std::string> Names(NETRESOURCEA* container) {
    HANDLE e = nullptr;
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, container, &e), 0u);
    std::vector<std::string> names;
    // The alignment allows the start of the buffer to be read as a NETRESOURCEA.
    alignas(NETRESOURCEA) BYTE buffer[500];
    for (;;) {
      // Both values are in and out parameters, so they are set again on each pass.
      DWORD count = 1;
      DWORD size = sizeof buffer;
      DWORD error = WNetEnumResourceA(e, &count, buffer, &size);
      if (error != 0) {
        EXPECT_EQ(error, DWORD{ERROR_NO_MORE_ITEMS});
        break;
      }
      EXPECT_EQ(count, 1u);
      // The name is copied into a string here because the next call overwrites the buffer it
      // points into.
      names.push_back(reinterpret_cast<NETRESOURCEA*>(buffer)->lpRemoteName);
    }
    EXPECT_EQ(WNetCloseEnum(e), 0u);
    return names;
  }

  TempStore store_;
};

TEST_F(NetEnumTest, ProviderDomainsAndMachines) {
  EXPECT_EQ(Names(nullptr), std::vector<std::string>{kNetworkProviderName});
  NETRESOURCEA provider{RESOURCE_GLOBALNET,
                        RESOURCETYPE_ANY,
                        RESOURCEDISPLAYTYPE_NETWORK,
                        RESOURCEUSAGE_CONTAINER,
                        nullptr,
                        const_cast<LPSTR>(kNetworkProviderName),
                        nullptr,
                        nullptr};
  EXPECT_EQ(Names(&provider), (std::vector<std::string>{"BRANCH", "TARNWICK", "WORKGROUP"}));
  NETRESOURCEA domain = provider;
  domain.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
  // This matches neither stored spelling, which shows that case is ignored when a domain is
  // opened.
  domain.lpRemoteName = const_cast<LPSTR>("Tarnwick");
  EXPECT_EQ(Names(&domain), (std::vector<std::string>{"\\\\STORE1", "\\\\STORE2"}));
  domain.lpRemoteName = const_cast<LPSTR>("NOSUCH");
  HANDLE e = nullptr;
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &domain, &e),
            DWORD{ERROR_NOT_CONTAINER});
  // The scope is what fails here: a null container is valid with RESOURCE_GLOBALNET.
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_ANY, 0, nullptr, &e),
            DWORD{ERROR_NOT_SUPPORTED});
}

TEST_F(NetEnumTest, BufferTooSmallAndSeveralAtOnce) {
  NETRESOURCEA provider{RESOURCE_GLOBALNET,
                        RESOURCETYPE_ANY,
                        RESOURCEDISPLAYTYPE_NETWORK,
                        RESOURCEUSAGE_CONTAINER,
                        nullptr,
                        const_cast<LPSTR>(kNetworkProviderName),
                        nullptr,
                        nullptr};
  HANDLE e = nullptr;
  ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &provider, &e), 0u);
  alignas(NETRESOURCEA) BYTE buffer[500];
  DWORD count = 1;
  // Room for the record but not for its texts, so not even one entry fits.
  DWORD size = sizeof(NETRESOURCEA);
  EXPECT_EQ(WNetEnumResourceA(e, &count, buffer, &size), DWORD{ERROR_MORE_DATA});
  // The 6 is the length of "BRANCH", the first domain in name order; each text adds one byte for
  // its NUL.
  EXPECT_EQ(size, sizeof(NETRESOURCEA) + 6 + 1 + std::string(kNetworkProviderName).size() + 1);
  count = 0xFFFFFFFF;
  size = sizeof buffer;
  // The failed call consumed nothing, so all three domains still come. With 8-byte pointers they
  // need 75 + 77 + 78 = 230 of the 500 bytes.
  ASSERT_EQ(WNetEnumResourceA(e, &count, buffer, &size), 0u);
  ASSERT_EQ(count, 3u);
  auto* records = reinterpret_cast<NETRESOURCEA*>(buffer);
  EXPECT_STREQ(records[2].lpRemoteName, "WORKGROUP");
  EXPECT_EQ(records[0].dwDisplayType, DWORD{RESOURCEDISPLAYTYPE_DOMAIN});
  EXPECT_STREQ(records[1].lpProvider, kNetworkProviderName);
  EXPECT_EQ(WNetEnumResourceA(e, &count, buffer, &size), DWORD{ERROR_NO_MORE_ITEMS});
  EXPECT_EQ(WNetCloseEnum(e), 0u);
  // The first close removed the handle, so both a second close and a further read must refuse it.
  EXPECT_EQ(WNetCloseEnum(e), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(WNetEnumResourceA(e, &count, buffer, &size), DWORD{ERROR_INVALID_HANDLE});
}

}  // namespace
}  // namespace zarvel::host
