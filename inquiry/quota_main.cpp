// quota: the end user's window on the quota system.
//
//   quota          the dialog (where the program was built with Qt)
//   quota --list   the dialog's rows, each drive looked up once, on standard
//                  output: DRIVE TAB SERVER TAB QUOTA TAB USED TAB LEFT (the
//                  three figures empty when the server holds no quota for the
//                  user); exit code 0
#include <cstdio>
#include <cstring>
#include <string>

#include "inquiry/quota_inquiry.h"
#include "platform/store/store_failure.h"

#ifdef ZARVEL_HAVE_QT
#include <QApplication>
#include <QMessageBox>

#include "inquiry/gui/inquiry_dialog.h"
#include "platform/desktop/message_box.h"
#endif

namespace {

using zarvel::inquiry::DriveEntry;
using zarvel::inquiry::FormatBytes;
using zarvel::inquiry::QuotaFigures;
using zarvel::inquiry::QuotaInquiry;

// The program's file name without its directory and extension.
std::string ProgramName(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "quota";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "quota" : name;
}

int ListRows(const std::string& caption) {
  if (zarvel::host::SayIfStoreUnusable(caption.c_str())) return 1;
  QuotaInquiry inquiry(caption, nullptr);
  inquiry.ScanDrives();
  for (const DriveEntry* entry : inquiry.RemoteDrives()) {
    std::string line = entry->root + "\t" + entry->server;
    QuotaFigures figures;
    if (inquiry.LookUpDrive(entry->root, entry->server, &figures)) {
      for (int64_t bytes : {figures.quotaBytes, figures.usedBytes, figures.leftBytes})
        line.append("\t").append(FormatBytes(bytes));
    } else {
      line += "\t\t\t";
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: quota [--list]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string caption = ProgramName(argc > 0 ? argv[0] : nullptr);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return ListRows(caption);
  if (argc != 1) return Usage();
#ifdef ZARVEL_HAVE_QT
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
  zarvel::host::SetMessageBoxPresenter([](const char* text, const char* title) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(title), QString::fromLatin1(text),
                    QMessageBox::Ok);
    box.exec();
  });
  zarvel::inquiry::gui::InquiryDialog dialog(QString::fromLatin1(caption.c_str()));
  dialog.exec();
  return 0;
#else
  std::fprintf(stderr, "quota: built without its dialog (Qt 6 Widgets); use quota --list\n");
  return 2;
#endif
}
