// The dialog under the offscreen platform, against a store with two servers.
#include "inquiry/gui/inquiry_dialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "inquiry/gui/about_dialog.h"
#include "inquiry/gui/artwork.h"
#include "inquiry/testing/inquiry_store.h"

namespace zarvel::inquiry::gui {

using testing::InquiryStore;

// Qt Test runs the private slots as test functions, with init before and cleanup after each one.
// Store, dialog and spy are held by pointer so that every test starts with fresh ones; the dialog
// is made by the test itself, after the drives are mapped.
class InquiryDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void rowsAppearAfterTheFirstTickInLetterOrder();
  void aClickFillsTheFiguresOfTheSelectedRow();
  void aClickWithNothingSelectedChangesNothing();
  void withSeveralRowsSelectedTheLastIsLookedUp();
  void noNetworkDrivesLeaveTheListEmpty();
  void aServerWithoutDefinitionKeepsItsRowEmpty();
  void aboutIsTheLastEntryOfTheContextMenu();
  void exitEscapeAndCloseEndTheDialog();
  void screenshotOfTheFilledDialog();

 private:
  // A dialog shown and past its first tick, its status texts recorded.
  void Open();
  QTreeWidgetItem* Row(int index) { return dialog_->list()->topLevelItem(index); }
  QStringList RowTexts(int index) {
    QStringList texts;
    for (int c = 0; c < 5; ++c) texts << Row(index)->text(c);
    return texts;
  }
  // The click goes to the viewport, the widget that holds the rows, in whose coordinates
  // visualItemRect answers. Press and release are delivered before mouseClick returns and the
  // lookup runs within the release, so the caller can check the cells at once.
  void Click(QTreeWidgetItem* row) {
    QRect rect = dialog_->list()->visualItemRect(row);
    QTest::mouseClick(dialog_->list()->viewport(), Qt::LeftButton, {}, rect.center());
  }

  std::unique_ptr<InquiryStore> store_;
  std::unique_ptr<InquiryDialog> dialog_;
  std::unique_ptr<QSignalSpy> status_;
};

// Sets up one local disk and three mapped drives on two servers. Only STORE2 gets a quota
// definition, so H: is the one drive whose click yields figures, while F: and M: on STORE1 stay
// without.
void InquiryDialogTest::init() {
  store_ = std::make_unique<InquiryStore>();
  QCOMPARE(store_->Machine("STORE1"), 0u);
  QCOMPARE(store_->Machine("STORE2"), 0u);
  QCOMPARE(store_->Disk("STORE2", 'D', "store2-d"), 0u);
  QCOMPARE(store_->Share("STORE2", "users", "store2-d/users"), 0u);
  QCOMPARE(store_->Share("STORE1", "apps", "store1-apps"), 0u);
  // The two files add up to 123456 + 2345678 = 2469134 bytes, the used figure expected for H:.
  store_->File("store2-d/users/tester/mail.box", 123456);
  store_->File("store2-d/users/tester/docs/report.doc", 2345678);
  QCOMPARE(store_->Definition("STORE2", "//STORE2/D$/users/tester",
                              InquiryStore::DefinitionData("STORE2", "10485760", "alice,TESTER")),
           0u);
  QCOMPARE(store_->Disk(testing::kComputer, 'C', "local-c"), 0u);
  // Mapped out of letter order. The rows are expected as F:, H: and M:, so the tests below address
  // them as rows 0, 1 and 2.
  QCOMPARE(store_->MapDrive('M', "\\\\STORE1\\apps"), 0u);
  QCOMPARE(store_->MapDrive('H', "\\\\STORE2\\users"), 0u);
  QCOMPARE(store_->MapDrive('F', "\\\\STORE1\\apps"), 0u);
}

// Released against the order of creation: the spy watches the dialog, and the dialog works on
// drives of the store.
void InquiryDialogTest::cleanup() {
  status_.reset();
  dialog_.reset();
  store_.reset();
}

void InquiryDialogTest::Open() {
  dialog_ = std::make_unique<InquiryDialog>(QStringLiteral("quota"));
  // Attached before the event loop first runs, so the spy also records the texts of the start
  // tick.
  status_ = std::make_unique<QSignalSpy>(dialog_.get(), &InquiryDialog::statusChanged);
  dialog_->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
  // Waits for the end of the first tick, which sets "Ready" last; after that the rows are complete
  // and can be clicked.
  QTRY_COMPARE(dialog_->statusText(), QStringLiteral("Ready"));
}

