// zvmessenger: the messenger of one machine of the store.
//
//   zvmessenger --machine NAME [--desktop]
//   zvmessenger --help | --version
//
// Options are read by getopt_long: --opt VALUE or --opt=VALUE, in any order.
// Serves \\NAME\pipe\Messenger until SIGTERM, SIGINT or SIGHUP and writes every popup
// that arrives as one line to standard output, flushed at once:
//   TIME<TAB>SENDER<TAB>TEXT
// (TIME in UTC, ISO 8601; control characters of the text become spaces). With
// --desktop each popup is also shown through the desktop notification service.
// "zvmessenger: serving ..." on standard error says it is ready.
//
// Exit status: 0 after a stop, 1 when the store cannot be used (its reason is the
// first line on standard error), the machine is unknown or the endpoint cannot
// be served, 2 for a bad command line.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zarvel_banner.h"
#include "zarvel_version.h"
#include "messenger/popup_listener.h"
#include "platform/desktop/desktop_notification.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/termination.h"
#include "platform/messenger/popup_message.h"
#include "platform/process/command_options.h"
#include "platform/process/service_manager.h"
#include "platform/store/machines.h"
#include "platform/store/store_failure.h"

namespace {

using namespace zarvel;

constexpr char kUsage[] = "usage: zvmessenger --machine NAME [--desktop]\n";
constexpr char kHelp[] =
    "Serves \\\\NAME\\pipe\\Messenger of machine NAME of the store (ZARVEL_STORE) until\n"
    "SIGTERM, SIGINT or SIGHUP and writes every popup as one line: TIME, TAB, SENDER, TAB, TEXT.\n"
    "  --machine NAME   the machine whose messenger it is (required)\n"
    "  --desktop        also show each popup through the desktop notification service\n"
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "See zvmessenger(1).\n";

enum OptionId { kHelpOption = 'h', kVersionOption = 256, kMachineOption, kDesktopOption };
const std::vector<host::LongOption> kOptions = {{"help", false, kHelpOption, 'h'},
                                                {"version", false, kVersionOption, 0},
                                                {"machine", true, kMachineOption, 0},
                                                {"desktop", false, kDesktopOption, 0}};

// How often the main thread looks whether the listener has ended by itself.
constexpr DWORD kStopCheckMs = 500;

bool desktop = false;

void Show(const std::string& sender, const std::string& text) {
  std::printf("%s\t%s\t%s\n", host::UtcTimestampNow().c_str(), host::OneLine(sender).c_str(),
              host::OneLine(text).c_str());
  std::fflush(stdout);
  if (desktop) {
    std::string why;
    if (host::ShowDesktopNotification("zvmessenger", "Message from " + sender, text, &why))
      std::fprintf(stderr, "zvmessenger: %s\n", why.c_str());
  }
}

int Usage(const char* problem) {
  std::fprintf(stderr, "zvmessenger: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  host::BlockTerminationSignals();
  std::string machine;
  host::ParsedCommandLine parsed = host::ParseCommandLine(argc, argv, kOptions);
  if (!parsed.error.empty()) return Usage(parsed.error.c_str());
  for (const host::ParsedOption& option : parsed.options) {
    switch (option.id) {
      case kHelpOption:
        std::printf("%s%s", kUsage, kHelp);
        return 0;
      case kVersionOption:
        std::printf("zvmessenger (Zarvel) %s\n%s\n", ZARVEL_VERSION, ZARVEL_COPYRIGHT);
        return 0;
      case kMachineOption:
        machine = option.value;
        break;
      case kDesktopOption:
        desktop = true;
        break;
    }
  }
  if (!parsed.operands.empty()) return Usage(("unexpected argument " + parsed.operands[0]).c_str());
  if (machine.empty()) return Usage("--machine is required");
  if (host::SayIfStoreUnusable("zvmessenger")) return 1;
  host::MachineInfo info;
  if (host::FindMachine(machine.c_str(), &info) != ERROR_SUCCESS) {
    std::fprintf(stderr, "zvmessenger: machine %s is unknown or offline\n", machine.c_str());
    return 1;
  }
  std::unique_ptr<messenger::PopupListener> listener;
  if (DWORD error = messenger::PopupListener::Create(info.name, &listener)) {
    std::fprintf(stderr, "zvmessenger: cannot serve \\\\%s\\pipe\\%s (error %u)\n",
                 info.name.c_str(), host::kMessengerPipeName, static_cast<unsigned>(error));
    return 1;
  }
  std::fprintf(stderr, "zvmessenger: serving \\\\%s\\pipe\\%s\n", info.name.c_str(),
               host::kMessengerPipeName);
  host::NotifyServiceReady();
  std::atomic<bool> served{false};
  std::thread server([&] {
    listener->Serve(Show);
    served = true;
  });
  // The listener ends only when stopped, unless its endpoint fails.
  while (!served && !host::WaitForTermination(kStopCheckMs)) {
  }
  listener->Stop();
  server.join();
  host::NotifyServiceStopping();
  return 0;
}

