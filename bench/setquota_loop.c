/* The baseline of zvimport_bench: a small C client of libzvapi that stores
 * COUNT definitions on SERVER with one ZVSetQuota call each, the same records
 * that zvimport_bench's import file describes (see RecordLine there).
 *
 *   setquota_loop SERVER COUNT      exit status 0 when every call gave 0 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvapi.h"

static QuotaRecord record;

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: setquota_loop SERVER COUNT\n");
    return 2;
  }
  long count = strtol(argv[2], NULL, 10);
  ZVSession *session = NULL;
  if (ZVInit(argv[1], &session) != ZV_OK) return 1;
  static const double thresholds[3] = {75.0, 90.0, 100.0};
  int failures = 0;
  for (long i = 0; i < count; ++i) {
    char name[64];
    snprintf(name, sizeof name, "D:\\USERS\\U%05ld", i);
    record.Quota = 5000000 + (uint64_t)i;
    record.IncludeSubs = 1;
    record.AccessMode = 1;
    record.PollInterval = 60;
    record.Enabled = 1;
    record.ObjectType = 0;
    snprintf(record.UserMachine, sizeof record.UserMachine, "U%05ld", i);
    strcpy(record.AdminMachine, "ADMIN");
    snprintf(record.UserMailAddress, sizeof record.UserMailAddress, "u%05ld@x", i);
    strcpy(record.AdminMailAddress, "admin@x");
    strcpy(record.UserExecName, "notify");
    strcpy(record.AdminExecName, "alert");
    strcpy(record.UserExecParams, "-u");
    strcpy(record.AdminExecParams, "-a");
    for (int l = 0; l < 3; ++l) {
      record.Level[l].Enabled = 1;
      record.Level[l].Threshold = thresholds[l];
      record.Level[l].Action = (uint32_t)l;
      record.Level[l].UserNotify = 1;
      record.Level[l].AdminNotify = l == 0 ? 0 : 1;
    }
    record.Status = 0;
    record.Editor[0] = '\0';
    if (ZVSetQuota(session, name, &record) != ZV_OK) ++failures;
  }
  ZVExit(session);
  return failures == 0 ? 0 : 1;
}
