// The fixture of tests of the store engines themselves: a store of its own (a
// file, or a schema of the test cluster), opened directly, with the machine "M"
// and its HKEY_LOCAL_MACHINE root.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/store/store.h"
#include "tests/support/test_store.h"

namespace zarvel::test {

class MachineStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::OpenStore(NewStoreLocator(store_.temp()), &db_), 0u);
    ASSERT_EQ(db_->AddMachine("M", "WORKGROUP"), 0u);
    host::MachineRoots roots;
    ASSERT_EQ(db_->FindMachine("M", &roots), 0u);
    root_ = roots.hklm;
  }
  // The key PATH below BASE, made with every missing level.
  host::KeyId Make(host::KeyId base, const std::vector<std::string_view>& path) {
    host::KeyId key = 0;
    EXPECT_EQ(db_->OpenPath(base, path, true, &key, nullptr), 0u);
    return key;
  }

  TempStore store_;
  std::shared_ptr<host::Store> db_;
  host::KeyId root_ = 0;
};

}  // namespace zarvel::test
