/* The zvapi interface from a plain C program linked against libzvapi.so. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvapi.h"

/* Counts failed checks across the tests, so a run goes on after a failure and main turns the total
   into the exit code. */
static int failures = 0;

/* The do-while form makes the macro a single statement that takes a semicolon, also in an if
   without braces. It reports and carries on, so code that would dereference a checked pointer
   needs its own test. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)
/* Both values are stored once as long long, so an argument with side effects, such as an API call,
   runs a single time, and signed and unsigned values compare by value. The expected value comes
   first. */
#define CHECK_EQ(expected, actual)                                          \
  do {                                                                      \
    long long e_ = (long long)(expected), a_ = (long long)(actual);         \
    if (e_ != a_) {                                                         \
      fprintf(stderr, "%s:%d: %s == %s: expected %lld, got %lld\n", __FILE__, \
              __LINE__, #expected, #actual, e_, a_);                        \
      ++failures;                                                           \
    }                                                                       \
  } while (0)

/* Works on a zeroed record without a session, since the item accessors need no connection. A set
   followed by a get shows what is really stored. */
static void TestItemAccessors(void) {
  QuotaRecord *record = calloc(1, sizeof(QuotaRecord));
  double quota = 0;
  uint32_t flag = 0;
  char editor[ZV_EDITOR_SIZE];
  CHECK(record != NULL);
  /* The quota is passed as a double but kept as a whole number: 1000.5 comes back as 1001. */
  CHECK_EQ(ZV_OK, ZVSetItem_Quota(record, 1000.5));
  CHECK_EQ(ZV_OK, ZVGetItem_Quota(record, &quota));
  CHECK(quota == 1001.0);
  /* A flag is stored as given and not reduced to 1, so 7 is read back as 7. */
  CHECK_EQ(ZV_OK, ZVSetItem_L2_Enabled(record, 7));
  CHECK_EQ(ZV_OK, ZVGetItem_L2_Enabled(record, &flag));
  CHECK_EQ(7u, flag);
  CHECK_EQ(ZV_OK, ZVSetItem_Editor(record, "admin"));
  CHECK_EQ(ZV_OK, ZVGetItem_Editor(record, editor, sizeof editor));
  CHECK(strcmp(editor, "admin") == 0);
  /* Fifteen characters are too many for the editor field, where the five of admin fit. The call
     answers with a code and does not cut the text. */
  CHECK_EQ(ZV_TEXT_TOO_LONG, ZVSetItem_Editor(record, "fifteen chars!!"));
  /* The code tells which pointer was null: the record itself or the place for the value. */
  CHECK_EQ(ZV_BAD_RECORD, ZVGetItem_Status(NULL, &flag));
  CHECK_EQ(ZV_BAD_VALUE, ZVGetItem_Status(record, NULL));
  free(record);
}

static void TestSessionArguments(void) {
  /* A readable address that is no session, so the calls below show that more than null is refused. */
  ZVSession *session = (ZVSession *)&failures; /* not a session */
  const char *name = NULL;
  CHECK_EQ(ZV_BAD_PARAMETER, ZVInit("CSERVER", NULL));
  CHECK_EQ(ZV_BAD_SESSION, ZVExit(NULL));
  CHECK_EQ(ZV_BAD_SESSION, ZVSetServer(NULL, "CSERVER"));
  CHECK_EQ(ZV_BAD_SESSION, ZVFirstQuota(session, &name));
  CHECK_EQ(ZV_BAD_SESSION, ZVExit(session));
}

/* Runs "zvhost ARGS" (ZVHOST is the program's path). */
static const char *zvhost = NULL;
/* Returns the status from system, which is 0 when the command succeeds. The command's normal
   output is discarded but its error output stays visible. The child inherits ZARVEL_STORE, so it
   works with the same store setting as this process. */
static int Host(const char *args) {
  char command[1024];
  snprintf(command, sizeof command, "%s %s >/dev/null", zvhost, args);
  return system(command);
}

/* Takes one definition through its life: create, count, list, read back, save as a template and
   delete. Each step depends on the ones before it, and the store must not already hold quotas or
   templates for CSERVER. */
static void TestDefinitions(void) {
  ZVSession *session = NULL;
  QuotaRecord *record = NULL;
  const char *name = NULL;
  char buffer[ZV_VB_NAME_SIZE];
  uint32_t count = 0;
  double quota = 0;
  char machine[ZV_LONG_TEXT_SIZE];

  /* The machine is added and installed by the host program before the session is opened, and its
     quota list is then expected to be empty. */
  CHECK_EQ(0, Host("machine add CSERVER"));
  CHECK_EQ(0, Host("install CSERVER"));
  CHECK_EQ(ZV_OK, ZVInit("\\\\CSERVER", &session));
  CHECK(session != NULL);
  CHECK_EQ(ZV_NO_MORE_QUOTAS, ZVFirstQuota(session, &name));

  /* A definition made from the defaults through the accessors. */
  CHECK_EQ(ZV_OK, ZVGetQuota_VB(session, "D:\\Users\\Ann", &record));
  CHECK(record != NULL);
  /* CHECK does not stop the test, so this return keeps the calls below from working on a null
     record. */
  if (record == NULL) return;
  CHECK_EQ(ZV_OK, ZVSetItem_Quota(record, 250000.0));
  CHECK_EQ(ZV_OK, ZVSetItem_UserMachine(record, "ANNPC"));
  CHECK_EQ(ZV_OK, ZVSetQuota(session, "D:\\Users\\Ann", record));
  /* The record handed out by ZVGetQuota_VB belongs to the caller and is released with free.
     Setting the pointer to NULL lets the second read show that it really delivered a record. */
  free(record);
  record = NULL;

  CHECK_EQ(ZV_OK, ZVGetQuotaCount(session, &count));
  CHECK_EQ(1u, count);
  CHECK_EQ(ZV_OK, ZVFirstQuota_VB(session, buffer));
  /* The object was defined with backslashes and is listed with forward slashes. The listed form is
     then used to read and to delete it, so both spellings name the same quota. */
  CHECK(strcmp(buffer, "D:/Users/Ann") == 0);
  CHECK_EQ(ZV_OK, ZVGetQuota_VB(session, buffer, &record));
  CHECK(record != NULL);
  if (record != NULL) {
    CHECK_EQ(ZV_OK, ZVGetItem_Quota(record, &quota));
    CHECK(quota == 250000.0);
    CHECK_EQ(ZV_OK, ZVGetItem_UserMachine(record, machine, sizeof machine));
    CHECK(strcmp(machine, "ANNPC") == 0);
    /* The record just read is stored a second time under a template name, which shows that quotas
       and templates share one record type. */
    CHECK_EQ(ZV_OK, ZVSetTemplate(session, "Staff", record));
    free(record);
  }
  CHECK_EQ(ZV_OK, ZVFirstTemplate(session, &name));
  CHECK(strcmp(name, "Staff") == 0);
  CHECK_EQ(ZV_NO_MORE_TEMPLATES, ZVNextTemplate(session, &name));
  CHECK_EQ(ZV_OK, ZVDeleteQuota(session, buffer));
  CHECK_EQ(ZV_OK, ZVDeleteTemplate(session, "Staff"));
  /* The listing that first gave the quota now ends at once, which confirms the deletion. */
  CHECK_EQ(ZV_NO_MORE_QUOTAS, ZVFirstQuota(session, &name));
  CHECK_EQ(ZV_OK, ZVExit(session));
}

int main(int argc, char **argv) {
  const char *store = getenv("ZARVEL_STORE");
  /* The variable is only tested for presence here, since the library and the child program use it.
     A wrong call ends with 2, which keeps it apart from the 1 of failed checks. */
  if (argc != 2 || store == NULL) {
    fprintf(stderr, "usage: ZARVEL_STORE=FILE zvapi_c_test ZVHOST\n");
    return 2;
  }
  /* Has to be set before TestDefinitions, which starts the host program through it. */
  zvhost = argv[1];
  TestItemAccessors();
  TestSessionArguments();
  TestDefinitions();
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("zvapi C interface: all checks passed\n");
  return 0;
}
