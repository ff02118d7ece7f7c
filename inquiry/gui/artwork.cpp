#include "inquiry/gui/artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace zarvel::inquiry::gui {
namespace {

// The icon on a square of SIZE pixels: a drum of disk platters, three quarters
// of it filled in the quota colour.
QPixmap IconPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  const QRectF body(s * 0.08, s * 0.12, s * 0.84, s * 0.76);
  p.setPen(QPen(QColor(20, 40, 90), s / 16.0));
  p.setBrush(QColor(200, 210, 230));
  p.drawRoundedRect(body, s * 0.12, s * 0.12);
  // The fill gauge: three quarters used, the rest free.
  const QRectF gauge(s * 0.2, s * 0.24, s * 0.6, s * 0.52);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(gauge);
  p.setBrush(QColor(200, 40, 40));
  p.drawPie(gauge, 90 * 16, 270 * 16);
  p.setPen(QPen(QColor(20, 40, 90), s / 24.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(gauge);
  return pixmap;
}

}  // namespace

QIcon ApplicationIcon() {
  QIcon icon;
  icon.addPixmap(IconPixmap(16));
  icon.addPixmap(IconPixmap(32));
  return icon;
}

QPixmap NetworkDrivePixmap() {
  QPixmap pixmap(kDriveImageWidth, kDriveImageHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // The drive box.
  p.setPen(QColor(64, 64, 64));
  p.setBrush(QColor(192, 192, 192));
  p.drawRect(1, 1, 14, 7);
  p.setPen(QColor(128, 128, 128));
  p.drawLine(3, 6, 9, 6);  // the slot
  p.fillRect(12, 5, 2, 2, QColor(0, 200, 0));  // the light
  // The cable down to the network line.
  p.setPen(QColor(0, 0, 0));
  p.drawLine(8, 9, 8, 12);
  p.drawLine(0, 12, 16, 12);
  p.fillRect(6, 11, 5, 3, QColor(0, 0, 160));
  return pixmap;
}

}  // namespace zarvel::inquiry::gui
