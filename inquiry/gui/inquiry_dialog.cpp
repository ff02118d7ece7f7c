/*
 * Drives the quota window from two events. The start timer's tick scans the drives and adds a row
 * per network drive with its letter and server; a left click on the list then reads those two
 * cells back and passes them to QuotaInquiry, whose figures go into the remaining cells. The scan
 * has to come first, since a lookup searches the table it filled. Both paths block the GUI thread
 * and report through setStatus, which also receives the progress texts of the lookup.
 */
#include "inquiry/gui/inquiry_dialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <vector>

#include "inquiry/gui/about_dialog.h"
#include "inquiry/gui/artwork.h"
#include "inquiry/gui/dialog_units.h"
#include "platform/text/text.h"

namespace zarvel::inquiry::gui {
namespace {

struct ColumnSpec {
  const char* heading;
  Qt::Alignment alignment;
  int width;
};

// In the order of DriveColumn, whose values index these entries as well as the cells of a row.
constexpr ColumnSpec kColumns[] = {
    {"Drive", Qt::AlignLeft, 70},
    {"Server", Qt::AlignLeft, 110},
    {"Quota (bytes)", Qt::AlignRight, 80},
    {"Used (bytes)", Qt::AlignRight, 80},
    {"Left (bytes)", Qt::AlignRight, 80},
};

// A row whose text columns are aligned as their headings.
QTreeWidgetItem* NewRow() {
  auto* row = new QTreeWidgetItem;
  for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c)
    row->setTextAlignment(c, kColumns[c].alignment | Qt::AlignVCenter);
  return row;
}

// The suite's text is single-byte ANSI; Latin-1 carries it through Qt unchanged.
// The host's text (UTF-8, Windows-1252 where a byte is not UTF-8) and Qt's UTF-16.
QString Ansi(const std::string& text) {
  const std::vector<WCHAR> units = zarvel::host::ToUtf16(text);
  return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}
std::string Ansi(const QString& text) {
  return zarvel::host::FromUtf16(reinterpret_cast<const WCHAR*>(text.utf16()),
                                 static_cast<size_t>(text.size()));
}

QString Figure(int64_t bytes) { return Ansi(FormatBytes(bytes)); }

}  // namespace

void DriveList::mouseReleaseEvent(QMouseEvent* event) {
  // The list handles the release first, so that the slot, which runs within the emit, finds the
  // selection settled.
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) emit listClicked();
}

// The callback given to inquiry_ writes to status_, which is created further down, so no inquiry
// may start before that label exists.
InquiryDialog::InquiryDialog(const QString& caption, QWidget* parent)
    : QDialog(parent),
      inquiry_(Ansi(caption), [this](const char* text) { setStatus(Ansi(std::string(text))); }) {
  setWindowTitle(QString::fromLatin1(kDialogCaption));
  setWindowIcon(ApplicationIcon());
  QFont dialog_font(QStringLiteral("MS Sans Serif"), 8);
  dialog_font.setStyleHint(QFont::SansSerif);
  setFont(dialog_font);
  // Taken after setFont, because the positions below scale with the font.
  DialogUnits du(font());
  setFixedSize(du.X(323), du.Y(124));

  list_ = new DriveList(this);
  list_->setGeometry(du.Rect(5, 7, 312, 95));
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setIconSize(QSize(kDriveImageWidth, kDriveImageHeight));
  list_->setColumnCount(static_cast<int>(std::size(kColumns)));
  auto* heading = new QTreeWidgetItem;
  for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
    heading->setText(c, QString::fromLatin1(kColumns[c].heading));
    heading->setTextAlignment(c, kColumns[c].alignment | Qt::AlignVCenter);
  }
  list_->setHeaderItem(heading);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionsClickable(false);
  for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c)
    list_->setColumnWidth(c, kColumns[c].width);
  // Sorting is on before rows arrive, so each is put in its place by drive text whatever index it
  // is inserted at.
  list_->setSortingEnabled(true);
  list_->sortByColumn(kDriveColumn, Qt::AscendingOrder);
  list_->header()->setSortIndicatorShown(false);  // the order is fixed, not chosen
  connect(list_, &DriveList::listClicked, this, &InquiryDialog::lookUpSelectedRow);

  status_ = new QLabel(this);
  status_->setGeometry(du.Rect(5, 106, 258, 13));
  status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  status_->setTextFormat(Qt::PlainText);

  exit_ = new QPushButton(QStringLiteral("Exit"), this);
  exit_->setGeometry(du.Rect(268, 105, 50, 14));
  exit_->setDefault(true);
  connect(exit_, &QPushButton::clicked, this, &QDialog::accept);

  menu_ = new QMenu(this);
  menu_->addAction(QStringLiteral("&Close"), this, &QDialog::reject);
  menu_->addSeparator();
  menu_->addAction(QString::fromLatin1(kAboutItemText), this, &InquiryDialog::showAbout);

  startTimer_.setSingleShot(true);
  startTimer_.setInterval(kStartDelayMs);
  connect(&startTimer_, &QTimer::timeout, this, &InquiryDialog::firstTick);
  // The timer fires only once the event loop runs, so the dialog can be shown before the scan
  // blocks the thread.
  startTimer_.start();
}

void InquiryDialog::showAbout() {
  AboutDialog about(this);
  about.exec();
}

void InquiryDialog::contextMenuEvent(QContextMenuEvent* event) { menu_->exec(event->globalPos()); }

void InquiryDialog::setStatus(const QString& text) {
  statusText_ = text;
  status_->setText(text);
  status_->repaint();  // shown at once: the work that follows blocks the thread
  emit statusChanged(text);
}

void InquiryDialog::firstTick() {
  startTimer_.stop();
  const QIcon drive_image(NetworkDrivePixmap());
  inquiry_.ScanDrives();
  // The pointers lead into the drive table of inquiry_ and hold their values while no new scan
  // rewrites it.
  for (const DriveEntry* entry : inquiry_.RemoteDrives()) {
    QTreeWidgetItem* row = NewRow();
    row->setText(kDriveColumn, Ansi(entry->root));
    row->setIcon(kDriveColumn, drive_image);
    row->setText(kServerColumn, Ansi(entry->server));
    // The list takes ownership of the row; its drive text must be set by now, as sorting places it
    // by that.
    list_->insertTopLevelItem(0, row);
    setStatus(QString::fromLatin1(kCheckingQuotasText));
  }
  setStatus(QString::fromLatin1(kReadyText));
}

void InquiryDialog::lookUpSelectedRow() {
  QTreeWidgetItem* selected = nullptr;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = list_->topLevelItem(i);
    // A later match replaces an earlier one, so with H: and M: selected, M:, the lower row, is
    // looked up.
    if (row->isSelected()) selected = row;
  }
  if (selected == nullptr) return;
  const std::string root = Ansi(selected->text(kDriveColumn));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QuotaFigures figures;
  // A failed lookup leaves the row's cells as they are, including figures of an earlier click.
  if (inquiry_.LookUpDrive(root, Ansi(selected->text(kServerColumn)), &figures)) {
    selected->setText(kQuotaColumn, Figure(figures.quotaBytes));
    selected->setText(kUsedColumn, Figure(figures.usedBytes));
    selected->setText(kLeftColumn, Figure(figures.leftBytes));
  }
  setStatus(QString::fromLatin1(kReadyText));
  // Override cursors stack, so the one set above needs exactly this one restore, also after a
  // failed lookup.
  QApplication::restoreOverrideCursor();
}

}  // namespace zarvel::inquiry::gui
