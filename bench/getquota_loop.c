/* The baseline of zvctl_bench: a small C client of libzvapi that reads
 * definitions with the library alone.
 *
 *   getquota_loop names COUNT SERVER...   on each SERVER one session and the
 *                                         ZVGetQuota calls of D:\USERS\U00000 ...
 *                                         (setquota_loop's names)
 *   getquota_loop all SERVER              one session, every definition by
 *                                         ZVFirstQuota/ZVNextQuota and ZVGetQuota
 * Exit status 0 when every call gave 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvapi.h"

static QuotaRecord record;

static int Names(long count, int servers, char **names) {
  int failures = 0;
  for (int s = 0; s < servers; ++s) {
    ZVSession *session = NULL;
    if (ZVInit(names[s], &session) != ZV_OK) return 1;
    for (long i = 0; i < count; ++i) {
      char name[64];
      snprintf(name, sizeof name, "D:\\USERS\\U%05ld", i);
      if (ZVGetQuota(session, name, &record) != ZV_OK) ++failures;
    }
    ZVExit(session);
  }
  return failures == 0 ? 0 : 1;
}

static int All(const char *server) {
  ZVSession *session = NULL;
  if (ZVInit(server, &session) != ZV_OK) return 1;
  const char *name = NULL;
  int32_t result = ZVFirstQuota(session, &name);
  int failures = 0;
  char copy[ZV_VB_NAME_SIZE];
  while (result == ZV_OK) {
    snprintf(copy, sizeof copy, "%s", name);
    if (ZVGetQuota(session, copy, &record) != ZV_OK) ++failures;
    result = ZVNextQuota(session, &name);
  }
  ZVExit(session);
  return failures == 0 && result == ZV_NO_MORE_QUOTAS ? 0 : 1;
}

int main(int argc, char **argv) {
  if (argc >= 4 && strcmp(argv[1], "names") == 0)
    return Names(strtol(argv[2], NULL, 10), argc - 3, argv + 3);
  if (argc == 3 && strcmp(argv[1], "all") == 0) return All(argv[2]);
  fprintf(stderr, "usage: getquota_loop names COUNT SERVER... | getquota_loop all SERVER\n");
  return 2;
}
