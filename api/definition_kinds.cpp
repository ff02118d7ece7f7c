/*
 * Fills one table for quotas and one for templates with title, end-of-list code and exported calls
 * in matching order, so shared code can use either.
 */
#include "api/transfer_format.h"
#include "api/transfer_operations.h"

namespace zarvel::api {

const DefinitionKind kQuotaDefinitions = {
    transfer_format::kQuotaNameTitle, ZV_NO_MORE_QUOTAS, ZVGetQuotaCount, ZVFirstQuota,
    ZVNextQuota, ZVGetQuota, ZVSetQuota,
};

const DefinitionKind kTemplateDefinitions = {
    transfer_format::kTemplateNameTitle, ZV_NO_MORE_TEMPLATES, ZVGetTemplateCount,
    ZVFirstTemplate, ZVNextTemplate, ZVGetTemplate, ZVSetTemplate,
};

}  // namespace zarvel::api
