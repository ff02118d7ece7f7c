// The loop of zvmessenger: serves the messenger endpoint of one machine
// (platform/messenger/popup_message.h) and hands every popup that a permitted
// sender sends to a callback, one at a time, in the order they come.
//
// A sender is permitted when it may write the store (judged from the socket's
// peer credentials, as the quota service judges writes): popups carry the
// authority of a quota service. Others get status 5; a malformed request 13.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/pipes/pipes.h"

namespace zarvel::messenger {

using PopupHandler = std::function<void(const std::string& sender, const std::string& text)>;

class PopupListener {
 public:
  // Creates and publishes the endpoint of MACHINE. ERROR_SUCCESS and *LISTENER,
  // or the pipe's error (platform/pipes/pipes.h PipeEndpoint::Create).
  static DWORD Create(const std::string& machine, std::unique_ptr<PopupListener>* listener);

  // Serves until Stop is called (from any thread); each popup goes to HANDLER.
  void Serve(const PopupHandler& handler);
  void Stop();

 private:
  PopupListener() = default;
  std::unique_ptr<host::PipeEndpoint> endpoint_;
  std::unique_ptr<host::PipeStopSignal> stop_;
};

}  // namespace zarvel::messenger
