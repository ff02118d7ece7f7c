/*
 * Tests the lock on its own and as reached through an owner. DBBase objects hold no lock
 * themselves: they forward to their owner, so the tests use a small owner class that supplies one.
 * Second threads show whether a lock is really held, and joining them orders their writes before
 * the final checks.
 */
#include "classlib/lock.h"

#include <gtest/gtest.h>

#include <thread>

#include "classlib/classlib_codes.h"
#include "classlib/data_type.h"

using namespace zarvel;

namespace {

// An owner that hands out its lock and answers requests with a fixed code.
class Owner : public DBBase {
 public:
  // 42 shows that an answer came from this owner and not from the forwarding code.
  int32_t OwnerRequest(void*) override { return 42; }
  int32_t GetLock(CCLock** out) override {
    *out = &lock;
    return 0;
  }
  CCLock lock;
};

}  // namespace

TEST(LockTest, ReentrantAndExclusive) {
  CCLock lock;
  lock.Enter(0);
  lock.Enter(7);  // the same thread enters again
  int counter = 0;
  // Started while this thread holds the lock twice, so it cannot write 2 before the second Leave.
  std::thread other([&] {
    lock.Enter();
    counter = 2;
    lock.Leave();
  });
  counter = 1;
  lock.Leave();
  EXPECT_EQ(1, counter);  // the other thread still waits: entered twice, left once
  lock.Leave();
  other.join();
  EXPECT_EQ(2, counter);
}

TEST(PersistentTest, OwnerForwardingAndLocking) {
  Owner owner;
  DBBase child(&owner);
  int argument = 0;
  EXPECT_EQ(42, child.OwnerRequest(&argument));
  // The child has an owner, so the null argument is what gets reported.
  EXPECT_EQ(kErrOwnerArgument, child.OwnerRequest(nullptr));
  CCLock* lock = nullptr;
  EXPECT_EQ(0, child.GetLock(&lock));
  EXPECT_EQ(&owner.lock, lock);
  EXPECT_EQ(kErrOwnerArgument, child.GetLock(nullptr));
  // Both calls enter owner.lock through the child, so the other thread, entering that lock
  // directly, must wait for two Unlocks.
  child.Lock();
  child.Lock();
  bool entered = false;
  std::thread other([&] {
    owner.lock.Enter();
    entered = true;
    owner.lock.Leave();
  });
  child.Unlock();
  EXPECT_FALSE(entered);
  child.Unlock();
  other.join();
  EXPECT_TRUE(entered);
  DBBase* got = nullptr;
  EXPECT_EQ(0, child.GetOwner(&got));
  EXPECT_EQ(&owner, got);
  EXPECT_EQ(kErrOwnerArgument, child.GetOwner(nullptr));
}

TEST(PersistentTest, WithoutOwnerNothingIsLocked) {
  DBBase alone;
  int argument = 0;
  EXPECT_EQ(kErrNoOwner, alone.OwnerRequest(&argument));
  CCLock* lock = nullptr;
  EXPECT_EQ(kErrNoOwner, alone.GetLock(&lock));
  // Without an owner there is no lock to find, and both calls return without effect.
  alone.Lock();
  alone.Unlock();
  std::unique_ptr<DBDataType> type;
  ASSERT_EQ(0, CreateDataType(nullptr, 4, 0, &type));
  type->Lock(1);
  type->Unlock(1);
}

TEST(PersistentTest, DescriptorsPassTheirOwnerToTheirAttributes) {
  Owner owner;
  std::unique_ptr<DBDataType> type;
  ASSERT_EQ(0, CreateDataType(&owner, 9, 0, &type));
  EXPECT_EQ(&owner, type->Owner());
  // The descriptor's attributes must have the same owner, not the descriptor itself.
  EXPECT_EQ(&owner, type->GetDisplayAttr()->Owner());
  auto sub = type->CreateSubobject(DBDisplayAttr::kClassId);
  ASSERT_NE(nullptr, sub);
  EXPECT_TRUE(sub->IsKindOf(&DBDisplayAttr::kClass));
  EXPECT_EQ(&owner, static_cast<DBDisplayAttr*>(sub.get())->Owner());
  // An identifier that names no subobject gives null.
  EXPECT_EQ(nullptr, type->CreateSubobject(1));
  CCPersistent p;
  EXPECT_EQ(0u, p.GetExchangeState());
  p.SetExchangeState(2);
  EXPECT_EQ(2u, p.GetExchangeState());
}
