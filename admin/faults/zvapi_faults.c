/* A stand-in for libzvapi.so with the functions the administration utilities
 * call, for the end-to-end tests of failures the real library gives only when
 * memory runs out or never to these callers. Loaded instead of the real library
 * by LD_LIBRARY_PATH; each function's result comes from the environment:
 *
 *   ZVFAULT_INIT   result of ZVInit (default 0)
 *   ZVFAULT_FIRST  result of ZVFirstQuota (default: the first of ZVFAULT_NAMES)
 *   ZVFAULT_NAMES  the quota names the enumeration delivers, separated by ";"
 *   ZVFAULT_GET    result of ZVGetQuota (default 0, with a zero record)
 *   ZVFAULT_SET    result of ZVSetQuota (default 0)
 *   ZVFAULT_DELETE result of ZVDeleteQuota (default 0) */
#include <stdlib.h>
#include <string.h>

#include "zvapi.h"

static int session_block;
static size_t next_name; /* offset of the next name in ZVFAULT_NAMES */
static char name[1024];

static int32_t Result(const char *variable) {
  const char *value = getenv(variable);
  return value == NULL ? 0 : (int32_t)strtol(value, NULL, 10);
}

static int32_t NextName(const char **out) {
  const char *names = getenv("ZVFAULT_NAMES");
  if (names == NULL || next_name >= strlen(names)) return ZV_NO_MORE_QUOTAS;
  const char *start = names + next_name;
  size_t length = strcspn(start, ";");
  if (length >= sizeof name) length = sizeof name - 1;
  memcpy(name, start, length);
  name[length] = '\0';
  next_name += strcspn(start, ";") + 1;
  *out = name;
  return ZV_OK;
}

int32_t ZVInit(const char *server, ZVSession **session) {
  (void)server;
  int32_t result = Result("ZVFAULT_INIT");
  *session = result == 0 ? (ZVSession *)&session_block : NULL;
  return result;
}

int32_t ZVExit(ZVSession *session) {
  (void)session;
  return 0;
}

int32_t ZVFirstQuota(ZVSession *session, const char **out) {
  (void)session;
  if (getenv("ZVFAULT_FIRST") != NULL) return Result("ZVFAULT_FIRST");
  next_name = 0;
  return NextName(out);
}

int32_t ZVNextQuota(ZVSession *session, const char **out) {
  (void)session;
  return NextName(out);
}

int32_t ZVGetQuota(ZVSession *session, const char *quota, QuotaRecord *record) {
  (void)session;
  (void)quota;
  memset(record, 0, sizeof *record);
  return Result("ZVFAULT_GET");
}

int32_t ZVSetQuota(ZVSession *session, const char *quota, const QuotaRecord *record) {
  (void)session;
  (void)quota;
  (void)record;
  return Result("ZVFAULT_SET");
}

int32_t ZVDeleteQuota(ZVSession *session, const char *quota) {
  (void)session;
  (void)quota;
  return Result("ZVFAULT_DELETE");
}
