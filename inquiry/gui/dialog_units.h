// Dialog units: a layout measured in the dialog font's average character width
// (a quarter of it per unit across) and height (an eighth per unit down).
#pragma once

#include <QFont>
#include <QRect>

namespace zarvel::inquiry::gui {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  // The pixel rectangle of a control at X,Y of size W by H dialog units.
  QRect Rect(int x, int y, int w, int h) const;
  int X(int units) const;
  int Y(int units) const;

 private:
  int base_x_;
  int base_y_;
};

}  // namespace zarvel::inquiry::gui
