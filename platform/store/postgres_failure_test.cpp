#include "platform/store/postgres_failure.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/store/machines.h"
#include "platform/store/store.h"
#include "platform/store/store_failure.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

TEST(PostgresFailureTest, APasswordInTheLocatorIsNeverShown) {
  struct Case {
    const char* locator;
    const char* shown;
  } cases[] = {
      {"postgresql://zarvel:s3cret@db.example:5432/zarvel",
       "postgresql://zarvel:***@db.example:5432/zarvel"},
      {"postgres://ann:p%40ss:w@[::1]/z", "postgres://ann:***@[::1]/z"},
      {"postgresql://zarvel@db.example/zarvel", "postgresql://zarvel@db.example/zarvel"},
      {"postgresql://db.example:5432/zarvel", "postgresql://db.example:5432/zarvel"},
      {"postgresql:///zarvel?host=/run/pg&password=s3cret&user=ann",
       "postgresql:///zarvel?host=/run/pg&password=***&user=ann"},
      {"postgresql://a:b@h/z?password=c", "postgresql://a:***@h/z?password=***"},
      {"postgresql://h/z?mail=x@y", "postgresql://h/z?mail=x@y"},
      {"postgresql://", "postgresql://"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, LocatorForDisplay(c.locator)) << c.locator;
}

// A port on the loopback that nothing listens on: bound, never listened to.
class UnusedPort {
 public:
  UnusedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "cannot bind a loopback port";
    }
    port_ = ntohs(address.sin_port);
  }
  ~UnusedPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(PostgresFailureTest, ADatabaseThatCannotBeReachedIsNamedSoWithoutItsPassword) {
  test::TempStore store;
  UnusedPort port;
  const std::string host = "127.0.0.1:" + std::to_string(port.port());
  const std::string locator = "postgresql://zarvel:s3cret@" + host + "/zarvel?connect_timeout=5";
  setenv("ZARVEL_STORE", locator.c_str(), 1);
  CloseCurrentStore();
  DWORD error = ERROR_SUCCESS;
  EXPECT_EQ(nullptr, CurrentStore(&error));
  StoreFailureReport report = LastStoreFailure();
  EXPECT_EQ(StoreFailure::kUnreachable, report.failure);
  const std::string line = StoreFailureLine("zvhost", report);
  const std::string start = "zvhost: cannot use the store postgresql://zarvel:***@" + host +
                            "/zarvel?connect_timeout=5: the database cannot be reached: ";
  EXPECT_EQ(start, line.substr(0, start.size()));
  EXPECT_GT(line.size(), start.size());  // libpq's reason follows
  EXPECT_EQ(std::string::npos, line.find("s3cret"));
  setenv("ZARVEL_STORE", store.path().c_str(), 1);
  CloseCurrentStore();
}

}  // namespace
}  // namespace zarvel::host
