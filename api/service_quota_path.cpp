/*
 * Folds the two answers of a client call, the exchange's result and the service's status, into one
 * return code. Each operation passes the result through Checked, and where the status counts it is
 * looked at only after a result of 0.
 */
#include "api/service_quota_path.h"

namespace zarvel::api {

int32_t ServiceQuotaPath::Checked(int32_t result) {
  if (result != 0) client_.Close();
  return result;
}

int32_t ServiceQuotaPath::First(const char** name) {
  int32_t status = 0;
  int32_t result = Checked(client_.FirstQuota(name, &status));
  if (result != 0) return result;
  return status == 0 ? ZV_OK : ZV_NO_MORE_QUOTAS;
}

int32_t ServiceQuotaPath::Next(const char** name) {
  int32_t status = 0;
  int32_t result = Checked(client_.NextQuota(name, &status));
  if (result != 0) return result;
  return status == 0 ? ZV_OK : ZV_NO_MORE_QUOTAS;
}

int32_t ServiceQuotaPath::Count(uint32_t* count) {
  int32_t status = 0;
  return Checked(client_.QuotaCount(count, &status));
}

int32_t ServiceQuotaPath::Get(const char* name, QuotaRecord* record) {
  int32_t status = 0;
  int32_t result = Checked(client_.GetQuota(name, record, &status));
  // Both sources share one return value: -47204 would come from the exchange, 2 from the service.
  return result != 0 ? result : status;
}

int32_t ServiceQuotaPath::Set(const char* name, const QuotaRecord* record) {
  int32_t status = 0;
  int32_t result = Checked(client_.SetQuota(name, record, &status));
  return result != 0 ? result : status;
}

int32_t ServiceQuotaPath::Delete(const char* name) {
  int32_t status = 0;
  int32_t result = Checked(client_.DeleteQuota(name, &status));
  return result != 0 ? result : status;
}

}  // namespace zarvel::api
