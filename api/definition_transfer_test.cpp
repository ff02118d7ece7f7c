// The eight transfer exports on real sessions in a temporary store, on the
// registry path, and the text under different regional settings.
#include "api/definition_transfer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "api/descriptor_field_texts.h"
#include "zarvel_names.h"
#include "api/quota_fields.h"
#include "api/transfer_format.h"
#include "api/transfer_operations.h"
#include "classlib/data_type.h"
#include "api/test_machines.h"
#include "platform/store/machines.h"
#include "platform/registry/registry.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/test_store.h"
#include "zvapi.h"

namespace zarvel::api {
namespace {

// Runs the transfers end to end in a temporary store: records are written through a session,
// exported, imported or copied, then read back through new sessions and compared.
// DefinitionTransferTest gives every test a fresh store with the product on three machines, and
// its helpers open and close a session of their own, so a transfer starts with none of theirs
// open. RegionalTransferTest adds its own descriptors and calls the operations below the exports
// directly, because the regional settings must change from case to case.
constexpr char kQuotaHeader[] =
    "QuotaName\tQuota\tIncludeSubs\tL1-Enabled\tL1-Threshold\tL1-Action\tL1-UserNotify\t"
    "L1-AdminNotify\tL2-Enabled\tL2-Threshold\tL2-Action\tL2-UserNotify\tL2-AdminNotify\t"
    "L3-Enabled\tL3-Threshold\tL3-Action\tL3-UserNotify\tL3-AdminNotify\tUserMachine\t"
    "UserMailAddress\tAdminMachine\tAdminMailAddress\tStatus\tEditor\tAccessMode\tPollInterval\t"
    "ObjectType\tUserExecName\tUserExecParams\tAdminExecName\tAdminExecParams\tEnabled\t\r\n";

// Zeroed first, so that bytes InitQuotaRecord may leave alone have a known value. Several tests
// rely on its Quota of 80000 to recognize a record whose quota was never supplied.
QuotaRecord DefaultRecord() {
  QuotaRecord r;
  std::memset(&r, 0, sizeof r);
  InitQuotaRecord(&r);
  return r;
}

// Field by field, so that padding does not count.
::testing::AssertionResult SameFields(const QuotaRecord& a, const QuotaRecord& b) {
  for (const QuotaField* row = QuotaFieldTable; row->name != nullptr; ++row) {
    // Texts are compared up to their NUL, so bytes left behind it do not matter. Other kinds must
    // match in all their bytes; a threshold such as 87.5 therefore has to survive its text form
    // exactly.
    bool text = row->kind == kKindString || row->kind == kKindVarString;
    const void* x = FieldAddress(&a, *row);
    const void* y = FieldAddress(&b, *row);
    bool same = text ? std::strcmp(static_cast<const char*>(x), static_cast<const char*>(y)) == 0
                     : std::memcmp(x, y, row->size) == 0;
    if (!same) return ::testing::AssertionFailure() << "field " << row->name << " differs";
  }
  return ::testing::AssertionSuccess();
}

// Fixture for the registry path: LOCALPC, STORE1 and STORE2 have the product, and a test adds or
// removes machines as it needs. The store is held by pointer so that SetUp creates it and TearDown
// ends it.
class DefinitionTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<host::TempStore>();
    dir_ = store_->dir();
    Install("LOCALPC");
    Install("STORE1");
    Install("STORE2");
  }
  void TearDown() override { store_.reset(); }

  void Machine(const char* name) { ASSERT_EQ(host::AddMachine(name, ""), ERROR_SUCCESS); }
  void Install(const char* machine) { ASSERT_EQ(testing::InstallProduct(machine), ERROR_SUCCESS); }

