/*
 * Runs a real QuotaService on a temporary store and talks to it through pipe clients, checking the
 * replies, the raw registry values and the observer's calls against each other. Each test starts
 * the service itself, so that it can choose the number of busy replies, and then connects one or
 * more clients. Client calls return a transport code and deliver the service's status separately,
 * so a refused or failed operation still shows code 0. Raw messages built by hand cover what the
 * normal client would not send.
 */
#include "service/quota_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/compact_record.h"
#include "api/connected_api.h"
#include "api/definition_store.h"
#include "api/quota_fields.h"
#include "api/service_client.h"
#include "api/service_protocol.h"
#include "api/test_machines.h"
#include "platform/kernel/clock.h"
#include "platform/store/machines.h"
#include "platform/store/store_access.h"
#include "tests/support/test_store.h"
#include "transport/pipe_codes.h"
#include "zvapi.h"

namespace zarvel::service {
namespace {

using namespace api::service;

// Keeps the names in call order, repeats included. It has no lock: the service calls it before
// replying, so a test may read the list once its client call has returned.
class RecordingObserver : public QuotaObserver {
 public:
  void DefinitionChanged(const std::string& key_name) override { changed.push_back(key_name); }
  std::vector<std::string> changed;
};

// The service is declared last and so destroyed first, while the observer it points to and the
// store still exist.
class QuotaServiceTest : public ::testing::Test {
 protected:
  host::TempStore store_{"STORE1"};

  void SetUp() override {
    ASSERT_EQ(api::testing::InstallProduct("STORE1"), ERROR_SUCCESS);
    // Defaults first, then values the tests can recognise: a quota of 500000 cannot be mistaken
    // for the default of 80000.
    api::InitQuotaRecord(&record_);
    record_.PollInterval = 30;
    std::memset(record_.Editor, 0, sizeof(record_.Editor));
    std::strcpy(record_.UserMachine, "STAFFPC");
    record_.Quota = 500000;
  }
  void TearDown() override {
    // A test's hook may refer to its local variables, so it is removed before anything else can
    // sleep.
    host::SetSleepHook({});
    // The pointer is null when a test failed or ended before StartService.
    if (service_ != nullptr) service_->Stop();
  }

  void StartService(uint32_t busy = 0) {
    // No log is set, so changes write no events and refused writes go to stderr.
    QuotaServiceOptions options;
    options.machine = "STORE1";
    options.busy_replies = busy;
    options.observer = &observer_;
    service_ = std::make_unique<QuotaService>(options);
    ASSERT_EQ(service_->Start(), 0);
  }
  // A client connected to the service.
  std::unique_ptr<api::ServiceClient> Client() {
    auto client = std::make_unique<api::ServiceClient>();
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one. The client is handed back even if it failed to connect.
    EXPECT_EQ(client->Connect("STORE1"), 0);
    return client;
  }
  // Sends RAW as it is: the reply's status, or the exchange's code as "code N".
  static std::string SendRaw(api::ServiceClient& client, const std::string& raw) {
    // RAW must fit the client's request buffer, as nothing here checks it. "status N" means the
    // service answered; "code N" means no usable reply came.
    std::memcpy(client.request_buffer(), raw.data(), raw.size());
    client.set_request_length(static_cast<DWORD>(raw.size()));
    DWORD read = 0;
    int32_t result = client.Transact(&read);
    if (result != 0) return "code " + std::to_string(result);
    Reply reply;
    result = ParseReply(client.reply_buffer(), read, &reply);
    return result != 0 ? "code " + std::to_string(result) : "status " + std::to_string(reply.status);
  }
  static std::string Request(uint32_t opcode, const std::string& payload, int32_t length = -1) {
    uint8_t header[12];
    PutU32(header, kRequestMagic);
    PutU32(header + 4, opcode);
    // LENGTH lets a test announce a wrong size: 6 for a payload of 5 bytes. The default of -1
    // takes the true size.
    PutU32(header + 8, length < 0 ? static_cast<uint32_t>(payload.size()) : length);
    return std::string(reinterpret_cast<const char*>(header), 12) + payload;
  }
  static std::string StoredData(const std::string& key_name) {
    // Reads the store without going through the service, so a test sees what was really written;
    // the tests expect "" where no value exists.
    api::testing::RawValue value = api::testing::ReadRaw(
        "STORE1", std::string(kQuotasKey) + "\\" + key_name, kDataValue);
    return value.bytes;
  }

