#include "inquiry/gui/dialog_units.h"

#include <QFontMetrics>

namespace zarvel::inquiry::gui {

DialogUnits::DialogUnits(const QFont& font) {
  QFontMetrics metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The average over the 52 letters, rounded up, as dialog layouts measure it.
  base_x_ = (metrics.horizontalAdvance(letters) + 51) / 52;
  base_y_ = metrics.height();
}

int DialogUnits::X(int units) const { return (units * base_x_ + 2) / 4; }
int DialogUnits::Y(int units) const { return (units * base_y_ + 4) / 8; }

QRect DialogUnits::Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

}  // namespace zarvel::inquiry::gui
