/* zvapi: the Zarvel quota-management library.
 *
 * Conventions of this interface:
 *  1. Every function returns a signed 32-bit code: 0 for success, a negative code
 *     of the table below for a failure of the library, or a positive platform
 *     error number passed through unchanged (2 not found, 5 access denied, ...).
 *     In service mode a non-zero status of the quota service is returned as is.
 *  2. A session (ZVSession) is opaque. ZVInit creates it, ZVExit releases it; a
 *     pointer that is not a live session gives ZV_BAD_SESSION (-2). A session is
 *     used by one thread at a time; different sessions may be used by different
 *     threads at once. No function starts a thread or keeps a caller's pointer.
 *  3. A required pointer that is null, or not usable for the bytes the function
 *     reads or writes, gives ZV_BAD_PARAMETER (-3); -7 / -8 for the record /
 *     value of an item accessor, -104 for a transfer function's server name,
 *     -114 / -115 for an import / export file name. Usable means: a record
 *     readable (or, for one the function fills, writable) over all its 64928
 *     bytes; a 32-bit output writable over 4 bytes, a double over 8, a pointer
 *     output over the pointer's size; a name or text readable up to its NUL (an
 *     item setter's text up to its NUL or its slot's size less one); a buffer
 *     writable over the size given, a _VB name buffer over 1 byte and then over
 *     the name and its NUL. The library touches one byte of every page of such
 *     a range (every byte of a text) under a fault handler of its own, which
 *     turns the fault (SIGSEGV, SIGBUS) into the code; a write check exchanges
 *     each touched byte with itself atomically, so the content stays. The
 *     handler is installed at the first check and passes every other fault on
 *     to the handler that was there before. A check costs well under 5% of a
 *     ZVGetQuota (build/bin/pointer_check_bench prints the ratio).
 *  4. Names delivered by ZVFirstQuota, ZVNextQuota, ZVFirstTemplate and
 *     ZVNextTemplate point into the session and stay valid until the next call on
 *     that session. Records allocated by the _VB get functions belong to the
 *     caller and are released with free().
 *  5. Records are the caller's 64928-byte QuotaRecord buffers; field offsets are
 *     fixed (checked below) and may be addressed directly.
 *  6. Server names may be given as "STORE1" or "\\\\STORE1"; null (or, for the
 *     transfer functions, empty) means the local computer.
 *  7. Definitions are stored whole: every field of a record is written into the
 *     server's "Data" value in full (a long text of up to 8096 characters reads
 *     back unchanged), and a definition that cannot be built completely (no
 *     memory) is not written at all. An Editor slot without a NUL in its 16
 *     bytes is taken as its first 15 characters; no text is read past its slot.
 *  8. The _VB enumeration functions copy the name into a caller buffer of at
 *     least ZV_VB_NAME_SIZE bytes and never write more than that; a longer name
 *     (possible only from a service) is cut to ZV_VB_NAME_SIZE - 1 characters.
 *     The _VB get functions allocate the record with malloc, zero-filled before
 *     it is read (so PollInterval is 0 and Editor empty unless stored); the
 *     caller releases it with free().
 *  9. A definition name must not be empty (-3): the empty name would stand for
 *     the quota or template key itself.
 */
#ifndef ZVAPI_H_
#define ZVAPI_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the quota record ---------------------------------------------------- */

#define ZV_RECORD_SIZE 64928
#define ZV_LONG_TEXT_SIZE 8097 /* a long text slot: 8096 characters + NUL */
#define ZV_EDITOR_SIZE 16

typedef struct ZVLevel {
  uint32_t Enabled;      /* +0  */
  uint32_t reserved1;    /* +4  padding */
  double Threshold;      /* +8  percent of the quota */
  uint32_t Action;       /* +16 */
  uint32_t UserNotify;   /* +20 */
  uint32_t AdminNotify;  /* +24 */
  uint32_t reserved2;    /* +28 padding */
} ZVLevel;

