// Each store engine's batched machine lookups and listings (FindMachines,
// ReadSubkeys) and its path walks of any depth, checked against the one-at-a-time
// calls, with the statements they cost.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/store/store.h"
#include "platform/registry/registry.h"
#include "tests/support/machine_store_test.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

using Path = std::vector<std::string_view>;

// Runs on the fixture's store db_ and its key root_. Costs are checked as the difference between
// two Statements() readings, so setup before the first reading does not count.
class StoreBatchesTest : public test::MachineStoreTest {
 protected:
  uint64_t Statements() { return db_->Statistics(false).statements; }
};

TEST_F(StoreBatchesTest, WalksOfAnyDepthFindCreateAndTellAMissingLevelFromAGoneBase) {
  // Deeper than one statement's chain of levels, too.
  std::vector<std::string> names;
  // Level0 to Level19, made as one chain below root_ by a single creating walk; the later cases
  // reuse its prefixes.
  for (int i = 0; i < 20; ++i) names.push_back("Level" + std::to_string(i));
  Path deep(names.begin(), names.end());
  KeyId made = 0;
  bool created = false;
  ASSERT_EQ(db_->OpenPath(root_, deep, true, &made, &created), 0u);
  EXPECT_TRUE(created);
  struct Case {
    size_t levels;
    bool change_last;  // the last level asked is one that is not there
    DWORD error;
  } const cases[] = {{1, false, 0}, {8, false, 0}, {9, false, 0}, {20, false, 0},
                     {1, true, 2},  {8, true, 2},  {9, true, 2},  {17, true, 2}};
  for (const Case& c : cases) {
    Path path(deep.begin(), deep.begin() + static_cast<long>(c.levels));
    // Only the last name is replaced, so with nine levels the walk passes Level0 to Level7 and
    // must fail at the ninth with 2, ERROR_FILE_NOT_FOUND.
    if (c.change_last) path.back() = "missing";
    KeyId key = 0;
    EXPECT_EQ(db_->OpenPath(root_, path, false, &key, nullptr), c.error) << c.levels;
    if (c.levels == 20 && c.error == 0) {
      EXPECT_EQ(key, made);
    }
  }
  // Names compare without regard to case at every level.
  std::vector<std::string> upper;
  // substr(5) drops the prefix "Level" and keeps the number: "Level12" becomes "LEVEL12".
  for (const std::string& n : names) upper.push_back("LEVEL" + n.substr(5));
  KeyId key = 0;
  EXPECT_EQ(db_->OpenPath(root_, Path(upper.begin(), upper.end()), false, &key, nullptr), 0u);
  EXPECT_EQ(key, made);
  // A walk of twelve levels from a gone base.
  KeyId gone = Make(root_, {"Gone"});
  // With the base itself deleted, the walk must report ERROR_KEY_DELETED, not the
  // ERROR_FILE_NOT_FOUND that a missing level below a living base gives.
  ASSERT_EQ(db_->DeleteTree(gone), 0u);
  EXPECT_EQ(db_->OpenPath(gone, Path(deep.begin(), deep.begin() + 12), false, &key, nullptr),
            static_cast<DWORD>(ERROR_KEY_DELETED));
  // Creating below a key where some levels exist makes only the rest.
  ASSERT_EQ(db_->OpenPath(root_, {"Level0", "Level1", "new", "newer"}, true, &key, &created), 0u);
  EXPECT_TRUE(created);
  std::vector<std::string> listed;
  ASSERT_EQ(db_->ListSubkeys(Make(root_, {"Level0", "Level1"}), &listed), 0u);
  // Level1 already held Level2 and gains only "new"; "newer" lies one level further down and is
  // not listed here.
  EXPECT_EQ(listed, (std::vector<std::string>{"Level2", "new"}));
}

