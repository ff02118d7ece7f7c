// The exported quota and template operations (ordinals 4 to 21).
//
// Each checks its arguments in a fixed order before anything else: the session
// handle (-2), the pointers it needs (-3), then the quota-key or template-key
// flag of the last binding (-5). Only then does a quota operation choose its
// path (session.h); templates always use the registry.
#include <cstdlib>
#include <cstring>

#include "api/argument_checks.h"
#include "api/definition_store.h"
#include "api/exported_call.h"
#include "api/session.h"
#include "api/session_registry.h"
#include "platform/text/text.h"

using namespace zarvel::api;

namespace {

// A definition name must be present and name something: an empty name would
// stand for the quota or template key itself (and deleting it would remove
// every definition's parent), so it is refused like a missing one.
bool IsName(const char* name) { return IsReadableText(name) && name[0] != '\0'; }

template <class T>
bool IsOutput(T* output) {
  return IsWritable(output, sizeof *output);
}

int32_t CheckQuotaSession(const ZVSession* session) {
  return session->quota_key_open ? ZV_OK : ZV_SECURITY;
}
int32_t CheckTemplateSession(const ZVSession* session) {
  return session->template_key_open ? ZV_OK : ZV_SECURITY;
}

// A first or next quota call on its chosen path; a delivered name is kept.
template <class Step>
int32_t EnumerateQuota(ZVSession* session, const char** name, Step step) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsOutput(name)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckQuotaSession(session)) return r;
  return ExportedCall([&]() -> int32_t {
    int32_t result = step(ChooseQuotaPath(*session), name);
    if (result == ZV_OK) KeepLastName(*session, *name);
    return result;
  });
}

template <class Step>
int32_t EnumerateTemplate(ZVSession* session, const char** name, Step step) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsOutput(name)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckTemplateSession(session)) return r;
  return ExportedCall([&]() -> int32_t {
    *name = step(*session->template_key);
    return *name ? ZV_OK : ZV_NO_MORE_TEMPLATES;
  });
}

// The _VB form of an enumeration: the name copied into BUFFER, which holds at
// least ZV_VB_NAME_SIZE bytes; a longer name is cut there. BUFFER is checked
// for 1 byte first and for the name and its NUL before the copy (-3 then, with
// the enumeration moved on).
template <class Plain>
int32_t CopyNameOut(ZVSession* session, char* buffer, Plain plain) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsWritable(buffer, 1)) return ZV_BAD_PARAMETER;
  const char* name = nullptr;
  int32_t result = plain(session, &name);
  if (result == ZV_OK) {
    size_t length = zarvel::host::SlotTextLength(name, ZV_VB_NAME_SIZE);
    if (!IsWritable(buffer, length + 1)) return ZV_BAD_PARAMETER;
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
  }
  return result;
}

// The _VB form of a get: the record comes from malloc (zeroed, so that the
// fields without a default read 0 and an empty Editor) and belongs to the
// caller on success; on failure *RECORD is null.
template <class Plain>
int32_t GetIntoNewRecord(ZVSession* session, const char* name, QuotaRecord** record,
                         Plain plain) {
  const bool writable = IsOutput(record);
  if (writable) *record = nullptr;
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!writable) return ZV_BAD_PARAMETER;
  auto* fresh = static_cast<QuotaRecord*>(std::calloc(1, sizeof(QuotaRecord)));
  if (fresh == nullptr) return ZV_OUT_OF_MEMORY;
  int32_t result = plain(session, name, fresh);
  if (result != ZV_OK) {
    std::free(fresh);
    return result;
  }
  *record = fresh;
  return ZV_OK;
}

}  // namespace

// ---- quotas ----------------------------------------------------------------

int32_t ZVFirstQuota(ZVSession* session, const char** name) {
  return EnumerateQuota(session, name, [](QuotaPath& path, const char** out) {
    return path.First(out);
  });
}

int32_t ZVNextQuota(ZVSession* session, const char** name) {
  return EnumerateQuota(session, name, [](QuotaPath& path, const char** out) {
    return path.Next(out);
  });
}

int32_t ZVFirstQuota_VB(ZVSession* session, char* buffer) {
  return CopyNameOut(session, buffer, ZVFirstQuota);
}

int32_t ZVNextQuota_VB(ZVSession* session, char* buffer) {
  return CopyNameOut(session, buffer, ZVNextQuota);
}

int32_t ZVGetQuotaCount(ZVSession* session, uint32_t* count) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsOutput(count)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckQuotaSession(session)) return r;
  return ExportedCall([&]() -> int32_t { return ChooseQuotaPath(*session).Count(count); });
}

int32_t ZVGetQuota(ZVSession* session, const char* name, QuotaRecord* record) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsName(name) || !IsOutput(record)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckQuotaSession(session)) return r;
  return ExportedCall([&]() -> int32_t { return ChooseQuotaPath(*session).Get(name, record); });
}

int32_t ZVGetQuota_VB(ZVSession* session, const char* name, QuotaRecord** record) {
  return GetIntoNewRecord(session, name, record, ZVGetQuota);
}

int32_t ZVSetQuota(ZVSession* session, const char* name, const QuotaRecord* record) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsName(name) || !IsReadable(record, sizeof *record)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckQuotaSession(session)) return r;
  return ExportedCall([&]() -> int32_t { return ChooseQuotaPath(*session).Set(name, record); });
}

int32_t ZVDeleteQuota(ZVSession* session, const char* name) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsName(name)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckQuotaSession(session)) return r;
  return ExportedCall([&]() -> int32_t { return ChooseQuotaPath(*session).Delete(name); });
}

// ---- templates -------------------------------------------------------------

int32_t ZVFirstTemplate(ZVSession* session, const char** name) {
  return EnumerateTemplate(session, name, FirstDefinition);
}

int32_t ZVNextTemplate(ZVSession* session, const char** name) {
  return EnumerateTemplate(session, name, NextDefinition);
}

int32_t ZVFirstTemplate_VB(ZVSession* session, char* buffer) {
  return CopyNameOut(session, buffer, ZVFirstTemplate);
}

int32_t ZVNextTemplate_VB(ZVSession* session, char* buffer) {
  return CopyNameOut(session, buffer, ZVNextTemplate);
}

int32_t ZVGetTemplateCount(ZVSession* session, uint32_t* count) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsOutput(count)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckTemplateSession(session)) return r;
  return ExportedCall([&]() -> int32_t {
    *count = CountDefinitions(*session->template_key);
    return ZV_OK;
  });
}

int32_t ZVGetTemplate(ZVSession* session, const char* name, QuotaRecord* record) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsName(name) || !IsOutput(record)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckTemplateSession(session)) return r;
  return ExportedCall([&]() -> int32_t {
    return ReadDefinition(*session->template_key, name, record, DefinitionKind::kTemplate);
  });
}

int32_t ZVGetTemplate_VB(ZVSession* session, const char* name, QuotaRecord** record) {
  return GetIntoNewRecord(session, name, record, ZVGetTemplate);
}

int32_t ZVSetTemplate(ZVSession* session, const char* name, const QuotaRecord* record) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsName(name) || !IsReadable(record, sizeof *record)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckTemplateSession(session)) return r;
  return ExportedCall(
      [&] { return WriteDefinition(*session->template_key, name, *record, nullptr); });
}

int32_t ZVDeleteTemplate(ZVSession* session, const char* name) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (!IsName(name)) return ZV_BAD_PARAMETER;
  if (int32_t r = CheckTemplateSession(session)) return r;
  return ExportedCall([&]() -> int32_t { return DeleteDefinition(*session->template_key, name); });
}
