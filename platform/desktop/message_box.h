// MessageBoxA in the least form the suite needs: a text, a caption and an OK
// button. A program with a window system installs a presenter that shows the
// box; without one the box is written to standard error as "CAPTION: TEXT".
#pragma once

#include <functional>

#include "platform/kernel/win32_types.h"

struct HWND__;
typedef HWND__* HWND;

enum : UINT { MB_OK = 0x0 };
enum : int { IDOK = 1 };

// Shows TEXT under CAPTION and waits until it is dismissed. TYPE must be MB_OK
// (other types are shown the same way). Returns IDOK.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace zarvel::host {

using MessageBoxPresenter = std::function<void(const char* text, const char* caption)>;

// Replaces the presenter for the whole process (an empty function restores the
// standard-error form). Not thread-safe with concurrent MessageBoxA calls.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace zarvel::host