TEST_F(StoreBatchesTest, FindMachinesAnswersEachNameInOrderInOneStatement) {
  ASSERT_EQ(db_->AddMachine("Store2", "SALES"), 0u);
  ASSERT_EQ(db_->SetMachineOnline("Store2", false), 0u);
  // Covers another case than the stored one, an unknown name, and one machine asked twice. With
  // the 150 absent names and the final STORE2 the batch has 155 entries, and each needs its own
  // answer at its own index.
  std::vector<std::string> names = {"store2", "NOSUCH", "m", "M"};
  // More names than one statement of the SQLite store asks.
  for (int i = 0; i < 150; ++i) names.push_back("Absent" + std::to_string(i));
  names.push_back("STORE2");
  std::vector<MachineLookup> found;
  ASSERT_EQ(db_->FindMachines({"M"}, &found), 0u);  // prepared where the server prepares
  uint64_t before = Statements();
  ASSERT_EQ(db_->FindMachines(names, &found), 0u);
  // SQLite: two statements of names in a read transaction; PostgreSQL: one.
  EXPECT_EQ(Statements() - before, test::TestsOnPostgres() ? 1u : 4u);
  ASSERT_EQ(found.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    MachineRoots roots;
    DWORD error = db_->FindMachine(names[i], &roots);
    EXPECT_EQ(found[i].error, error) << names[i];
    // An absent name has only an error to compare; its roots carry no answer.
    if (error != 0) continue;
    EXPECT_EQ(found[i].roots.info.name, roots.info.name);
    EXPECT_EQ(found[i].roots.info.domain, roots.info.domain);
    EXPECT_EQ(found[i].roots.info.online, roots.info.online);
    EXPECT_EQ(found[i].roots.hklm, roots.hklm);
    EXPECT_EQ(found[i].roots.users, roots.users);
  }
  // The answer carries the name as stored, not as asked: "store2" comes back as "Store2".
  EXPECT_EQ(found[0].roots.info.name, "Store2");
  EXPECT_FALSE(found[0].roots.info.online);
  before = Statements();
  ASSERT_EQ(db_->FindMachines({"M"}, &found), 0u);
  EXPECT_EQ(Statements() - before, 1u);
  // found still holds the entry for "M" here, so an empty result shows that a batch of no names
  // clears earlier output.
  ASSERT_EQ(db_->FindMachines({}, &found), 0u);
  EXPECT_TRUE(found.empty());
}

