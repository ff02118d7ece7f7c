// zvservice keeping the usage history, end to end: a real service whose clock
// runs 1,440,000 times faster (ZARVEL_CLOCK_SCALE: a 20 ms round is 8 hours),
// so that a few seconds cover more than a hundred days; then the history as
// zvctl reads it, against the retention bounds of docs/history.md.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/process/background_process.h"
#include "tests/e2e_support.h"

namespace zarvel::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;

class UsageHistoryServiceTest : public FileServerTest {
 protected:
  void SetUp() override {
    FileServerTest::SetUp();
    for (const char* user : {"Ann", "Bob"}) {
      fs::create_directories(dir_ / "disk" / "Users" / user);
      std::ofstream(dir_ / "disk" / "Users" / user / "data") << std::string(3000, 'x');
      host::ProcessResult r =
          Run("zvexample", {"STORE1", "set", "quota", std::string("D:\\Users\\") + user,
                            "Quota=1000000"});
      ASSERT_EQ(r.exit_status, 0) << r.err;
    }
    Host({"disk", "add", "STORE1", "D", (dir_ / "disk").string()});
  }
  void TearDown() override {
    service_.reset();
    FileServerTest::TearDown();
  }

  // Waits up to a minute until DONE holds.
  static bool WaitFor(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  // The history of OBJECT as zvctl prints it in JSON ([] when it has none).
  json History(const std::string& object) {
    host::ProcessResult r = Run("zvctl", {"history", "STORE1", object, "--json"}, options_);
    if (r.exit_status != 0) return json::array();
    return json::parse(r.out);
  }

  static int64_t Seconds(const json& time) {
    std::tm tm{};
    std::istringstream in(time.get<std::string>());
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
    return static_cast<int64_t>(timegm(&tm));
  }

  std::unique_ptr<host::BackgroundProcess> service_;
};

TEST_F(UsageHistoryServiceTest, WeeksOfRoundsKeepSamplesThenHourlyThenDailyMaxima) {
  ZARVEL_SKIP_ON_POSTGRES("its clock runs 1,440,000 times fast: a database's round trips take hours");
  host::ProcessOptions fast = options_;
  fast.env["ZARVEL_CLOCK_SCALE"] = "1440000";
  service_ = host::BackgroundProcess::Start(
      {BinDir() + "/zvservice", "--machine", "STORE1", "--interval", "20"}, fast,
      (dir_ / "service.out").string(), (dir_ / "service.err").string());
  ASSERT_NE(service_, nullptr);
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile((dir_ / "service.out").string()).find("serving") != std::string::npos;
  }));

  // Bob goes through the pipe after a few rounds: his history goes with him,
  // and the service records nothing more for him.
  ASSERT_TRUE(WaitFor([&] { return History("D:\\Users\\Bob").size() >= 3; }));
  ASSERT_EQ(Run("zvdelete", {"STORE1", "D:\\Users\\Bob"}, options_).exit_status, 0);
  EXPECT_EQ(Run("zvctl", {"history", "STORE1", "D:\\Users\\Bob"}, options_).exit_status, 2);

  // Ann's usage changes once, about half-way.
  auto span = [&] {
    json h = History("D:\\Users\\Ann");
    return h.size() < 2 ? int64_t{0} : Seconds(h.back()["time"]) - Seconds(h.front()["time"]);
  };
  ASSERT_TRUE(WaitFor([&] { return span() > 50 * kDay; }));
  std::ofstream(dir_ / "disk" / "Users" / "Ann" / "more") << std::string(5000, 'y');
  ASSERT_TRUE(WaitFor([&] { return span() > 105 * kDay; }));
  service_->Terminate();
  EXPECT_EQ(service_->Wait(), 0);
  service_.reset();

  json history = History("D:\\Users\\Ann");
  ASSERT_GT(history.size(), 10u);
  const int64_t last = Seconds(history.back()["time"]);
  int64_t previous = 0;
  std::map<std::string, int> kinds;
  for (const json& sample : history) {
    const int64_t t = Seconds(sample["time"]);
    const std::string kind = sample["kind"];
    const int64_t age = last - t;
    ++kinds[kind];
    EXPECT_GT(t, previous) << "oldest first, one row a time";
    previous = t;
    // Folded on whole hours and days, once an hour: a bound may be passed by
    // up to an hour (samples) or a day (hourly maxima), plus a round. A round
    // woken by a change may fold after the last sample was taken, so hourly
    // maxima can come closer to it than 48 hours, by up to such a round.
    if (kind == "sample") {
      EXPECT_LE(age, 48 * kHour + 2 * kHour + 8 * kHour) << sample.dump();
    }
    if (kind == "hour maximum") {
      EXPECT_GE(age, 24 * kHour) << sample.dump();
      EXPECT_LE(age, 90 * kDay + 2 * kDay) << sample.dump();
      EXPECT_EQ(t % kHour, 0) << sample.dump();
    }
    if (kind == "day maximum") {
      EXPECT_GE(age, 89 * kDay) << sample.dump();
      EXPECT_EQ(t % kDay, 0) << sample.dump();
    }
    const uint64_t used = sample["used"];
    EXPECT_TRUE(used == 3000 || used == 8000) << sample.dump();
  }
  EXPECT_GT(kinds["sample"], 0);
  EXPECT_GT(kinds["hour maximum"], 100);
  EXPECT_GT(kinds["day maximum"], 5);
  EXPECT_EQ(history.back()["used"], 8000);
  EXPECT_EQ(history.front()["used"], 3000);
  EXPECT_EQ(History("D:\\Users\\Bob").size(), 0u);
}

}  // namespace
}  // namespace zarvel::e2e
