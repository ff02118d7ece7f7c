/*
 * Hands each message box to the installed presenter or, without one, prints it to standard error.
 */
#include "platform/desktop/message_box.h"

#include <cstdio>
#include <utility>

namespace zarvel::host {
namespace {

MessageBoxPresenter& Presenter() {
  // Never deleted, so a box shown during static destruction still finds its presenter.
  static MessageBoxPresenter* presenter = new MessageBoxPresenter;
  return *presenter;
}

}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) { Presenter() = std::move(presenter); }

}  // namespace zarvel::host

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  const char* t = text != nullptr ? text : "";
  const char* c = caption != nullptr ? caption : "Error";
  if (zarvel::host::Presenter()) {
    zarvel::host::Presenter()(t, c);
  } else {
    std::fprintf(stderr, "%s: %s\n", c, t);
  }
  return IDOK;
}
