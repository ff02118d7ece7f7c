#include "service/level_tracker.h"

#include <gtest/gtest.h>

namespace zarvel::service {
namespace {

// Levels at 75, 90 and 100 percent of a quota of 1000 bytes.
class LevelTrackerTest : public ::testing::Test {
 protected:
  LevelTrackerTest() {
    const double thresholds[] = {75, 90, 100};
    for (int i = 0; i < kLevels; ++i) {
      rules_[i].enabled = true;
      rules_[i].threshold = thresholds[i];
    }
  }
  // The changes of one step at USED, as "+1" (fired) and "-1" (re-armed).
  std::string Step(uint64_t used, uint64_t quota = 1000) {
    std::string text;
    for (const LevelChange& c : TrackLevels(rules_, quota, used, &fired_)) {
      if (!text.empty()) text.push_back(' ');
      text.push_back(c.fired ? '+' : '-');
      text.append(std::to_string(c.level));
    }
    return text;
  }
  LevelRule rules_[kLevels];
  uint32_t fired_ = 0;
};

TEST_F(LevelTrackerTest, FiresOncePerCrossingAndReArmsOnePointBelow) {
  struct {
    uint64_t used;
    const char* changes;
    uint32_t status;
  } steps[] = {
      {749, "", 0},     {750, "+1", 1}, {800, "", 1},   // staying above: nothing more
      {745, "", 0},     {741, "", 0},                  // within one point below: still fired
      {740, "-1", 0},   {750, "+1", 1},                // one point below re-arms; again fires
      {1200, "+2 +3", 3}, {1200, "", 3},               // a jump fires the rest in order
      {0, "-1 -2 -3", 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(Step(s.used), s.changes) << s.used;
    EXPECT_EQ(HighestCrossedLevel(rules_, 1000, s.used), s.status) << s.used;
  }
}

TEST_F(LevelTrackerTest, AJumpOverEveryLevelFiresAllThreeInOrder) {
  EXPECT_EQ(Step(5000), "+1 +2 +3");
  EXPECT_EQ(fired_, 7u);
}

TEST_F(LevelTrackerTest, FiredStateCarriedOverGivesNoRepeat) {
  fired_ = 1;  // as a restarted service finds it
  EXPECT_EQ(Step(800), "");
}

TEST_F(LevelTrackerTest, ZeroQuotaAndDisabledLevelsHaveNoLevelsAndReArm) {
  EXPECT_EQ(Step(950), "+1 +2");
  EXPECT_EQ(Step(950, 0), "-1 -2");
  EXPECT_EQ(HighestCrossedLevel(rules_, 0, 950), 0u);
  rules_[0].enabled = false;
  EXPECT_EQ(Step(950), "+2");
  EXPECT_EQ(HighestCrossedLevel(rules_, 1000, 950), 2u);
  rules_[1].enabled = false;
  EXPECT_EQ(Step(950), "-2");
}

}  // namespace
}  // namespace zarvel::service