typedef struct QuotaRecord {
  uint64_t Quota;                               /* 0     limit in bytes */
  uint32_t IncludeSubs;                         /* 8     */
  uint32_t AccessMode;                          /* 12    */
  uint32_t PollInterval;                        /* 16    */
  uint32_t reserved1;                           /* 20    padding */
  ZVLevel Level[3];                             /* 24, 56, 88 */
  char UserMachine[ZV_LONG_TEXT_SIZE];          /* 120   */
  char UserMailAddress[ZV_LONG_TEXT_SIZE];      /* 8217  */
  char AdminMachine[ZV_LONG_TEXT_SIZE];         /* 16314 */
  char AdminMailAddress[ZV_LONG_TEXT_SIZE];     /* 24411 */
  char Editor[ZV_EDITOR_SIZE];                  /* 32508 */
  uint32_t Status;                              /* 32524 */
  uint32_t ObjectType;                          /* 32528 */
  uint32_t Enabled;                             /* 32532 */
  char UserExecName[ZV_LONG_TEXT_SIZE];         /* 32536 */
  char UserExecParams[ZV_LONG_TEXT_SIZE];       /* 40633 */
  char AdminExecName[ZV_LONG_TEXT_SIZE];        /* 48730 */
  char AdminExecParams[ZV_LONG_TEXT_SIZE];      /* 56827 */
  /* 4 bytes of padding to 64928 */
} QuotaRecord;

#ifdef __cplusplus
#define ZV_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
ZV_STATIC_ASSERT(sizeof(ZVLevel) == 32, "level block");
ZV_STATIC_ASSERT(offsetof(ZVLevel, Threshold) == 8, "level threshold");
ZV_STATIC_ASSERT(offsetof(ZVLevel, Action) == 16, "level action");
ZV_STATIC_ASSERT(offsetof(ZVLevel, UserNotify) == 20, "level user notify");
ZV_STATIC_ASSERT(offsetof(ZVLevel, AdminNotify) == 24, "level admin notify");
ZV_STATIC_ASSERT(sizeof(QuotaRecord) == ZV_RECORD_SIZE, "record size");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, IncludeSubs) == 8, "IncludeSubs");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, AccessMode) == 12, "AccessMode");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, PollInterval) == 16, "PollInterval");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, Level) == 24, "L1");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, Level) + 32 == 56, "L2");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, UserMachine) == 120, "UserMachine");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, UserMailAddress) == 8217, "UserMailAddress");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, AdminMachine) == 16314, "AdminMachine");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, AdminMailAddress) == 24411, "AdminMailAddress");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, Editor) == 32508, "Editor");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, Status) == 32524, "Status");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, ObjectType) == 32528, "ObjectType");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, Enabled) == 32532, "Enabled");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, UserExecName) == 32536, "UserExecName");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, UserExecParams) == 40633, "UserExecParams");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, AdminExecName) == 48730, "AdminExecName");
ZV_STATIC_ASSERT(offsetof(QuotaRecord, AdminExecParams) == 56827, "AdminExecParams");

/* ---- result codes -------------------------------------------------------- */

enum {
  ZV_OK = 0,
  ZV_OUT_OF_MEMORY = -1,
  ZV_BAD_SESSION = -2,
  ZV_BAD_PARAMETER = -3,
  ZV_NO_MORE_QUOTAS = -4,
  ZV_SECURITY = -5,
  ZV_NO_MORE_TEMPLATES = -6,
  ZV_BAD_RECORD = -7,
  ZV_BAD_VALUE = -8,
  ZV_BUFFER_TOO_SMALL = -9,
  ZV_TEXT_TOO_LONG = -10,
  ZV_TRANSFER_BOUND = -101,
  ZV_TRANSFER_NAME_MEMORY = -102,
  ZV_TRANSFER_BAD_NAME = -104,
  ZV_COPY_NO_SOURCE_NAME = -105,
  ZV_COPY_NO_DESTINATION_NAME = -106,
  ZV_COPY_NO_SOURCE_SESSION = -107,
  ZV_COPY_NO_DESTINATION_SESSION = -108,
  ZV_NO_PRODUCT_KEY = -109,
  ZV_NO_DESTINATION_PRODUCT_KEY = -110,
  ZV_NOTHING_TO_EXPORT = -111,
  ZV_NO_REGISTRY_EMPTY_NAME = -112,
  ZV_NO_REGISTRY = -113,
  ZV_CANNOT_OPEN_INPUT = -114,
  ZV_CANNOT_CREATE_OUTPUT = -115,
  ZV_CANNOT_MAP_FILE = -116,
  ZV_CANNOT_MAP_VIEW = -117,
  ZV_EMPTY_IMPORT = -118,
  ZV_END_OF_IMPORT = -119,
  ZV_LIST_NOTHING_TO_WRITE = -80201,
  ZV_LIST_NO_VALUE_NAME = -80202,
  ZV_LIST_NO_KEY = -80203,
  ZV_LIST_NO_MEMORY = -80204
};

