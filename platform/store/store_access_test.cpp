#include "platform/store/store_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/kernel/identity.h"
#include "platform/store/machines.h"
#include "platform/store/store.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

// A user and a group that exist nowhere, so that only the mode bits decide.
constexpr uint32_t kStranger = 54321;
constexpr uint32_t kStrangerGroup = 54321;

TEST(StoreAccessTest, TheStoreFilesModeDecides) {
  ZARVEL_SKIP_ON_POSTGRES("the roles decide there (StoreAccessTest.TheRolesDecide)");
  TempStore store;
  ASSERT_EQ(AddMachine("STORE2", ""), ERROR_SUCCESS);  // the store file exists now
  struct stat st;
  ASSERT_EQ(stat(StorePath().c_str(), &st), 0);
  const struct {
    mode_t mode;
    uint32_t uid;
    uint32_t gid;
    bool may;
  } cases[] = {
      {0644, st.st_uid, st.st_gid, true},       {0444, st.st_uid, st.st_gid, false},
      {0644, kStranger, kStrangerGroup, false}, {0666, kStranger, kStrangerGroup, true},
      {0664, kStranger, st.st_gid, true},       {0644, kStranger, st.st_gid, false},
      {0644, 0, 0, true},                       {0444, 0, 0, false},  // as the store judges itself
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(StorePath().c_str(), c.mode), 0);
    EXPECT_EQ(MayWriteStore(c.uid, c.gid), c.may)
        << std::oct << c.mode << " uid " << std::dec << c.uid;
  }
  chmod(StorePath().c_str(), 0644);
}

// A locator that names no schema: with the server's default search path
// ("$user", public) every login finds the store in public.
TEST(StoreAccessTest, WithoutASchemaEveryLoginUsesTheSchemaPublic) {
  if (!test::TestsOnPostgres()) GTEST_SKIP() << "a store file has no schemas";
  const std::string database = std::getenv("ZARVEL_TEST_POSTGRES");
  std::shared_ptr<Store> writer, reader;
  ASSERT_EQ(OpenStore(database, &writer), 0u);
  DWORD added = writer->AddMachine("INPUBLIC", "");
  EXPECT_TRUE(added == ERROR_SUCCESS || added == ERROR_ALREADY_EXISTS) << added;
  ASSERT_EQ(OpenStore(database + "&user=" + test::kPostgresReader, &reader), 0u);
  EXPECT_TRUE(reader->read_only());
  EXPECT_EQ(reader->FindMachine("INPUBLIC", nullptr), 0u);
}

// On PostgreSQL the local user of a uid is the role of that name: a member of
// zarvel_write may write, one of zarvel_read only may not, nor may a stranger.
TEST(StoreAccessTest, TheRolesDecide) {
  if (!test::TestsOnPostgres()) GTEST_SKIP() << "the file's mode decides there";
  TempStore store;
  ASSERT_EQ(AddMachine("STORE2", ""), ERROR_SUCCESS);
  EXPECT_TRUE(MayWriteStore(geteuid(), getegid()));
  EXPECT_FALSE(MayWriteStore(kStranger, kStrangerGroup));
  std::shared_ptr<Store> opened;
  DWORD error = ERROR_SUCCESS;
  ASSERT_NE(opened = CurrentStore(&error), nullptr);
  EXPECT_TRUE(opened->UserMayWrite(PosixUserName()));
  EXPECT_FALSE(opened->UserMayWrite(test::kPostgresReader));
  EXPECT_FALSE(opened->UserMayWrite("no such role"));
  EXPECT_FALSE(opened->read_only());
  opened.reset();
  store.MakeReadOnly();
  ASSERT_NE(opened = CurrentStore(&error), nullptr);
  EXPECT_TRUE(opened->read_only());
  EXPECT_EQ(AddMachine("STORE3", ""), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  opened.reset();
  store.MakeWritable();
}

TEST(StoreAccessTest, AStoreThatIsNotThereIsNotWritable) {
  TempStore store;
  EXPECT_FALSE(MayWriteStore(kStranger, kStrangerGroup));
}

}  // namespace
}  // namespace zarvel::host