TEST_F(StoreBatchesTest, ReadSubkeysListsEachRequestAsTheSingleCallsDo) {
  // The three subkeys mix upper and lower case so that the expected order A1064, b1000, c1128
  // differs from plain byte order, which would also put A first but only by accident of case; only
  // b1000 gets values.
  KeyId objects = Make(root_, {"SYSTEM", "Host", "Objects"});
  KeyId first = Make(objects, {"b1000"});
  Make(objects, {"A1064"});
  Make(objects, {"c1128", "below"});
  ASSERT_EQ(db_->SetValue(first, "Name", REG_SZ, "Quotas"), 0u);
  ASSERT_EQ(db_->SetValue(first, "data", REG_BINARY, std::string(100000, 'x')), 0u);
  // The explicit length 5 keeps the embedded zeros: a, 0, b, 0 and the literal's own terminator,
  // which ends the list. Without it the string would stop after "a".
  ASSERT_EQ(db_->SetValue(first, "Counters", REG_MULTI_SZ, std::string("a\0b\0", 5)), 0u);
  Make(root_, {"Empty"});
  KeyId gone = Make(root_, {"Gone"});
  ASSERT_EQ(db_->DeleteTree(gone), 0u);
  std::vector<SubkeysRequest> requests = {
      {root_, {"system", "HOST", "objects"}, true},
      {root_, {"SYSTEM", "Host", "Objects"}, false},
      {root_, {"Empty"}, true},
      {root_, {"SYSTEM", "None"}, false},
      {gone, {}, false},
      {gone, {"x", "y"}, true},
      {objects, {}, false},
  };
  std::vector<SubkeysResult> results;
  ASSERT_EQ(db_->ReadSubkeys(requests, &results), 0u);  // prepared where the server prepares
  // On SQLite the expected cost is 7 + 4 + 2 = 13. The four requests without subkeys are Empty,
  // the missing None, and both on the deleted key; the 2 are the start and end of the read
  // transaction.
  uint64_t before = Statements();
  ASSERT_EQ(db_->ReadSubkeys(requests, &results), 0u);
  // PostgreSQL: one statement; SQLite: one a request, and a walk for each of
  // the four that find no subkey, in a read transaction.
  EXPECT_EQ(Statements() - before, test::TestsOnPostgres() ? 1u : requests.size() + 4 + 2);
  ASSERT_EQ(results.size(), requests.size());
  const std::vector<std::string> names = {"A1064", "b1000", "c1128"};
  EXPECT_EQ(results[0].error, 0u);
  EXPECT_EQ(results[0].key, objects);
  EXPECT_EQ(results[0].names, names);
  // values runs parallel to names, with an entry even for a subkey that has no values, so index 1
  // belongs to b1000.
  ASSERT_EQ(results[0].values.size(), 3u);
  EXPECT_TRUE(results[0].values[0].empty());
  EXPECT_TRUE(results[0].values[2].empty());
  std::vector<StoredValue> listed;
  ASSERT_EQ(db_->ListValues(first, &listed), 0u);
  ASSERT_EQ(results[0].values[1].size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(results[0].values[1][i].name, listed[i].name);
    EXPECT_EQ(results[0].values[1][i].type, listed[i].type);
    EXPECT_EQ(results[0].values[1][i].data, listed[i].data);
  }
  EXPECT_EQ(results[1].names, names);
  EXPECT_TRUE(results[1].values.empty());
  // An existing key without subkeys is a success with no names, unlike the missing path in the
  // next request.
  EXPECT_EQ(results[2].error, 0u);
  EXPECT_TRUE(results[2].names.empty());
  EXPECT_EQ(results[3].error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(results[4].error, static_cast<DWORD>(ERROR_KEY_DELETED));
  // The deleted base takes precedence over the missing levels x and y below it.
  EXPECT_EQ(results[5].error, static_cast<DWORD>(ERROR_KEY_DELETED));
  // A request with no components lists its base key itself.
  EXPECT_EQ(results[6].names, names);
  ASSERT_EQ(db_->ReadSubkeys({}, &results), 0u);
  EXPECT_TRUE(results.empty());
}

TEST_F(StoreBatchesTest, BatchesSeeTheirThreadsScopeAndServeThreadsAtOnce) {
  KeyId parent = Make(root_, {"Parent"});
  Make(parent, {"old"});
  const std::vector<SubkeysRequest> requests = {{root_, {"Parent"}, false}};
  std::vector<SubkeysResult> results;
  ASSERT_EQ(db_->BeginTransaction(), 0u);
  // Made inside the open scope, so the batches on this thread must show it before anything is
  // committed.
  Make(parent, {"new"});
  std::vector<MachineLookup> found;
  ASSERT_EQ(db_->AddMachine("InScope", ""), 0u);
  EXPECT_EQ(db_->FindMachines({"inscope"}, &found), 0u);
  EXPECT_EQ(found[0].error, 0u);
  ASSERT_EQ(db_->ReadSubkeys(requests, &results), 0u);
  EXPECT_EQ(results[0].names, (std::vector<std::string>{"new", "old"}));
  // Ending with false undoes both the new subkey and the added machine, so the next batches find
  // only "old" and no InScope.
  ASSERT_EQ(db_->EndTransaction(false), 0u);
  ASSERT_EQ(db_->ReadSubkeys(requests, &results), 0u);
  EXPECT_EQ(results[0].names, (std::vector<std::string>{"old"}));
  ASSERT_EQ(db_->FindMachines({"inscope"}, &found), 0u);
  EXPECT_EQ(found[0].error, static_cast<DWORD>(ERROR_BAD_NETPATH));
  // Several threads at once, more than the engine has connections for them.
  std::vector<std::thread> threads;
  // One counter for each thread, so the threads write separate elements and need no lock; the
  // totals are read only after the joins.
  std::vector<int> right(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::vector<SubkeysResult> mine;
        std::vector<MachineLookup> machines;
        // After the rollback Parent has one subkey, hence the size of 1. The order of the tests
        // matters: an element is looked at only once its call has succeeded and filled the vector.
        if (db_->ReadSubkeys(requests, &mine) == 0 && mine[0].names.size() == 1 &&
            db_->FindMachines({"M"}, &machines) == 0 && machines[0].error == 0)
          ++right[static_cast<size_t>(t)];
      }
    });
  for (std::thread& t : threads) t.join();
  // Eight threads with 20 rounds each: a single failed or wrong answer leaves its thread's counter
  // below 20.
  EXPECT_EQ(right, std::vector<int>(8, 20));
}

}  // namespace
}  // namespace zarvel::host
