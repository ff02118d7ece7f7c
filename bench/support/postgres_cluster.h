// A throwaway PostgreSQL cluster for a benchmark: started with the tests'
// tests/support/postgres_fixture.sh (Unix socket only, the roles of
// docs/fleet.md, the database "zarvel", this user a zarvel_write login) and
// stopped and removed with the object.
//
//   bench::PostgresCluster cluster;
//   if (!cluster.ready()) bench::SkipPostgres(cluster);   // or go on without it
//   options.env["ZARVEL_STORE"] = cluster.SchemaLocator("fleet");
#pragma once

#include <string>
#include <string_view>

namespace zarvel::bench {

class PostgresCluster {
 public:
  // Starts the cluster (about 2 s). When PostgreSQL is not installed or the
  // cluster cannot start, there is none and why_not() says why.
  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  bool ready() const { return !locator_.empty(); }
  // The store locator of the cluster's database (postgresql:///zarvel?host=
  // SOCKETDIR&user=ME), also a libpq connection string; empty when not ready.
  const std::string& locator() const { return locator_; }
  // The locator of the schema SCHEMA (letters, digits and '_': it is made on
  // first use by the store), so that the sides of a benchmark keep apart.
  std::string SchemaLocator(std::string_view schema) const;
  // Why there is no cluster (one line); empty when ready.
  const std::string& why_not() const { return why_not_; }

  // Runs SQL as the cluster's superuser "postgres" in the database "postgres"
  // (for settings such as statement logging); "" or what psql said.
  std::string Superuser(const std::string& sql) const;
  // The server's log file (everything it writes, at once).
  std::string ServerLog() const { return cluster_ + "/server.log"; }

 private:
  std::string dir_;      // the fixture's directory (holds "locator" and "cluster")
  std::string cluster_;  // the cluster's directory, also its socket directory
  std::string locator_;
  std::string why_not_;
};

// Prints "skipped: " and why CLUSTER is not ready, and ends the benchmark with
// status 0.
[[noreturn]] void SkipPostgres(const PostgresCluster& cluster);

}  // namespace zarvel::bench
