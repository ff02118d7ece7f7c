// The about box: the tool's name and version, the maker's rights notice and web
// address, and an "OK" button.
#pragma once

#include <QDialog>

namespace zarvel::inquiry::gui {

constexpr const char* kAboutCaption = "About Quota";
constexpr const char* kAboutTitle = "Zarvel(tm)  Inquiry Tool\nVersion 4.1.6";
constexpr const char* kRightsNotice = "Copyright (c) Tarnwick.\nAll rights reserved.";
constexpr const char* kWebAddress = "tarnwick.example";

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent);
};

}  // namespace zarvel::inquiry::gui
