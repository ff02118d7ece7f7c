/*
 * Drives the exported session calls against machines in a temporary store and reads the session's
 * fields to see what each binding left behind. STORE1 gets the product keys before every test. A
 * session kept in session_ is released by TearDown, while tests holding a local pointer call
 * ZVExit themselves. Taking a machine offline reveals whether a later ZVSetServer opened the keys
 * again.
 */
#include "api/session.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "api/session_registry.h"
#include "api/test_machines.h"
#include "platform/store/machines.h"
#include "tests/support/test_store.h"

namespace zarvel::api {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, testing::InstallProduct("STORE1")); }
  // Runs even when an ASSERT ended the test early, and before store_ is destroyed, so the session
  // is released while its machines still exist.
  void TearDown() override {
    if (session_) {
      EXPECT_EQ(ZV_OK, ZVExit(session_));
    }
  }
  host::TempStore store_;
  ZVSession* session_ = nullptr;
};

TEST_F(SessionTest, InitNeedsSomewhereToPutTheHandle) {
  EXPECT_EQ(ZV_BAD_PARAMETER, ZVInit("STORE1", nullptr));
}

TEST_F(SessionTest, InitBindsToTheNamedServer) {
  ASSERT_EQ(ZV_OK, ZVInit("STORE1", &session_));
  ASSERT_NE(nullptr, session_);
  EXPECT_EQ("STORE1", *session_->server);
  EXPECT_EQ(1u, session_->quota_key_open);
  EXPECT_EQ(1u, session_->template_key_open);
}

TEST_F(SessionTest, NullServerIsTheLocalComputerByName) {
  ASSERT_EQ(ZV_OK, ZVInit(nullptr, &session_));
  EXPECT_EQ("LOCALPC", *session_->server);
  EXPECT_EQ(0u, session_->quota_key_open);  // the local machine has no product keys
}

TEST_F(SessionTest, ServerWithoutTheProductStillGivesASession) {
  struct Case {
    const char* server;
    bool add_machine;
  };
  // A machine without the product keys and a name absent from the store bind alike: ZVInit
  // succeeds and the first enumeration reports ZV_SECURITY.
  for (Case c : {Case{"STORE9", true}, Case{"NOSUCHPC", false}}) {
    if (c.add_machine) {
      ASSERT_EQ(ERROR_SUCCESS, host::AddMachine(c.server, ""));
    }
    ZVSession* session = nullptr;
    ASSERT_EQ(ZV_OK, ZVInit(c.server, &session)) << c.server;
    const char* name = nullptr;
    EXPECT_EQ(ZV_SECURITY, ZVFirstQuota(session, &name)) << c.server;
    EXPECT_EQ(ZV_SECURITY, ZVFirstTemplate(session, &name)) << c.server;
    EXPECT_EQ(ZV_OK, ZVExit(session));
  }
}

TEST_F(SessionTest, RebindingToTheSameNameDoesNothing) {
  ASSERT_EQ(ZV_OK, ZVInit("STORE1", &session_));
  // With the machine offline, a reopen would leave quota_key_open at 0, so the 1 below shows that
  // "store1" matched the stored "STORE1" despite its case.
  ASSERT_EQ(ERROR_SUCCESS, host::SetMachineOnline("STORE1", false));
  EXPECT_EQ(ZV_OK, ZVSetServer(session_, "store1"));
  EXPECT_EQ(1u, session_->quota_key_open);  // not reopened
  EXPECT_EQ("STORE1", *session_->server);
}

TEST_F(SessionTest, BackslashesAreDroppedFromTheStoredNameOnly) {
  ASSERT_EQ(ZV_OK, ZVInit("STORE1", &session_));
  // The stored form never has backslashes, so this rebinds; the keys are
  // opened with the name as given.
  ASSERT_EQ(ZV_OK, ZVSetServer(session_, "\\\\STORE1"));
  EXPECT_EQ("STORE1", *session_->server);
  EXPECT_EQ(1u, session_->quota_key_open);
  ASSERT_EQ(ERROR_SUCCESS, host::SetMachineOnline("STORE1", false));
  ASSERT_EQ(ZV_OK, ZVSetServer(session_, "\\\\STORE1"));
  EXPECT_EQ(0u, session_->quota_key_open);
  EXPECT_EQ(0u, session_->template_key_open);
  const char* name = nullptr;
  EXPECT_EQ(ZV_SECURITY, ZVFirstQuota(session_, &name));
}

TEST_F(SessionTest, LoneBackslashLeavesAnEmptyName) {
  // The literal is a single backslash. Dropping it leaves an empty string, not an absent one, so
  // dereferencing server is still valid.
  ASSERT_EQ(ZV_OK, ZVInit("\\", &session_));
  EXPECT_EQ("", *session_->server);
}

TEST_F(SessionTest, OnlyLiveSessionsAreAccepted) {
  EXPECT_EQ(ZV_BAD_SESSION, ZVExit(nullptr));
  EXPECT_EQ(ZV_BAD_SESSION, ZVSetServer(nullptr, "STORE1"));
  // Zeroed storage with a session's size and alignment, but never registered: the calls must
  // refuse it by its address.
  alignas(ZVSession) unsigned char made_up[sizeof(ZVSession)] = {};
  ZVSession* fake = reinterpret_cast<ZVSession*>(made_up);
  EXPECT_EQ(ZV_BAD_SESSION, ZVSetServer(fake, "STORE1"));
  EXPECT_EQ(ZV_BAD_SESSION, ZVExit(fake));
  uint32_t count = 0;
  EXPECT_EQ(ZV_BAD_SESSION, ZVGetQuotaCount(fake, &count));

  ZVSession* closed = nullptr;
  ASSERT_EQ(ZV_OK, ZVInit("STORE1", &closed));
  ASSERT_EQ(ZV_OK, ZVExit(closed));
  // The pointer dangles here; IsLiveSession only compares it and never reads through it.
  EXPECT_FALSE(IsLiveSession(closed));
}

TEST_F(SessionTest, SessionsOfSeveralThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start and written one element per thread, so it needs no lock; it is
  // read after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 20; ++i) {
        ZVSession* session = nullptr;
        // Starts at a nonzero value so that a count left unwritten is also a failure.
        uint32_t count = 99;
        if (ZVInit("STORE1", &session) != ZV_OK) ++failures[t];
        if (ZVGetQuotaCount(session, &count) != ZV_OK || count != 0) ++failures[t];
        if (ZVExit(session) != ZV_OK) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(4, 0), failures);
}

}  // namespace
}  // namespace zarvel::api
