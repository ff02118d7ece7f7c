// The quota program's main dialog: the list of the user's network drives and,
// for a clicked drive, the quota on its server, the bytes used and the bytes
// left, with a status line and an "Exit" button.
//
// Life: constructed with an empty list and status line and a one-shot start
// timer of 500 ms; the tick fills the list once (rows are never removed); every
// click on the list looks up the selected row again. "Exit", Enter, Escape and
// the close box end the dialog. "About Quota..." is the last entry of the
// dialog's context menu, below a separator. Everything runs on the GUI thread.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <QTreeWidget>

#include "inquiry/quota_inquiry.h"

class QLabel;
class QMenu;
class QPushButton;

namespace zarvel::inquiry::gui {

constexpr const char* kDialogCaption = "Zarvel(TM) Disk Quota Inquiry Tool";
constexpr const char* kCheckingQuotasText = "Checking quotas, please wait...";
constexpr const char* kReadyText = "Ready";
constexpr const char* kAboutItemText = "&About Quota...";
constexpr int kStartDelayMs = 500;

enum DriveColumn { kDriveColumn, kServerColumn, kQuotaColumn, kUsedColumn, kLeftColumn };

// The list control: reports every left click (on a row or on empty space) once
// the list has handled it, as the dialog's lookup expects.
class DriveList : public QTreeWidget {
  Q_OBJECT
 public:
  using QTreeWidget::QTreeWidget;
 signals:
  void listClicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class InquiryDialog : public QDialog {
  Q_OBJECT
 public:
  // CAPTION titles the "Error WNet" message boxes.
  explicit InquiryDialog(const QString& caption, QWidget* parent = nullptr);

  DriveList* list() const { return list_; }
  QString statusText() const { return statusText_; }
  // The context menu as it is offered (for tests and for the menu key).
  QMenu* contextMenu() const { return menu_; }

 signals:
  // Each text pushed to the status line, in order.
  void statusChanged(const QString& text);

 public slots:
  void showAbout();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void firstTick();
  void lookUpSelectedRow();
  void setStatus(const QString& text);

  QuotaInquiry inquiry_;
  QTimer startTimer_;
  DriveList* list_;
  QLabel* status_;
  QPushButton* exit_;
  QMenu* menu_;
  QString statusText_;
};

}  // namespace zarvel::inquiry::gui
