// Export, import and copy of all definitions of one kind, on bound sessions.
//
// These are the operations behind the eight transfer exports
// (api/definition_transfer.h), written against the session functions of one
// definition kind so that they go through the quota service or the registry
// exactly as those functions choose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/field_text_codec.h"
#include "zvapi.h"

namespace zarvel::api {

// The session functions and text of one kind of definition.
struct DefinitionKind {
  const char* name_title;  // "QuotaName" or "TemplateName"
  int32_t end_code;        // the enumeration's end: -4 or -6
  int32_t (*count)(ZVSession*, uint32_t*);
  int32_t (*first)(ZVSession*, const char**);
  int32_t (*next)(ZVSession*, const char**);
  int32_t (*get)(ZVSession*, const char*, QuotaRecord*);
  int32_t (*set)(ZVSession*, const char*, const QuotaRecord*);
};

// Quotas (ZVGetQuotaCount, ZVFirstQuota, ...) and templates (ZVGetTemplateCount, ...).
extern const DefinitionKind kQuotaDefinitions;
extern const DefinitionKind kTemplateDefinitions;

// What an operation did besides its result, for callers that want to know.
struct TransferCounts {
  uint32_t written = 0;  // definitions exported, or stored by import or copy
  uint32_t failed = 0;   // gets (export, copy) or sets (import, copy) that failed
  uint32_t skipped = 0;  // import lines without a name
};

// Exports every definition of SESSION into the new file FILE_NAME.
// -111 (and no file) when the count is 0; -115, -116, -117 when the file cannot
// be made; else the enumeration's result: 0 at its end code, or the first error of
// a first or next call. A definition whose get fails is left out of the file (and
// counted as failed). On success the file holds exactly the text; on any failure
// the file made by this call is removed.
int32_t ExportDefinitions(ZVSession* session, const char* file_name, const DefinitionKind& kind,
                          const FieldTextCodec& fields, TransferCounts* counts = nullptr);

// Imports the text of TEXT_LENGTH bytes (ending at its first NUL or there) into
// SESSION. -118 when nothing follows the header line; otherwise 0: lines whose
// set fails are counted, not reported.
int32_t ImportText(ZVSession* session, const char* text, size_t text_length,
                   const DefinitionKind& kind, const FieldTextCodec& fields,
                   TransferCounts* counts = nullptr);

// ImportText on the whole file FILE_NAME, mapped for reading. -114, -116, -117
// when it cannot be opened or mapped; an empty file is an empty text (-118).
int32_t ImportFile(ZVSession* session, const char* file_name, const DefinitionKind& kind,
                   const FieldTextCodec& fields, TransferCounts* counts = nullptr);

// Copies every definition of SOURCE to DESTINATION under the name the source
// delivers, overwriting definitions of the same name and keeping the others.
// The source's count error, or the first error of a first or next call, is the
// result; otherwise the result of counting the destination at the end (0 when
// the source has nothing, without touching the destination). Single gets and
// sets that fail are counted, not reported.
int32_t CopyDefinitions(ZVSession* source, ZVSession* destination, const DefinitionKind& kind,
                        TransferCounts* counts = nullptr);

}  // namespace zarvel::api
