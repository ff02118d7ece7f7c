/*
 * Serves a message pipe from a single loop that waits on the stop signal, the endpoint and the
 * connected instances together. Each ready instance has one message read, decoded, checked against
 * its peer's credentials and answered with a status. The connections belong to Serve alone; Stop
 * touches only the stop signal, which wakes the loop.
 */
#include "messenger/popup_listener.h"

#include <vector>

#include "platform/messenger/popup_message.h"
#include "platform/store/store_access.h"

namespace zarvel::messenger {
namespace {

constexpr DWORD kInstances = 16;
constexpr DWORD kDefaultTimeoutMs = 1000;

void Reply(host::PipeInstance* instance, DWORD status) {
  // The status goes out lowest byte first whatever the host's byte order: 5 is sent as 05 00 00
  // 00.
  unsigned char bytes[4] = {static_cast<unsigned char>(status), static_cast<unsigned char>(status >> 8),
                            static_cast<unsigned char>(status >> 16),
                            static_cast<unsigned char>(status >> 24)};
  instance->WriteMessage(bytes, sizeof bytes);
}

}  // namespace

DWORD PopupListener::Create(const std::string& machine, std::unique_ptr<PopupListener>* listener) {
  // Built in a local, so a failure at either step releases what was made and leaves *listener as
  // it was.
  std::unique_ptr<PopupListener> made(new PopupListener());
  if (DWORD error = host::PipeStopSignal::Create(&made->stop_)) return error;
  if (DWORD error = host::PipeEndpoint::Create(machine.c_str(), host::kMessengerPipeName,
                                               kInstances, kDefaultTimeoutMs, &made->endpoint_))
    return error;
  *listener = std::move(made);
  return ERROR_SUCCESS;
}

void PopupListener::Stop() { stop_->Raise(); }

void PopupListener::Serve(const PopupHandler& handler) {
  std::vector<std::unique_ptr<host::PipeInstance>> instances;
  std::vector<char> buffer(host::kMaxPopupMessage);
  while (!stop_->raised()) {
    // Kept in the same order as instances, because the indexes in ready.ready are used on that
    // vector.
    std::vector<const host::PipeInstance*> watched;
    for (const auto& i : instances) watched.push_back(i.get());
    host::PipeWaitResult ready;
    if (host::WaitForPipes(*stop_, endpoint_.get(), watched, &ready) != ERROR_SUCCESS ||
        ready.stopped)
      break;
    // Failed instances are only marked here; erasing one inside the loop would shift the indexes
    // still to be served.
    std::vector<bool> gone(instances.size(), false);
    for (size_t index : ready.ready) {
      host::PipeInstance* instance = instances[index].get();
      DWORD read = 0;
      DWORD error = instance->ReadMessage(buffer.data(), static_cast<DWORD>(buffer.size()), &read);
      if (error == ERROR_MORE_DATA) {
        Reply(instance, host::kPopupMalformed);
        continue;
      }
      if (error != ERROR_SUCCESS) {
        gone[index] = true;
        continue;
      }
      std::string sender;
      std::string text;
      if (!host::DecodePopup(buffer.data(), read, &sender, &text)) {
        Reply(instance, host::kPopupMalformed);
      } else if (!host::MayWriteStore(instance->peer().uid, instance->peer().gid)) {
        Reply(instance, host::kPopupRefused);
      } else {
        // Runs on the serving thread before the reply, so the sender hears "shown" only after the
        // handler returns, and a slow handler delays the other senders.
        handler(sender, text);
        Reply(instance, host::kPopupShown);
      }
    }
    // Goes from the end so that an erase moves only entries already checked. New clients are
    // accepted afterwards, while gone still matches instances in length.
    for (size_t i = instances.size(); i-- > 0;)
      if (gone[i]) instances.erase(instances.begin() + static_cast<long>(i));
    if (ready.client_waiting) {
      std::unique_ptr<host::PipeInstance> instance;
      while (endpoint_->Accept(&instance) == ERROR_SUCCESS) instances.push_back(std::move(instance));
    }
  }
}

}  // namespace zarvel::messenger
