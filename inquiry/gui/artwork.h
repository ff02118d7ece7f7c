// The quota program's own pictures, drawn in code: the application icon (a disk
// with a fill gauge) and the network-drive picture of the list rows.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace zarvel::inquiry::gui {

// The size of one image of the list: 17 by 15 pixels.
constexpr int kDriveImageWidth = 17;
constexpr int kDriveImageHeight = 15;

// The application icon at 16 and 32 pixels.
QIcon ApplicationIcon();
// A network drive: a drive box with its light, on a cable; transparent around it.
QPixmap NetworkDrivePixmap();

}  // namespace zarvel::inquiry::gui