  void Uninstall(const char* machine) {
    HKEY root = nullptr;
    ASSERT_EQ(RegConnectRegistryA(machine, HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
    // RegDeleteKeyA refuses a key that still has subkeys, so the product key comes last. The
    // results are not checked, which lets a key that is absent pass.
    for (const char* path : {kQuotasKey, kTemplatesKey, "SOFTWARE\\Tarnwick\\Zarvel\\Client",
                             kServerKey, kProductKey}) {
      RegDeleteKeyA(root, path);
    }
    RegCloseKey(root);
  }

  void SetQuota(const char* server, const char* name, const QuotaRecord& record) {
    ZVSession* s = nullptr;
    ASSERT_EQ(ZVInit(server, &s), 0);
    ASSERT_EQ(ZVSetQuota(s, name, &record), 0);
    ZVExit(s);
  }
  void SetTemplate(const char* server, const char* name, const QuotaRecord& record) {
    ZVSession* s = nullptr;
    ASSERT_EQ(ZVInit(server, &s), 0);
    ASSERT_EQ(ZVSetTemplate(s, name, &record), 0);
    ZVExit(s);
  }
  QuotaRecord GetQuota(const char* server, const char* name) {
    QuotaRecord r = DefaultRecord();
    ZVSession* s = nullptr;
    // EXPECT instead of ASSERT, because ASSERT can only be used in a function returning void.
    EXPECT_EQ(ZVInit(server, &s), 0);
    EXPECT_EQ(ZVGetQuota(s, name, &r), 0);
    ZVExit(s);
    return r;
  }
  // The key names under the server's Quotas key (or Templates), in order.
  std::vector<std::string> Names(const char* server, bool templates = false) {
    std::vector<std::string> names;
    ZVSession* s = nullptr;
    EXPECT_EQ(ZVInit(server, &s), 0);
    const char* name = nullptr;
    int32_t rc = templates ? ZVFirstTemplate(s, &name) : ZVFirstQuota(s, &name);
    // Any nonzero code ends the walk. Each name is copied into the list before the next call, so
    // the result does not depend on how long the session keeps its pointer valid.
    while (rc == 0) {
      names.push_back(name);
      rc = templates ? ZVNextTemplate(s, &name) : ZVNextQuota(s, &name);
    }
    ZVExit(s);
    return names;
  }

  std::string Path(const char* name) { return (dir_ / name).string(); }
  // Binary mode here and in Read keeps CR LF as it stands, so that tests can compare exact bytes.
  void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<host::TempStore> store_;
  std::filesystem::path dir_;
};

TEST_F(DefinitionTransferTest, ExportIsExactlyTheText) {
  SetQuota("STORE1", "D:\\USERS\\HOMEUSER", DefaultRecord());
  std::string path = Path("quotas.txt");
  ASSERT_EQ(ZVExportQuotas("STORE1", path.c_str()), 0);
  // Built-in regional defaults: space grouping, "," decimal character.
  EXPECT_EQ(Read(path), std::string(kQuotaHeader) +
                            "D:/USERS/HOMEUSER\t80 000\t1\t0\t75\t0\t0\t0\t0\t90\t1\t0\t0\t0\t100\t2\t"
                            "0\t0\t\t\t\t\t0\t\t1\t0\t0\t\t\t\t\t1\t\r\n");
}

TEST_F(DefinitionTransferTest, ExportToAnExistingFileLeavesItUntouched) {
  SetQuota("STORE1", "D:\\A", DefaultRecord());
  std::string path = Path("exists.txt");
  Write(path, "precious");
  EXPECT_EQ(ZVExportQuotas("STORE1", path.c_str()), ZV_CANNOT_CREATE_OUTPUT);
  EXPECT_EQ(Read(path), "precious");
}

TEST_F(DefinitionTransferTest, ExportWithoutDefinitionsMakesNoFile) {
  std::string path = Path("none.txt");
  EXPECT_EQ(ZVExportQuotas("STORE1", path.c_str()), ZV_NOTHING_TO_EXPORT);
  // A null server is the local computer, which has no templates in a fresh store.
  EXPECT_EQ(ZVExportTemplates(nullptr, path.c_str()), ZV_NOTHING_TO_EXPORT);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DefinitionTransferTest, ExportAndImportQuotasAndTemplatesRoundTrip) {
  QuotaRecord a = DefaultRecord();
  // The values sit where a conversion could lose something: this quota needs more than 32 bits,
  // 4294967295 is the largest unsigned 32-bit number and would turn into -1 if read as signed, and
  // 87.5 needs the decimal character.
  a.Quota = 123456789012ull;
  a.Level[0].Enabled = 1;
  a.Level[0].Threshold = 87.5;
  a.Level[2].Action = 4294967295u;
  a.PollInterval = 60;
  std::strcpy(a.UserMachine, "PC 17");
  std::strcpy(a.AdminMailAddress, "admin@example.org");
  std::strcpy(a.Editor, "fifteen chars!!");
  std::string long_text(8096, 'x');
  // One byte more than the 8096 characters, so that the terminating NUL is copied as well.
  std::memcpy(a.AdminExecParams, long_text.c_str(), long_text.size() + 1);
  SetQuota("STORE1", "D:\\USERS\\A", a);
  SetQuota("STORE1", "E:\\SHARE", DefaultRecord());
  QuotaRecord t = DefaultRecord();
  t.Quota = 5;
  std::strcpy(t.UserExecName, "notify.exe");
  SetTemplate("STORE1", "Standard", t);

  std::string quotas = Path("quotas.txt");
  std::string templates = Path("templates.txt");
  ASSERT_EQ(ZVExportQuotas("STORE1", quotas.c_str()), 0);
  // The server name may carry two leading backslashes; the definitions still come from STORE1.
  ASSERT_EQ(ZVExportTemplates("\\\\STORE1", templates.c_str()), 0);
  // Thirteen characters are the twelve of the title and its tab.
  EXPECT_EQ(Read(templates).compare(0, 13, "TemplateName\t"), 0);
  ASSERT_EQ(ZVImportQuotas("STORE2", quotas.c_str()), 0);
  ASSERT_EQ(ZVImportTemplates("STORE2", templates.c_str()), 0);

  // STORE2 was empty before, so this list is exactly what the import wrote. Names stored with
  // backslashes come back with forward slashes.
  EXPECT_EQ(Names("STORE2"), (std::vector<std::string>{"D:/USERS/A", "E:/SHARE"}));
  EXPECT_TRUE(SameFields(GetQuota("STORE2", "D:/USERS/A"), a));
  EXPECT_EQ(Names("STORE2", true), (std::vector<std::string>{"Standard"}));
  ZVSession* s = nullptr;
  ASSERT_EQ(ZVInit("STORE2", &s), 0);
  QuotaRecord back = DefaultRecord();
  ASSERT_EQ(ZVGetTemplate(s, "Standard", &back), 0);
  ZVExit(s);
  EXPECT_TRUE(SameFields(back, t));
}

TEST_F(DefinitionTransferTest, NonAsciiNamesExportAsUtf8AndAreFoundInAnyCase) {
  SetQuota("STORE1", "D:\\Users\\Zo\xC3\xAB", DefaultRecord());  // Zoë
  std::string path = Path("quotas.txt");
  ASSERT_EQ(ZVExportQuotas("STORE1", path.c_str()), 0);
  EXPECT_NE(Read(path).find("\r\nD:/Users/Zo\xC3\xAB\t"), std::string::npos);
  ASSERT_EQ(ZVImportQuotas("STORE2", path.c_str()), 0);
  EXPECT_EQ(Names("STORE2"), std::vector<std::string>{"D:/Users/Zo\xC3\xAB"});
  // The lookup differs from the stored name in the ASCII letters, in the separators and in the
  // last letter, where C3 AB has become C3 8B. Folding only A to Z would not find it.
  EXPECT_TRUE(SameFields(GetQuota("STORE2", "d:\\USERS\\ZO\xC3\x8B"), DefaultRecord()));  // ZOË
}

TEST_F(DefinitionTransferTest, ImportTextEdgeCases) {
  // Titles in any case, a trailing separator on the name, a last line without LF.
  ASSERT_EQ(ZVImportSingleQuota("STORE1", "quotaname\tquota\t\nD:\\USERS\\HOMEUSER\\\t5\t\n"
                                          "\t6\t\nE:\\X/\t7"),
            0);
  // The middle line has an empty name cell and gives no definition, so its 6 appears nowhere. The
  // other names lose their trailing separator: "E:\X/" is stored as "E:/X".
  EXPECT_EQ(Names("STORE1"), (std::vector<std::string>{"D:/USERS/HOMEUSER", "E:/X"}));
  EXPECT_EQ(GetQuota("STORE1", "D:/USERS/HOMEUSER").Quota, 5u);
  EXPECT_EQ(GetQuota("STORE1", "E:/X").Quota, 7u);

  // A header whose last title has no tab loses that column.
  ASSERT_EQ(ZVImportSingleQuota("STORE1", "QuotaName\tQuota\nF:\\Y\t9\n"), 0);
  // The 9 belongs to the lost column and is ignored, so the quota keeps its default.
  EXPECT_EQ(GetQuota("STORE1", "F:/Y").Quota, 80000u);

  // A header without any data line is an empty import, whether it comes as text or from a file; a
  // null text is a bad parameter instead.
  EXPECT_EQ(ZVImportSingleQuota("STORE1", "QuotaName\tQuota\t\r\n"), ZV_EMPTY_IMPORT);
  EXPECT_EQ(ZVImportSingleTemplate("STORE1", nullptr), ZV_BAD_PARAMETER);
  std::string header_only = Path("header.txt");
  Write(header_only, "QuotaName\tQuota\t\r\n");
  EXPECT_EQ(ZVImportQuotas("STORE1", header_only.c_str()), ZV_EMPTY_IMPORT);
  EXPECT_EQ(ZVImportQuotas("STORE1", Path("missing.txt").c_str()), ZV_CANNOT_OPEN_INPUT);
  // A file's last line without LF, read up to the very end of the mapped view.
  std::string unterminated = Path("unterminated.txt");
  Write(unterminated, "QuotaName\tQuota\t\r\nG:\\Z\t11");
  ASSERT_EQ(ZVImportQuotas("STORE1", unterminated.c_str()), 0);
  EXPECT_EQ(GetQuota("STORE1", "G:/Z").Quota, 11u);

  // Template names keep their trailing separators.
  ASSERT_EQ(ZVImportSingleTemplate("STORE1", "TemplateName\tQuota\t\r\nT/\t1\t\r\n"), 0);
  EXPECT_EQ(Names("STORE1", true), (std::vector<std::string>{"T/"}));
}

// Only a regular file is mapped: a named pipe used to wait forever for a writer,
// and a device read as an empty text.
TEST_F(DefinitionTransferTest, ImportFromAFifoDeviceOrDirectoryFailsAtOnce) {
  // Nothing ever writes to the FIFO, so an open that waited for a writer would hang the test here
  // rather than fail it.
  const std::string inputs[] = {store_->temp().Fifo("import.fifo"), "/dev/null",
                                store_->temp().Dir("import.d")};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(ZVImportQuotas("STORE1", input.c_str()), ZV_CANNOT_OPEN_INPUT);
    EXPECT_EQ(ZVImportTemplates("STORE1", input.c_str()), ZV_CANNOT_OPEN_INPUT);
  }
  // None of the refused inputs may have stored anything.
  EXPECT_EQ(Names("STORE1"), std::vector<std::string>{});
}

// A name that was not null but unreadable crashed the transfer functions.
TEST_F(DefinitionTransferTest, UnreadableNamesGiveTheirCodes) {
  test::GuardedMemory memory;
  const char* no_access = static_cast<const char*>(memory.NoAccess());
  char* unended = static_cast<char*>(memory.Writable(6));
  std::memcpy(unended, "STORE1", 6);  // no NUL before memory without access
  const std::string file = Path("out.txt");
  // Gives STORE1 something to export. Without it the export with the unreadable file name could
  // end with ZV_NOTHING_TO_EXPORT before that name matters.
  ASSERT_EQ(0, ZVImportSingleQuota("STORE1", "QuotaName\tQuota\t\nD:\\X\t5\t\n"));
  // The calls run while the array is initialized, in the order listed; the loop below only
  // compares. An unreadable server name gives the same code in any position, while an unreadable
  // file name gives the code of a file that cannot be created or opened.
  struct Case {
    const char* what;
    int32_t result;
    int32_t expected;
  } cases[] = {
      {"export, server", ZVExportQuotas(no_access, file.c_str()), ZV_TRANSFER_BAD_NAME},
      {"export, server without its NUL", ZVExportTemplates(unended, file.c_str()),
       ZV_TRANSFER_BAD_NAME},
      {"import, server", ZVImportQuotas(no_access, file.c_str()), ZV_TRANSFER_BAD_NAME},
      {"single, server", ZVImportSingleTemplate(no_access, "x"), ZV_TRANSFER_BAD_NAME},
      {"copy, source", ZVCopyQuotas(no_access, "STORE2"), ZV_TRANSFER_BAD_NAME},
      {"copy, destination", ZVCopyTemplates("STORE1", no_access), ZV_TRANSFER_BAD_NAME},
      {"export, file", ZVExportQuotas("STORE1", no_access), ZV_CANNOT_CREATE_OUTPUT},
      {"import, file", ZVImportQuotas("STORE1", unended), ZV_CANNOT_OPEN_INPUT},
      {"single, text", ZVImportSingleQuota("STORE1", no_access), ZV_BAD_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.result) << c.what;
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DefinitionTransferTest, CopyOverwritesSameNamesAndKeepsOthers) {
  // 999 against the default 80000 shows which server's record is left under a name: D:/B exists on
  // both and must end up as 999, and D:/Z exists only on the destination and must keep 80000.
  QuotaRecord big = DefaultRecord();
  big.Quota = 999;
  SetQuota("STORE1", "D:\\A", big);
  SetQuota("STORE1", "D:\\B", big);
  SetQuota("STORE2", "D:\\B", DefaultRecord());
  SetQuota("STORE2", "D:\\Z", DefaultRecord());
  ASSERT_EQ(ZVCopyQuotas("STORE1", "STORE2"), 0);
  EXPECT_EQ(Names("STORE2"), (std::vector<std::string>{"D:/A", "D:/B", "D:/Z"}));
  EXPECT_EQ(GetQuota("STORE2", "D:/B").Quota, 999u);
  EXPECT_EQ(GetQuota("STORE2", "D:/Z").Quota, 80000u);

  SetTemplate("STORE1", "Gold", big);
  ASSERT_EQ(ZVCopyTemplates("STORE1", "STORE2"), 0);
  EXPECT_EQ(Names("STORE2", true), (std::vector<std::string>{"Gold"}));
}

TEST_F(DefinitionTransferTest, CopyNeedsNamedServers) {
  // With a quota on the local computer, a copy that took a missing source name to mean that
  // computer would have something to copy and would not give the expected code.
  SetQuota("LOCALPC", "D:\\A", DefaultRecord());
  EXPECT_EQ(ZVCopyQuotas("", "STORE2"), ZV_COPY_NO_SOURCE_NAME);
  EXPECT_EQ(ZVCopyQuotas(nullptr, "STORE2"), ZV_COPY_NO_SOURCE_NAME);
  EXPECT_EQ(ZVCopyQuotas("STORE1", nullptr), ZV_COPY_NO_DESTINATION_NAME);
  // A source without definitions changes nothing.
  SetQuota("STORE2", "D:\\Z", DefaultRecord());
  // Unlike an export, a copy with nothing to transfer succeeds.
  EXPECT_EQ(ZVCopyQuotas("STORE1", "STORE2"), 0);
  EXPECT_EQ(Names("STORE2"), (std::vector<std::string>{"D:/Z"}));
  EXPECT_TRUE(Names("STORE1").empty());
}

TEST_F(DefinitionTransferTest, MachineCheck) {
  // The machine can be reached but lacks the product key, which separates the missing key codes
  // from ZV_NO_REGISTRY.
  Machine("BARE");  // a machine without the product
  std::string path = Path("out.txt");
  struct Case {
    const char* what;
    int32_t result;
    int32_t expected;
  } cases[] = {
      {"unknown server", ZVExportQuotas("NOSUCH", path.c_str()), ZV_NO_REGISTRY},
      {"server without the product", ZVImportSingleQuota("BARE", "QuotaName\t\nA\t\n"),
       ZV_NO_PRODUCT_KEY},
      {"copy to an unknown server", ZVCopyQuotas("STORE1", "NOSUCH"), ZV_NO_REGISTRY},
      {"copy to a server without the product", ZVCopyTemplates("STORE1", "BARE"),
       ZV_NO_DESTINATION_PRODUCT_KEY},
      {"copy from a server without the product", ZVCopyTemplates("BARE", "STORE1"),
       ZV_NO_PRODUCT_KEY},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_FALSE(std::filesystem::exists(path));

  // An export or import also needs the product on the local computer.
  SetQuota("STORE1", "D:\\A", DefaultRecord());
  Uninstall("LOCALPC");
  // The source passes its check, and since there is no destination the local computer is checked
  // in its place, which gives the destination's code. In the next call the local computer is
  // itself the source and is checked first, so the source's code comes back.
  EXPECT_EQ(ZVExportQuotas("STORE1", path.c_str()), ZV_NO_DESTINATION_PRODUCT_KEY);
  EXPECT_EQ(ZVExportQuotas(nullptr, path.c_str()), ZV_NO_PRODUCT_KEY);
}

TEST_F(DefinitionTransferTest, BindingTwiceIsRefused) {
  DefinitionTransfer transfer;
  ASSERT_EQ(transfer.Bind("STORE1", nullptr), 0);
  // The refused call must leave the first binding as it was, with its name and session.
  EXPECT_EQ(transfer.Bind("STORE2", nullptr), ZV_TRANSFER_BOUND);
  EXPECT_EQ(*transfer.source_name(), "STORE1");
  EXPECT_FALSE(transfer.destination_name().has_value());
  EXPECT_EQ(transfer.Release(), 0);
  EXPECT_EQ(transfer.source(), nullptr);
  // Binding works again after Release. An empty source counts as the local computer and leaves no
  // name, while an empty destination is kept as a name and gets a session. The destructor releases
  // this second binding.
  ASSERT_EQ(transfer.Bind("", ""), 0);
  EXPECT_FALSE(transfer.source_name().has_value());
  EXPECT_EQ(*transfer.destination_name(), "");
  EXPECT_NE(transfer.destination(), nullptr);
}

// Export and re-import under the regional settings of the user running them:
// each case writes the settings into the user's HKEY_CURRENT_USER and makes
// fresh descriptors, which load them as the library's do when it is loaded.
class RegionalTransferTest : public DefinitionTransferTest {
 protected:
  void SetInternational(const std::vector<std::pair<const char*, const char*>>& values) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Only the listed values are written and those of earlier cases stay, iDigits for instance.
    // Each case that writes settings therefore gives both sDecimal and sThousand.
    for (const auto& [name, text] : values) {
      // The size includes the NUL, as REG_SZ data requires. An empty text is thus stored as one
      // byte, a value that is present but empty, which is how a case asks for no grouping.
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>(std::strlen(text) + 1));
    }
    RegCloseKey(key);
  }
  // Descriptors made now, with the settings as they are now.
  void LoadDescriptors() {
    // The index has to equal the kind, because DescriptorFieldTexts picks the descriptor by the
    // field's kind.
    std::array<const DBDataType*, kDescriptorKinds> types{};
    for (size_t kind = 0; kind < kDescriptorKinds; ++kind) {
      ASSERT_EQ(CreateDataType(nullptr, static_cast<int32_t>(kind), 20, &owned_[kind]), 0);
      types[kind] = owned_[kind].get();
    }
    // Holds only borrowed pointers into owned_, so it has to be rebuilt each time owned_ is
    // refilled and must not be used in between.
    texts_ = std::make_unique<DescriptorFieldTexts>(types);
  }
  std::string ExportWith(const char* server) {
    ZVSession* s = nullptr;
    EXPECT_EQ(ZVInit(server, &s), 0);
    std::string path = Path("regional.txt");
    // An export refuses a file that exists, and every case uses the same path.
    std::filesystem::remove(path);
    EXPECT_EQ(ExportDefinitions(s, path.c_str(), kQuotaDefinitions, *texts_), 0);
    ZVExit(s);
    return path;
  }
  void ImportWith(const char* server, const std::string& path) {
    ZVSession* s = nullptr;
    EXPECT_EQ(ZVInit(server, &s), 0);
    EXPECT_EQ(ImportFile(s, path.c_str(), kQuotaDefinitions, *texts_), 0);
    ZVExit(s);
  }

  // Declared before texts_, so that it is destroyed after the object that points into it.
  std::array<std::unique_ptr<DBDataType>, kDescriptorKinds> owned_;
  std::unique_ptr<DescriptorFieldTexts> texts_;
};

TEST_F(RegionalTransferTest, ExportAndReimportUnderEachSetting) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> values;
    const char* quota;      // the text of 1234567
    const char* threshold;  // the text of 87.5
    // False leaves the International key unwritten. That case has to come first, since the later
    // ones create the key and do not remove it.
    bool key = true;
  } cases[] = {
      {"built-in defaults", {}, "1 234 567", "87,5", false},
      {"US", {{"sDecimal", "."}, {"sThousand", ","}, {"iDigits", "2"}}, "1,234,567", "87.5"},
      {"comma decimal", {{"sDecimal", ","}, {"sThousand", "."}}, "1.234.567", "87,5"},
      {"comma decimal, no grouping", {{"sDecimal", ","}, {"sThousand", ""}}, "1234567", "87,5"},
  };
  QuotaRecord r = DefaultRecord();
  r.Quota = 1234567;
  r.Level[1].Threshold = 87.5;
  // Two decimals, which must survive iDigits 2 as well as the settings that leave it out; the
  // action below is above 2147483647, the largest signed 32-bit value.
  r.Level[2].Threshold = 0.25;
  r.Level[0].Action = 4000000000u;
  SetQuota("STORE1", "D:\\USERS\\A", r);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.key) SetInternational(c.values);
    LoadDescriptors();
    std::string text = Read(ExportWith("STORE1"));
    std::string line = std::string("\r\nD:/USERS/A\t").append(c.quota).append("\t");
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The tabs on both sides make this a whole cell: "87,50" would not match "87,5".
    EXPECT_NE(text.find(std::string("\t").append(c.threshold).append("\t")), std::string::npos) << text;
    // The case's index makes a new machine name, REGION0 to REGION3, so a record left by an
    // earlier case cannot pass for this one's import.
    std::string destination = "REGION" + std::to_string(&c - cases);
    Install(destination.c_str());
    ImportWith(destination.c_str(), Path("regional.txt"));
    EXPECT_TRUE(SameFields(GetQuota(destination.c_str(), "D:/USERS/A"), r));
  }
}

}  // namespace
}  // namespace zarvel::api
