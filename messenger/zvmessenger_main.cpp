// zvmessenger: the messenger of one machine of the store.
//
//   zvmessenger --machine NAME [--desktop]
//
// Serves \\NAME\pipe\Messenger until SIGTERM or SIGINT and writes every popup
// that arrives as one line to standard output, flushed at once:
//   TIME<TAB>SENDER<TAB>TEXT
// (TIME in UTC, ISO 8601; control characters of the text become spaces). With
// --desktop each popup is also shown through the desktop notification service.
// "zvmessenger: serving ..." on standard error says it is ready.
//
// Exit status: 0 after a stop, 1 when the machine is unknown or the endpoint
// cannot be served, 2 for a bad command line.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "messenger/popup_listener.h"
#include "platform/desktop/desktop_notification.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/termination.h"
#include "platform/messenger/popup_message.h"
#include "platform/process/service_manager.h"
#include "platform/store/machines.h"

namespace {

using namespace zarvel;

constexpr char kUsage[] = "usage: zvmessenger --machine NAME [--desktop]\n";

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
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--desktop") {
      desktop = true;
    } else if (option == "--help") {
      std::printf("%s", kUsage);
      return 0;
    } else if (option == "--machine") {
      if (i + 1 >= argc) return Usage("missing value after --machine");
      machine = argv[++i];
    } else {
      return Usage(("unknown option " + option).c_str());
    }
  }
  if (machine.empty()) return Usage("--machine is required");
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

