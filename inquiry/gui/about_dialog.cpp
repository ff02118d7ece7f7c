/*
 * Builds a fixed-size about box: three plain-text labels and a default OK button that accepts the
 * dialog, all owned by it as their parent.
 */
#include "inquiry/gui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "inquiry/gui/dialog_units.h"

namespace zarvel::inquiry::gui {
namespace {

QLabel* Text(QWidget* parent, const char* text, Qt::Alignment alignment, const QRect& rect) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setGeometry(rect);
  return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(kAboutCaption));
  // Set before the units are taken, since the sizes below are measured in this font; without a
  // parent the dialog keeps its own.
  setFont(parent != nullptr ? parent->font() : font());
  DialogUnits du(font());
  setFixedSize(du.X(129), du.Y(89));
  Text(this, kAboutTitle, Qt::AlignHCenter, du.Rect(5, 9, 119, 20));
  Text(this, kRightsNotice, Qt::AlignHCenter, du.Rect(5, 29, 119, 18));
  Text(this, kWebAddress, Qt::AlignLeft, du.Rect(27, 45, 75, 8));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(du.Rect(48, 68, 32, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace zarvel::inquiry::gui
