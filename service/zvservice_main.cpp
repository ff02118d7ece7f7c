// zvservice: the reference quota service of one machine of the store.
//
//   zvservice --machine NAME [--busy N] [--interval MS] [--idle MS] [--per-user N]
//   zvservice --help | --version
//
// Options are read by getopt_long: --opt VALUE or --opt=VALUE, in any order.
// Serves the pipe "ZVAPIPipe" of NAME until SIGTERM, SIGINT or SIGHUP. While it serves,
// "ConnectedAPI" is 1 and the service entry "Zarvel" is running (state 4); when
// stopped, "ConnectedAPI" is 0 (before the pipe goes away, so that clients turn
// to the registry) and the entry is stopped (state 1). --busy N answers the first
// N requests with status 7; --interval MS is how often the observers (the
// performance object "Quotas") refresh, 10000 by default. --per-user N is
// how many connections one local user may hold at once (32 by default) and a
// connection without a request for --idle MS (120000 by default) gives way to
// a client that would otherwise find the pipe busy, so that no user can take
// every instance of the pipe.
//
// Exit status: 0 after a stop by signal, 1 when the pipe cannot be served, 2 for
// a bad command line. Messages go to standard output, errors to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zarvel_banner.h"
#include "zarvel_names.h"
#include "zarvel_version.h"
#include "platform/store/machines.h"
#include "platform/store/store_failure.h"
#include "platform/kernel/termination.h"
#include "platform/process/command_options.h"
#include "platform/process/service_manager.h"
#include "service/service_log.h"
#include "service/quota_observer.h"
#include "service/quota_service.h"
#include "service/service_entries.h"
#include "transport/pipe_codes.h"

namespace {

using namespace zarvel;

constexpr char kUsage[] =
    "usage: zvservice --machine NAME [--busy N] [--interval MS] [--idle MS] [--per-user N]\n";
constexpr char kHelp[] =
    "Serves the pipe \\\\NAME\\pipe\\ZVAPIPipe of machine NAME of the store (ZARVEL_STORE)\n"
    "until SIGTERM, SIGINT or SIGHUP.\n"
    "  --machine NAME   the machine to serve (required)\n"
    "  --busy N         answer the first N requests with status 7 (busy)\n"
    "  --interval MS    refresh the performance object every MS milliseconds (10000)\n"
    "  --idle MS        a connection idle this long gives way to a refused client (120000)\n"
    "  --per-user N     connections one local user may hold at once, 1 to 255 (32)\n"
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "See zvservice(1).\n";

enum OptionId {
  kHelpOption = 'h',
  kVersionOption = 256,
  kMachineOption,
  kBusyOption,
  kIntervalOption,
  kIdleOption,
  kPerUserOption
};
const std::vector<host::LongOption> kOptions = {
    {"help", false, kHelpOption, 'h'},     {"version", false, kVersionOption, 0},
    {"machine", true, kMachineOption, 0},  {"busy", true, kBusyOption, 0},
    {"interval", true, kIntervalOption, 0}, {"idle", true, kIdleOption, 0},
    {"per-user", true, kPerUserOption, 0}};

// A decimal number of at most 9 digits.
bool ParseCount(const char* text, uint32_t* value) {
  size_t length = std::strlen(text);
  if (length == 0 || length > 9 || std::strspn(text, "0123456789") != length) return false;
  *value = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  return true;
}

int Usage(const char* problem) {
  std::fprintf(stderr, "zvservice: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  host::BlockTerminationSignals();
  std::string machine;
  uint32_t busy = 0;
  uint32_t interval = 10000;
  transport::PipeServerLimits limits;
  host::ParsedCommandLine parsed = host::ParseCommandLine(argc, argv, kOptions);
  if (!parsed.error.empty()) return Usage(parsed.error.c_str());
  for (const host::ParsedOption& option : parsed.options) {
    const char* value = option.value.c_str();
    switch (option.id) {
      case kHelpOption:
        std::printf("%s%s", kUsage, kHelp);
        return 0;
      case kVersionOption:
        std::printf("zvservice (Zarvel) %s\n%s\n", ZARVEL_VERSION, ZARVEL_COPYRIGHT);
        return 0;
      case kMachineOption:
        machine = value;
        break;
      case kBusyOption:
        if (!ParseCount(value, &busy)) return Usage("--busy takes a number");
        break;
      case kIntervalOption:
        if (!ParseCount(value, &interval) || interval == 0)
          return Usage("--interval takes a number of milliseconds");
        break;
      case kIdleOption:
        if (!ParseCount(value, &limits.idle_ms) || limits.idle_ms == 0)
          return Usage("--idle takes a number of milliseconds");
        break;
      case kPerUserOption:
        if (!ParseCount(value, &limits.per_user) || limits.per_user == 0 ||
            limits.per_user > PIPE_UNLIMITED_INSTANCES)
          return Usage("--per-user takes a number from 1 to 255");
        break;
    }
  }
  if (!parsed.operands.empty()) return Usage(("unexpected argument " + parsed.operands[0]).c_str());
  if (machine.empty()) return Usage("--machine is required");

  if (host::SayIfStoreUnusable("zvservice")) return 1;
  host::MachineInfo info;
  if (host::FindMachine(machine.c_str(), &info) != ERROR_SUCCESS) {
    std::fprintf(stderr, "zvservice: machine %s is unknown or offline\n", machine.c_str());
    return 1;
  }
  service::ServiceLog log(info.name);
  // The first round runs beside the pipe; its end is announced for scripts and tests.
  service::ObserverSet observers(service::MakeObservers(info.name, interval, &log, [](size_t n) {
    std::printf("zvservice: measured %zu quota object(s)\n", n);
    std::fflush(stdout);
  }));
  service::QuotaServiceOptions options;
  options.log = &log;
  options.machine = info.name;
  options.busy_replies = busy;
  options.limits = limits;
  options.observer = &observers;
  service::QuotaService server(options);
  if (server.Start() != transport::kPipeOk) {
    std::fprintf(stderr, "zvservice: cannot serve \\\\%s\\pipe\\%s (error %u)\n",
                 info.name.c_str(), kPipeName, static_cast<unsigned>(server.listen_error()));
    return 1;
  }
  if (DWORD error = service::SetConnectedApi(info.name, 1); error != ERROR_SUCCESS) {
    std::fprintf(stderr, "zvservice: cannot set ConnectedAPI on %s (error %u)\n",
                 info.name.c_str(), static_cast<unsigned>(error));
    server.Stop();
    return 1;
  }
  service::SetServiceState(info.name, service::kServiceRunning);
  std::printf("zvservice: serving \\\\%s\\pipe\\%s\n", info.name.c_str(), kPipeName);
  std::fflush(stdout);
  host::NotifyServiceReady();
  // The monitor's first round runs beside the pipe, which already answers.
  observers.Started(info.name);

  while (!host::WaitForTermination(interval)) observers.Tick();

  host::NotifyServiceStopping();
  service::SetConnectedApi(info.name, 0);
  server.Stop();
  observers.Stopping();
  service::SetServiceState(info.name, service::kServiceStopped);
  std::printf("zvservice: stopped\n");
  return 0;
}