// Creates the dialog itself instead of calling Open, because the state before the first tick has
// to be checked too.
void InquiryDialogTest::rowsAppearAfterTheFirstTickInLetterOrder() {
  dialog_ = std::make_unique<InquiryDialog>(QStringLiteral("quota"));
  // The start timer cannot fire before events are processed, so the list and the status line are
  // still empty here.
  QCOMPARE(dialog_->list()->topLevelItemCount(), 0);
  QCOMPARE(dialog_->statusText(), QString());
  QCOMPARE(dialog_->windowTitle(), QStringLiteral("Zarvel(TM) Disk Quota Inquiry Tool"));
  status_ = std::make_unique<QSignalSpy>(dialog_.get(), &InquiryDialog::statusChanged);
  dialog_->show();
  // The tick adds its rows and sets "Ready" within one timer event, so once three rows are seen,
  // all the status texts below have been recorded.
  QTRY_COMPARE(dialog_->list()->topLevelItemCount(), 3);
  QCOMPARE(RowTexts(0), (QStringList{"F:", "STORE1", "", "", ""}));
  QCOMPARE(RowTexts(1), (QStringList{"H:", "STORE2", "", "", ""}));
  QCOMPARE(RowTexts(2), (QStringList{"M:", "STORE1", "", "", ""}));
  for (int i = 0; i < 3; ++i) QVERIFY(!Row(i)->icon(0).isNull());
  QStringList texts;
  for (const QList<QVariant>& args : *status_) texts << args.at(0).toString();
  // One checking text for each of the three rows, then the closing one.
  QCOMPARE(texts, (QStringList{"Checking quotas, please wait...", "Checking quotas, please wait...",
                               "Checking quotas, please wait...", "Ready"}));
  // The columns as laid out.
  const QTreeWidgetItem* header = dialog_->list()->headerItem();
  QCOMPARE(header->text(2), QStringLiteral("Quota (bytes)"));
  const int widths[] = {70, 110, 80, 80, 80};
  for (int c = 0; c < 5; ++c) QCOMPARE(dialog_->list()->columnWidth(c), widths[c]);
  // Tested as a bit, since the cell's alignment also contains the vertical centring.
  QVERIFY(Row(0)->textAlignment(3) & Qt::AlignRight);
  QVERIFY(Row(0)->textAlignment(1) & Qt::AlignLeft);
}

void InquiryDialogTest::aClickFillsTheFiguresOfTheSelectedRow() {
  Open();
  // What the core computes for H: on its own.
  QuotaInquiry core("quota", nullptr);
  // This second inquiry has a drive table of its own, which must be filled before LookUpDrive can
  // find H: in it.
  core.ScanDrives();
  QuotaFigures expected;
  QVERIFY(core.LookUpDrive("H:", "STORE2", &expected));
  QCOMPARE(expected.usedBytes, 123456 + 2345678);

  // Drops the texts of the start tick, so that only those caused by the click are compared.
  status_->clear();
  Click(Row(1));
  QCOMPARE(RowTexts(1), (QStringList{"H:", "STORE2", QString::number(expected.quotaBytes),
                                     QString::number(expected.usedBytes),
                                     QString::number(expected.leftBytes)}));
  // The quota of 10485760 less the 2469134 bytes used leaves 8016626.
  QCOMPARE(RowTexts(1).at(4), QStringLiteral("8016626"));
  QStringList texts;
  for (const QList<QVariant>& args : *status_) texts << args.at(0).toString();
  QCOMPARE(texts, (QStringList{"Searching for directory, please wait...",
                               "Checking current size...", "Ready"}));
  // A null pointer means that the wait cursor set for the lookup has been taken back.
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  // Other rows are untouched.
  QCOMPARE(RowTexts(0), (QStringList{"F:", "STORE1", "", "", ""}));
}

void InquiryDialogTest::aClickWithNothingSelectedChangesNothing() {
  Open();
  // Fills the row of H: first, so that a lookup or a reset caused by the next click could be
  // noticed.
  Click(Row(1));
  const QStringList filled = RowTexts(1);
  dialog_->list()->clearSelection();
  status_->clear();
  // Below the last row: empty space of the list.
  QRect last = dialog_->list()->visualItemRect(Row(2));
  QTest::mouseClick(dialog_->list()->viewport(), Qt::LeftButton, {},
                    QPoint(last.center().x(), last.bottom() + 30));
  // Not even "Ready" is sent again, because the lookup returns before its first status text when
  // no row is selected.
  QCOMPARE(status_->count(), 0);
  QCOMPARE(RowTexts(1), filled);
  QCOMPARE(dialog_->statusText(), QStringLiteral("Ready"));
}

void InquiryDialogTest::withSeveralRowsSelectedTheLastIsLookedUp() {
  Open();
  Click(Row(1));
  // From here M: alone is selected, and the Control click then adds F: to it instead of replacing
  // it.
  dialog_->list()->clearSelection();
  QTest::mouseClick(dialog_->list()->viewport(), Qt::LeftButton, {},
                    dialog_->list()->visualItemRect(Row(2)).center());
  // M: has no definition, so its row stays empty; now F: joins the selection.
  QTest::mouseClick(dialog_->list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    dialog_->list()->visualItemRect(Row(0)).center());
  QVERIFY(Row(0)->isSelected());
  QVERIFY(Row(2)->isSelected());
  // The click on F: looks up M:, the lower of the two selected rows. Both are on STORE1, which has
  // no definition, so neither row gets figures.
  QCOMPARE(RowTexts(0), (QStringList{"F:", "STORE1", "", "", ""}));
  QCOMPARE(RowTexts(2), (QStringList{"M:", "STORE1", "", "", ""}));
  // H: and F: selected, F: clicked last: H: (the higher row) is looked up.
  store_->File("store2-d/users/tester/more.bin", 1000);
  dialog_->list()->clearSelection();
  QTest::mouseClick(dialog_->list()->viewport(), Qt::LeftButton, {},
                    dialog_->list()->visualItemRect(Row(1)).center());
  QTest::mouseClick(dialog_->list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    dialog_->list()->visualItemRect(Row(0)).center());
  // The used figure includes the 1000 bytes added after H: was first clicked, 2470134 in all, so a
  // click measures the directory again rather than showing the earlier result.
  QCOMPARE(Row(1)->text(3), QString::number(123456 + 2345678 + 1000));
  QCOMPARE(RowTexts(0), (QStringList{"F:", "STORE1", "", "", ""}));
}

