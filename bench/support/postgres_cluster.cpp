/*
 * Starts and stops a private PostgreSQL server by running a shell fixture on a temporary
 * directory, and reads the connection details from the files the fixture leaves there. A non-empty
 * locator_ marks a usable cluster, and a non-empty dir_ means the destructor still has something
 * to stop. Running clusters are also kept in a process-wide list, which an exit handler works
 * through because exit() does not destroy local objects.
 */
#include "bench/support/postgres_cluster.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace zarvel::bench {
namespace {

const std::string kFixture = std::string(ZARVEL_SOURCE_DIR) + "/tests/support/postgres_fixture.sh";

// Runs the fixture's ACTION on DIR.
host::ProcessResult Fixture(const char* action, const std::string& dir) {
  host::ProcessOptions options;
  options.timeout_seconds = 120;
  return host::RunProcess({"/bin/sh", kFixture, action, dir}, options);
}

// The fixture directories of the clusters still running: a benchmark that
// ends with exit() (a failure) stops them too.
std::vector<std::string>& Running() {
  static std::vector<std::string> dirs;
  return dirs;
}

void StopRunning() {
  for (const std::string& dir : Running()) Fixture("stop", dir);
  Running().clear();
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The fixture's reason, without its prefix and the tests' "skip" it ends with.
std::string Reason(const std::string& said) {
  // For example, "postgres_fixture: no server; its tests skip" becomes "no server". Output that
  // leaves nothing gets the general sentence.
  std::string line = FirstLine(said);
  const std::string prefix = "postgres_fixture: ", suffix = "; its tests skip";
  if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
  if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(),
                                                   suffix) == 0)
    line.erase(line.size() - suffix.size());
  return line.empty() ? "no PostgreSQL cluster could be started" : line;
}

}  // namespace

PostgresCluster::PostgresCluster() {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char dir[] = "/tmp/zarvel-bench-pg-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    why_not_ = "no temporary directory for the cluster";
    return;
  }
  dir_ = dir;
  host::ProcessResult r = Fixture("start", dir_);
  if (r.exit_status != 0) {
    Fixture("stop", dir_);
    // An empty dir_ keeps the destructor from stopping the fixture a second time.
    dir_.clear();
    why_not_ = "postgres_fixture.sh failed (" + std::to_string(r.exit_status) +
               "): " + FirstLine(r.err.empty() ? r.out : r.err);
    return;
  }
  std::ifstream in(dir_ + "/locator");
  std::getline(in, locator_);
  // The fixture can exit with 0 and still have no cluster. The locator is then missing or empty,
  // and its standard output holds the reason.
  if (locator_.empty()) {
    why_not_ = Reason(r.out);
    Fixture("stop", dir_);  // removes what a failed start left
    dir_.clear();
    return;
  }
  std::ifstream cluster(dir_ + "/cluster");
  std::getline(cluster, cluster_);
  Running().push_back(dir_);  // made before the handler, so it outlives it
  // A static initializer runs once, so several clusters share one exit handler.
  static const bool registered = std::atexit(StopRunning) == 0;
  (void)registered;
}

PostgresCluster::~PostgresCluster() {
  if (dir_.empty()) return;
  Fixture("stop", dir_);
  // Taken off the list so that the exit handler does not stop it again.
  std::erase(Running(), dir_);
}

std::string PostgresCluster::SchemaLocator(std::string_view schema) const {
  // The name goes into the URI and the server option without escaping, hence the narrow character
  // set; an empty name is refused too.
  bool plain = !schema.empty();
  for (char c : schema)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '_');
  if (!plain) {
    std::fprintf(stderr, "benchmark: unusable schema name %.*s\n",
                 static_cast<int>(schema.size()), schema.data());
    std::abort();
  }
  std::string locator = locator_;
  locator += locator.find('?') == std::string::npos ? '?' : '&';
  // %3D is an encoded equals sign, since this one belongs to the option's value. For fleet the
  // server receives -csearch_path=fleet.
  locator += "options=-csearch_path%3D";
  locator += schema;
  return locator;
}

std::string PostgresCluster::Superuser(const std::string& sql) const {
  if (!ready()) return why_not_;
  host::ProcessOptions options;
  options.timeout_seconds = 60;
  // The psql of the server's version, as the fixture uses.
  const char* psql =
      "exec \"$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/psql\" \"$@\"";
  // The first "psql" after the script becomes $0 and the rest become "$@", so SQL reaches psql as
  // one argument that the shell does not parse. sort -V with tail picks the highest installed
  // version.
  host::ProcessResult r = host::RunProcess(
      {"/bin/sh", "-c", psql, "psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", cluster_, "-U",
       "postgres", "-d", "postgres", "-c", sql},
      options);
  if (r.exit_status == 0) return "";
  return "psql failed (" + std::to_string(r.exit_status) + "): " + FirstLine(r.err);
}

// exit() still runs the handler that stops other clusters, but not the destructors of the caller's
// locals.
void SkipPostgres(const PostgresCluster& cluster) {
  std::printf("skipped: %s\n", cluster.why_not().c_str());
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace zarvel::bench