typedef struct ZVSession ZVSession;

/* ---- sessions (ordinals 1-3) --------------------------------------------- */

/* Opens a session bound to SERVER (null: the local computer). 0 whenever memory
 * suffices, even if the server cannot be reached (later calls then give -5);
 * *SESSION receives the handle, or null on failure. */
int32_t ZVInit(const char *server, ZVSession **session);
/* Closes the service connection and the keys and releases the session; the
 * handle is not live afterwards (-2 if it is used again). */
int32_t ZVExit(ZVSession *session);
/* Rebinds SESSION to SERVER; 0 unless the handle is bad. The same name as the
 * bound one (any letter case) keeps the binding as it is. */
int32_t ZVSetServer(ZVSession *session, const char *server);

/* ---- quotas and templates (ordinals 4-21) -------------------------------- */

/* First / next name of the enumeration; -4 (quotas) or -6 (templates) at the end. */
int32_t ZVFirstQuota(ZVSession *session, const char **name);
int32_t ZVNextQuota(ZVSession *session, const char **name);
int32_t ZVFirstTemplate(ZVSession *session, const char **name);
int32_t ZVNextTemplate(ZVSession *session, const char **name);
/* As above, copying the name into BUFFER, which must hold ZV_VB_NAME_SIZE bytes. */
#define ZV_VB_NAME_SIZE 8192
int32_t ZVFirstQuota_VB(ZVSession *session, char *buffer);
int32_t ZVNextQuota_VB(ZVSession *session, char *buffer);
int32_t ZVFirstTemplate_VB(ZVSession *session, char *buffer);
int32_t ZVNextTemplate_VB(ZVSession *session, char *buffer);
/* The number of quota objects (templates) into *COUNT. */
int32_t ZVGetQuotaCount(ZVSession *session, uint32_t *count);
int32_t ZVGetTemplateCount(ZVSession *session, uint32_t *count);
/* Reads the definition of NAME into RECORD, first set to the defaults. On the
 * registry path an unknown quota or template reads as the defaults (0) and its
 * empty key is left behind; quota names may use \ or / alike. */
int32_t ZVGetQuota(ZVSession *session, const char *name, QuotaRecord *record);
int32_t ZVGetTemplate(ZVSession *session, const char *name, QuotaRecord *record);
/* As above into a record the library allocates; release it with free(). */
int32_t ZVGetQuota_VB(ZVSession *session, const char *name, QuotaRecord **record);
int32_t ZVGetTemplate_VB(ZVSession *session, const char *name, QuotaRecord **record);
/* Stores RECORD as the definition of NAME (quota names may use \ or /). */
int32_t ZVSetQuota(ZVSession *session, const char *name, const QuotaRecord *record);
int32_t ZVSetTemplate(ZVSession *session, const char *name, const QuotaRecord *record);
/* Removes the definition of NAME, the name used as given: a quota is deleted by
 * its key name as the enumeration delivers it (D:/USERS/HOMEUSER). */
int32_t ZVDeleteQuota(ZVSession *session, const char *name);
int32_t ZVDeleteTemplate(ZVSession *session, const char *name);

/* ---- item accessors (ordinals 22-83) ------------------------------------- */

/* Getters: -7 for a null or unreadable record, -8 for a null or unwritable
 * output (convention 3); long texts need a buffer of at least 8097 bytes (-9
 * otherwise), Editor 16. Setters: -7 for a null or unwritable record, -8 for a
 * null or unreadable text; long texts take at most 8095 characters, Editor
 * 14 (-10 otherwise, the field unchanged). Values are not range-checked. The
 * Quota getter reads the field as a signed 64-bit number; its setter stores
 * value + 0.5 truncated toward zero (NaN and values beyond 64 bits store
 * 0x8000000000000000). */
