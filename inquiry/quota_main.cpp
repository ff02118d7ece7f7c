// quota: the end user's window on the quota system.
//
//   quota          the dialog (where the program was built with Qt)
//   quota --list   the dialog's rows, each drive looked up once, on standard
//                  output: DRIVE TAB SERVER TAB QUOTA TAB USED TAB LEFT (the
//                  three figures empty when the server holds no quota for the
//                  user); exit code 0, or 1 when the store cannot be used
//   quota --help | -h | --version   the usage text or the version, exit code 0
//
// Without a display the dialog cannot open: the program says so in one line on
// standard error, pointing to --list, and exits with code 1. A store that
// cannot be used is said on standard error and in a box, exit code 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inquiry/quota_inquiry.h"
#include "platform/desktop/message_box.h"
#include "platform/files/file_attributes.h"
#include "platform/store/machines.h"
#include "platform/store/store_failure.h"
#include "zarvel_banner.h"
#include "zarvel_version.h"

#ifdef ZARVEL_HAVE_QT
#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>

#include "inquiry/gui/inquiry_dialog.h"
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

// The line that says why the store cannot be used ("PROGRAM: cannot use the
// store PATH: REASON"), or "" when it can. quota only reads: a store that does
// not exist is not made for it (an empty new store would show a user without
// network drives).
std::string StoreProblem(const std::string& caption) {
  const std::string path = zarvel::host::StorePath();
  if (!zarvel::host::StoreIsThere(path))
    return caption + ": cannot use the store " + path + ": it does not exist";
  zarvel::host::StoreFailureReport report;
  if (!zarvel::host::StoreUnusable(&report)) return "";
  return zarvel::host::StoreFailureLine(caption.c_str(), report);
}

// Writes LINE and a line end to standard error, after standard output.
void SayOnStderr(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// The rows go out only when every read of the store worked: a store found
// damaged on the way is said instead (its failed reads would look like a user
// without drives or quotas), with exit code 1. The lookups' messages are held
// until then, so that the store's line comes first.
int ListRows(const std::string& caption) {
  if (std::string problem = StoreProblem(caption); !problem.empty()) {
    SayOnStderr(problem);
    return 1;
  }
  std::string messages;
  zarvel::host::SetMessageBoxPresenter([&messages](const char* text, const char* title) {
    messages.append(title).append(": ").append(text).append("\n");
  });
  QuotaInquiry inquiry(caption, nullptr);
  inquiry.ScanDrives();
  std::string rows;
  for (const DriveEntry* entry : inquiry.RemoteDrives()) {
    rows += entry->root + "\t" + entry->server;
    QuotaFigures figures;
    if (inquiry.LookUpDrive(entry->root, entry->server, &figures)) {
      for (int64_t bytes : {figures.quotaBytes, figures.usedBytes, figures.leftBytes})
        rows.append("\t").append(FormatBytes(bytes));
    } else {
      rows += "\t\t\t";
    }
    rows += "\n";
  }
  zarvel::host::SetMessageBoxPresenter(nullptr);
  const bool failed = zarvel::host::SayIfStoreFailed(caption.c_str());
  std::fputs(messages.c_str(), stderr);
  if (failed) return 1;
  std::fputs(rows.c_str(), stdout);
  return 0;
}

#ifdef ZARVEL_HAVE_QT
// While the application object is made, the toolkit's messages are held back:
// when it finds no display it reports that as a fatal message and would abort,
// so the program ends there with its own one line instead. When the object is
// made, the held messages go out as they would have.
struct HeldMessage {
  QtMsgType type;
  // The context's texts are the toolkit's literals and outlive the call.
  const char* file;
  int line;
  const char* function;
  const char* category;
  QString text;
};
struct HeldMessages {
  std::string program;
  QtMessageHandler previous = nullptr;
  std::vector<HeldMessage> held;
};
HeldMessages held_messages;

void HoldToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    held_messages.held.push_back(
        {type, context.file, context.line, context.function, context.category, text});
    return;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: no display is available for the dialog; %s --list works without one\n",
               held_messages.program.c_str(), held_messages.program.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void ReleaseToolkitMessages() {
  qInstallMessageHandler(held_messages.previous);
  for (const HeldMessage& m : held_messages.held) {
    QMessageLogContext context(m.file, m.line, m.function, m.category);
    if (held_messages.previous != nullptr)
      held_messages.previous(m.type, context, m.text);
    else
      qt_message_output(m.type, context, m.text);
  }
  held_messages.held.clear();
}
#endif

constexpr char kUsage[] = "usage: quota [--list]\n";
constexpr char kHelp[] =
    "Shows the current user's network drives and, for a clicked drive, the quota\n"
    "on its server, the bytes used and the bytes left (a dialog; ZARVEL_STORE names\n"
    "the store).\n"
    "  --list       the dialog's rows on standard output instead, one a line:\n"
    "               DRIVE TAB SERVER TAB QUOTA TAB USED TAB LEFT\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "See quota(1).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string caption = ProgramName(argc > 0 ? argv[0] : nullptr);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return ListRows(caption);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quota (Zarvel) %s\n%s\n", ZARVEL_VERSION, ZARVEL_COPYRIGHT);
    return 0;
  }
  if (argc != 1) return Usage();
#ifdef ZARVEL_HAVE_QT
  held_messages.program = caption;
  held_messages.previous = qInstallMessageHandler(HoldToolkitMessage);
  QApplication app(argc, argv);
  ReleaseToolkitMessages();
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
  zarvel::host::SetMessageBoxPresenter([](const char* text, const char* title) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(title), QString::fromLatin1(text),
                    QMessageBox::Ok);
    box.exec();
  });
  // A store that cannot be used would show as a user without network drives:
  // the reason goes to standard error and into a box, and the dialog stays shut.
  if (std::string problem = StoreProblem(caption); !problem.empty()) {
    SayOnStderr(problem);
    MessageBoxA(nullptr, problem.substr(caption.size() + 2).c_str(), caption.c_str(), MB_OK);
    return 1;
  }
  zarvel::inquiry::gui::InquiryDialog dialog(QString::fromLatin1(caption.c_str()));
  dialog.exec();
  // Damage found while the dialog looked the drives up ends with a failure too.
  return zarvel::host::SayIfStoreFailed(caption.c_str()) ? 1 : 0;
#else
  std::fprintf(stderr, "quota: built without its dialog (Qt 6 Widgets); use quota --list\n");
  return 2;
#endif
}