  QuotaRecord record_;
  RecordingObserver observer_;
  std::unique_ptr<QuotaService> service_;
};

TEST_F(QuotaServiceTest, DefinitionsGoToTheRegistryInTheDataFormat) {
  StartService();
  auto client = Client();
  int32_t status = -1;
  ASSERT_EQ(client->SetQuota("D:\\Users\\Staff", &record_, &status), 0);
  EXPECT_EQ(status, 0);
  // The whole stored text is compared, including the machine name that the service adds from its
  // options.
  EXPECT_EQ(StoredData("D:/Users/Staff"), api::RenderDefinition(record_, "STORE1"));
  // Exactly one call, with slashes for backslashes and the letter case as the client sent it.
  EXPECT_EQ(observer_.changed, std::vector<std::string>{"D:/Users/Staff"});

  // All three spellings must find the one definition: the service evens out the slashes, and
  // registry key names ignore case.
  for (const char* name : {"D:\\Users\\Staff", "D:/Users/Staff", "d:\\users\\STAFF"}) {
    QuotaRecord got;
    std::memset(&got, 0, sizeof(got));
    ASSERT_EQ(client->GetQuota(name, &got, &status), 0) << name;
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(got.Quota, 500000u);
    EXPECT_EQ(got.PollInterval, 30u);
    EXPECT_STREQ(got.UserMachine, "STAFFPC");
  }
  uint32_t count = 0;
  ASSERT_EQ(client->QuotaCount(&count, &status), 0);
  // Still 1 after the three gets, so none of the spellings made a key of its own.
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(client->DeleteQuota("D:\\Users\\Staff", &status), 0);
  EXPECT_EQ(status, 0);
  // The second delete finds nothing: the exchange succeeds, and only the status tells.
  ASSERT_EQ(client->DeleteQuota("D:\\Users\\Staff", &status), 0);
  EXPECT_EQ(status, static_cast<int32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(StoredData("D:/Users/Staff"), "");
}

TEST_F(QuotaServiceTest, AGetOfAnUnknownObjectAnswersTheDefaultsAndCreatesNothing) {
  StartService();
  auto client = Client();
  QuotaRecord got;
  // Filled with a non-zero pattern so that the empty UserMachine below must come from the reply
  // and not from a cleared record.
  std::memset(&got, 0x11, sizeof(got));
  int32_t status = -1;
  ASSERT_EQ(client->GetQuota("D:\\Nobody", &got, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got.Quota, 80000u);
  EXPECT_EQ(got.Level[2].Threshold, 100.0);
  EXPECT_STREQ(got.UserMachine, "");
  // Starts at 9 so that the expected 0 has to be written by the call.
  uint32_t count = 9;
  ASSERT_EQ(client->QuotaCount(&count, &status), 0);
  EXPECT_EQ(count, 0u);
}

TEST_F(QuotaServiceTest, EachConnectionKeepsItsOwnEnumeration) {
  StartService();
  auto writer = Client();
  int32_t status = -1;
  for (const char* name : {"D:\\A", "D:\\B", "D:\\C"})
    ASSERT_EQ(writer->SetQuota(name, &record_, &status), 0);
  // Two connections walk A, B, C in turns. The first reads A and B, the second then starts at A,
  // the first goes on to C and the end, and the second continues with B. A shared position would
  // break this order.
  auto first = Client();
  auto second = Client();
  const char* name = nullptr;
  ASSERT_EQ(first->FirstQuota(&name, &status), 0);
  EXPECT_STREQ(name, "D:/A");
  ASSERT_EQ(first->NextQuota(&name, &status), 0);
  EXPECT_STREQ(name, "D:/B");
  ASSERT_EQ(second->NextQuota(&name, &status), 0);  // next before first is first
  EXPECT_STREQ(name, "D:/A");
  ASSERT_EQ(first->NextQuota(&name, &status), 0);
  EXPECT_STREQ(name, "D:/C");
  ASSERT_EQ(first->NextQuota(&name, &status), 0);
  EXPECT_EQ(status, static_cast<int32_t>(ERROR_NO_MORE_ITEMS));
  ASSERT_EQ(second->NextQuota(&name, &status), 0);
  EXPECT_STREQ(name, "D:/B");
}

TEST_F(QuotaServiceTest, AQuotaKeyMadeAgainUnderTheServiceIsOpenedAfresh) {
  StartService();
  auto client = Client();
  int32_t status = -1;
  uint32_t count = 0;
  // Makes the service open and keep the quota key; without this call it would hold no old handle
  // and the test would prove nothing.
  ASSERT_EQ(client->QuotaCount(&count, &status), 0);
  // RegDeleteKeyA refuses a key that has subkeys, so this has to happen while no definition is
  // stored.
  ASSERT_EQ(api::testing::WithKey("STORE1", kServerKey,
                                  [](HKEY key) { return RegDeleteKeyA(key, "Quotas"); }),
            ERROR_SUCCESS);
  ASSERT_EQ(api::testing::InstallProduct("STORE1"), ERROR_SUCCESS);
  // The kept handle now belongs to a deleted key. The client must see only the result of the
  // second attempt, made on the new key.
  ASSERT_EQ(client->SetQuota("D:\\A", &record_, &status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(client->QuotaCount(&count, &status), 0);
  EXPECT_EQ(count, 1u);
}

TEST_F(QuotaServiceTest, TheOtherOpcodes) {
  StartService();
  auto client = Client();
  int32_t status = -1;
  ASSERT_EQ(client->SetQuota("D:\\A", &record_, &status), 0);
  uint32_t definitions = 0;
  uint32_t connections = 0;
  ASSERT_EQ(client->ServiceInfo(&definitions, &connections, &status), 0);
  EXPECT_EQ(definitions, 1u);
  // Only this test's client is connected, and it counts itself.
  EXPECT_EQ(connections, 1u);
  // No definition of this name exists; the observer is told all the same, because an announcement
  // is passed on without looking it up.
  ASSERT_EQ(client->Announce("D:\\Changed\\Behind", nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(observer_.changed.back(), "D:/Changed/Behind");
  // Opcode 9 is unknown and gets a status. The connection survives it, as the delete on the same
  // client shows.
  EXPECT_EQ(SendRaw(*client, Request(9, "")), "status 1");
  ASSERT_EQ(client->DeleteQuota("", &status), 0);
  EXPECT_EQ(status, static_cast<int32_t>(ERROR_INVALID_NAME));
}

TEST_F(QuotaServiceTest, BusyRepliesComeFirst) {
  std::vector<DWORD> sleeps;
  // Records the waits in place of sleeping, so the test does not take the 6 seconds they add up
  // to.
  host::SetSleepHook([&](DWORD ms) { sleeps.push_back(ms); });
  StartService(2);
  auto client = Client();
  uint32_t count = 7;
  int32_t status = -1;
  ASSERT_EQ(client->QuotaCount(&count, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 0u);
  // Two busy replies cause two waits of 3000 ms in the client; its third attempt is answered, and
  // the caller sees status 0.
  EXPECT_EQ(sleeps, (std::vector<DWORD>{3000, 3000}));
}

TEST_F(QuotaServiceTest, MalformedRequestsEndTheirConnectionNotTheService) {
  StartService();
  // The lengths are given because the literals contain NULs: 5 bytes of name with its NUL, then
  // 100 record bytes, fewer than the fixed part.
  std::string set_payload = std::string("D:\\A\0", 5) + std::string(100, '\0');
  const struct {
    const char* what;
    std::string raw;
  } cases[] = {
      {"wrong magic", std::string(12, '\0')},
      {"shorter than a header", std::string("\x61\x29\x76", 3)},
      {"length beyond the message", Request(kGetQuota, std::string("D:\\A\0", 5), 6)},
      {"length short of the message", Request(kGetQuota, std::string("D:\\A\0", 5), 4)},
      {"name without its NUL", Request(kGetQuota, "D:\\A")},
      {"bytes after the name", Request(kDeleteQuota, std::string("D:\\A\0x", 6))},
      {"payload on a count", Request(kQuotaCount, "x")},
      {"record shorter than its fixed part", Request(kSetQuota, set_payload)},
      {"second text missing", Request(kAnnounce, std::string("a\0", 2))},
      {"longer than the buffer", Request(kGetQuota, std::string(20000, 'n'))},
  };
  for (const auto& c : cases) {
    // Each case needs a new connection, since the case before it ended its own.
    auto client = std::make_unique<api::ServiceClient>();
    ASSERT_EQ(client->Connect("STORE1"), 0);
    // Applies to the last case: a 12-byte header and 20000 bytes of payload make 20012, more than
    // the service's 20000-byte buffer.
    if (c.raw.size() > client->buffer_size()) {
      // Too long for the client's own buffer: send it through a bigger client.
      struct BigClient : transport::PipeClient {
        int32_t PipeName(const char** name) const override {
          *name = "ZVAPIPipe";
          return 0;
        }
        DWORD BufferSize() const override { return 30000; }
      } big;
      ASSERT_EQ(big.Connect("STORE1"), 0);
      std::memcpy(big.request_buffer(), c.raw.data(), c.raw.size());
      big.set_request_length(static_cast<DWORD>(c.raw.size()));
      DWORD read = 0;
      // The exchange itself fails here, so there is no reply to parse.
      EXPECT_EQ(big.Transact(&read), transport::kPipeTransactFailed) << c.what;
      continue;
    }
    EXPECT_EQ(SendRaw(*client, c.raw), "code -47018") << c.what;
  }
  // A new client is served after all the broken messages, so the service outlived them.
  auto healthy = Client();
  uint32_t count = 0;
  int32_t status = -1;
  EXPECT_EQ(healthy->QuotaCount(&count, &status), 0);
  // The set with the short record was dropped before anything was stored.
  EXPECT_EQ(StoredData("D:/A"), "");
}

TEST_F(QuotaServiceTest, WritesFromAPeerThatMayNotWriteTheStoreAreRefused) {
  StartService();
  auto client = Client();
  int32_t status = -1;
  // Stored while writing is still allowed, so that the get at the end has a definition to find.
  ASSERT_EQ(client->SetQuota("D:\\A", &record_, &status), 0);
  ZARVEL_SKIP_ON_POSTGRES("the service's own login's roles decide there, not a file's mode");
  namespace fs = std::filesystem;
  fs::permissions(host::StorePath(), fs::perms::owner_write | fs::perms::group_write,
                  fs::perm_options::remove);
  // Gives the owner's write permission back however the test ends, by a failed ASSERT or the skip
  // below included.
  struct Restore {
    ~Restore() {
      fs::permissions(host::StorePath(), fs::perms::owner_write, fs::perm_options::add);
    }
  } restore;
  // Has to be asked after the permissions were removed; a process that can still write would not
  // be refused.
  if (host::ThisProcessMayWriteStore()) GTEST_SKIP() << "root may write the store whatever its mode";
  // Differs from the stored 500000, so a write that slipped through would show in the last check.
  record_.Quota = 1;
  ASSERT_EQ(client->SetQuota("D:\\A", &record_, &status), 0);
  EXPECT_EQ(status, static_cast<int32_t>(ERROR_ACCESS_DENIED));
  // Sent on the same client: a refusal is an ordinary reply and leaves the connection open.
  ASSERT_EQ(client->DeleteQuota("D:\\A", &status), 0);
  EXPECT_EQ(status, static_cast<int32_t>(ERROR_ACCESS_DENIED));
  QuotaRecord got;
  ASSERT_EQ(client->GetQuota("D:\\A", &got, &status), 0);  // reads stay open
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got.Quota, 500000u);
}

}  // namespace
}  // namespace zarvel::service
