// The about box: the tool's name and version, the maker's rights notice and web
// address, and an "OK" button.
#pragma once

#include <QDialog>

#include "zarvel_banner.h"

namespace zarvel::inquiry::gui {

constexpr const char* kAboutCaption = "About Quota";
constexpr const char* kAboutTitle = "Zarvel(tm)  Inquiry Tool\nVersion 4.1.6";
constexpr const char* kRightsNotice = ZARVEL_COPYRIGHT_HOLDER "\n" ZARVEL_RIGHTS_RESERVED;
constexpr const char* kWebAddress = "tarnwick.example";

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent);
};

}  // namespace zarvel::inquiry::gui