void InquiryDialogTest::noNetworkDrivesLeaveTheListEmpty() {
  // Replaces the store prepared by init with one that has no mapped drives, before the dialog
  // makes its scan.
  store_ = std::make_unique<InquiryStore>();
  Open();
  QCOMPARE(dialog_->list()->topLevelItemCount(), 0);
  // Just "Ready": the checking text is sent once per row, and there are no rows.
  QCOMPARE(status_->count(), 1);
}

void InquiryDialogTest::aServerWithoutDefinitionKeepsItsRowEmpty() {
  Open();
  status_->clear();
  Click(Row(2));
  QCOMPARE(RowTexts(2), (QStringList{"M:", "STORE1", "", "", ""}));
  // Only the closing "Ready" is sent. The lookup stops at the missing definition, before the
  // measuring that is given the progress callback.
  QCOMPARE(status_->count(), 1);
  QCOMPARE(dialog_->statusText(), QStringLiteral("Ready"));
}

void InquiryDialogTest::aboutIsTheLastEntryOfTheContextMenu() {
  Open();
  const QList<QAction*> actions = dialog_->contextMenu()->actions();
  QVERIFY(actions.size() >= 2);
  QCOMPARE(actions.last()->text(), QStringLiteral("&About Quota..."));
  // The separator sits directly before the last entry, hence the index of size - 2.
  QVERIFY(actions.at(actions.size() - 2)->isSeparator());
  // Built directly, because showAbout would block in exec until somebody closed the box.
  AboutDialog about(dialog_.get());
  QCOMPARE(about.windowTitle(), QStringLiteral("About Quota"));
  QStringList texts;
  for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
  QVERIFY(texts.contains(QStringLiteral("Zarvel(tm)  Inquiry Tool\nVersion 4.1.6")));
}

void InquiryDialogTest::exitEscapeAndCloseEndTheDialog() {
  Open();
  QPushButton* exit = nullptr;
  for (QPushButton* b : dialog_->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Exit")) exit = b;
  QVERIFY(exit != nullptr);
  QVERIFY(exit->isDefault());
  // The button's slot runs within this call, so result and visibility can be checked without
  // waiting.
  exit->click();
  QCOMPARE(dialog_->result(), static_cast<int>(QDialog::Accepted));
  QVERIFY(!dialog_->isVisible());

  // The same dialog is shown again for each way of ending it; accepting or rejecting only hides
  // it.
  dialog_->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  QCOMPARE(dialog_->result(), static_cast<int>(QDialog::Rejected));
  QVERIFY(!dialog_->isVisible());

  // Escape has left the result at Rejected. Setting it to Accepted first makes sure that the
  // Rejected found below comes from close.
  dialog_->setResult(QDialog::Accepted);
  dialog_->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
  dialog_->close();
  QCOMPARE(dialog_->result(), static_cast<int>(QDialog::Rejected));
}

void InquiryDialogTest::screenshotOfTheFilledDialog() {
  Open();
  Click(Row(1));
  const char* build = std::getenv("ZARVEL_BUILD_DIR");
  // The pictures go to the directory named by ZARVEL_BUILD_DIR, or to the current directory when
  // that is not set.
  const QString path = QString::fromLocal8Bit(build != nullptr ? build : ".") +
                       QStringLiteral("/quota-dialog.png");
  QVERIFY(dialog_->grab().save(path));
  // The program's own pictures, enlarged for review.
  QPixmap icon = ApplicationIcon().pixmap(32, 32);
  QCOMPARE(icon.size(), QSize(32, 32));
  // QString::replace changes the string it is called on, so a copy is used and path stays usable
  // for the next picture; quota-dialog.png becomes quota-icon.png.
  QVERIFY(icon.scaled(128, 128).save(QString(path).replace("dialog", "icon")));
  QPixmap drive = NetworkDrivePixmap();
  QCOMPARE(drive.size(), QSize(kDriveImageWidth, kDriveImageHeight));
  // Four times the size of 17 by 15.
  QVERIFY(drive.scaled(68, 60).save(QString(path).replace("dialog", "drive")));
}

}  // namespace zarvel::inquiry::gui

int main(int argc, char** argv) {
  // Has to happen before the QApplication is constructed, since that is when Qt picks its platform
  // plugin. A value already in the environment is kept, so the tests can also be run on a real
  // display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  zarvel::inquiry::gui::InquiryDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "inquiry_dialog_test.moc"
