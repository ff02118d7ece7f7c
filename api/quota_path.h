// The two ways a quota operation reaches a server's definitions.
//
// Every quota function (first, next, count, get, set, delete) checks its
// arguments and the session's quota-key flag, then asks ChooseQuotaPath
// (session.h) which path to take, and runs the operation on it:
//   - the service path, over the quota service's pipe, while the session has a
//     service connection or a new binding to the service succeeds;
//   - the registry path (RegistryQuotaPath), directly in the server's quota key.
// The choice is made anew on every call; each path keeps its own enumeration
// position. Results are those of the quota functions (include/zvapi.h).
#pragma once

#include <cstdint>

#include "zvapi.h"

namespace zarvel::api {

class QuotaPath {
 public:
  virtual ~QuotaPath() = default;
  // First / next quota object name, pointing into the path's own memory
  // (valid until the next call on the session); -4 at the end.
  virtual int32_t First(const char** name) = 0;
  virtual int32_t Next(const char** name) = 0;
  virtual int32_t Count(uint32_t* count) = 0;
  // NAME is the object name as the caller gave it.
  virtual int32_t Get(const char* name, QuotaRecord* record) = 0;
  virtual int32_t Set(const char* name, const QuotaRecord* record) = 0;
  virtual int32_t Delete(const char* name) = 0;
};

}  // namespace zarvel::api