#define ZV_ITEM_U32(Name)                                                \
  int32_t ZVGetItem_##Name(const QuotaRecord *record, uint32_t *value); \
  int32_t ZVSetItem_##Name(QuotaRecord *record, uint32_t value);
#define ZV_ITEM_DOUBLE(Name)                                           \
  int32_t ZVGetItem_##Name(const QuotaRecord *record, double *value); \
  int32_t ZVSetItem_##Name(QuotaRecord *record, double value);
#define ZV_ITEM_TEXT(Name)                                                           \
  int32_t ZVGetItem_##Name(const QuotaRecord *record, char *buffer, uint32_t size); \
  int32_t ZVSetItem_##Name(QuotaRecord *record, const char *text);

ZV_ITEM_DOUBLE(Quota)
ZV_ITEM_U32(IncludeSubs)
ZV_ITEM_U32(AccessMode)
ZV_ITEM_U32(PollInterval)
ZV_ITEM_U32(L1_Enabled)
ZV_ITEM_DOUBLE(L1_Threshold)
ZV_ITEM_U32(L1_Action)
ZV_ITEM_U32(L1_UserNotify)
ZV_ITEM_U32(L1_AdminNotify)
ZV_ITEM_U32(L2_Enabled)
ZV_ITEM_DOUBLE(L2_Threshold)
ZV_ITEM_U32(L2_Action)
ZV_ITEM_U32(L2_UserNotify)
ZV_ITEM_U32(L2_AdminNotify)
ZV_ITEM_U32(L3_Enabled)
ZV_ITEM_DOUBLE(L3_Threshold)
ZV_ITEM_U32(L3_Action)
ZV_ITEM_U32(L3_UserNotify)
ZV_ITEM_U32(L3_AdminNotify)
ZV_ITEM_TEXT(UserMachine)
ZV_ITEM_TEXT(UserMailAddress)
ZV_ITEM_TEXT(AdminMachine)
ZV_ITEM_TEXT(AdminMailAddress)
ZV_ITEM_TEXT(Editor)
ZV_ITEM_U32(Status)
ZV_ITEM_U32(ObjectType)
ZV_ITEM_U32(Enabled)
ZV_ITEM_TEXT(UserExecName)
ZV_ITEM_TEXT(UserExecParams)
ZV_ITEM_TEXT(AdminExecName)
ZV_ITEM_TEXT(AdminExecParams)

#undef ZV_ITEM_U32
#undef ZV_ITEM_DOUBLE
#undef ZV_ITEM_TEXT

/* ---- export, import and copy (ordinals 84-91) ---------------------------- */

/* Each transfer opens its own sessions and closes them before it returns; a null
 * or empty SERVER is the local computer. Every machine involved, and the local
 * computer, needs the product key (-109 / -110; -113 when unreachable). Field
 * texts follow the calling user's regional settings (docs/transfer.md). */
/* Writes every quota (template) definition of SERVER to the new file FILE,
 * which must not exist (-115, left untouched); -111 and no file when there is
 * none. The file holds exactly the text; a failed export leaves no file. A
 * definition that cannot be read meanwhile is left out. */
int32_t ZVExportQuotas(const char *server, const char *file);
int32_t ZVExportTemplates(const char *server, const char *file);
/* Imports the definitions of the tab-separated FILE (header line first): -114
 * when it cannot be opened, -118 when no line follows the header. Lines whose
 * store fails are skipped silently. */
int32_t ZVImportQuotas(const char *server, const char *file);
int32_t ZVImportTemplates(const char *server, const char *file);
/* As above, from the NUL-terminated TEXT in memory (-3 for a null TEXT). */
int32_t ZVImportSingleQuota(const char *server, const char *text);
int32_t ZVImportSingleTemplate(const char *server, const char *text);
/* Copies every definition of SOURCE (which must be named: -105) to DESTINATION
 * (-106 when null), overwriting same names and keeping the others. */
int32_t ZVCopyQuotas(const char *source, const char *destination);
int32_t ZVCopyTemplates(const char *source, const char *destination);

#ifdef __cplusplus
}
#endif

#endif /* ZVAPI_H_ */
