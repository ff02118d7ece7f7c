/* zvexample: a small client of libzvapi that defines, reads, lists and deletes
 * quota definitions and templates on one server, using only include/zvapi.h.
 *
 *   zvexample SERVER set quota|template NAME [FIELD=VALUE ...]
 *   zvexample SERVER get quota|template NAME
 *   zvexample SERVER list quota|template
 *   zvexample SERVER delete quota|template NAME
 *
 * SERVER "." is the local computer. set starts from the stored definition (or
 * the defaults) and changes the FIELDs given; FIELD is a field name such as
 * Quota, L1-Threshold, UserMachine or Editor. The exit status is 0 on success,
 * 2 for bad arguments, and 1 when the library reports an error (printed as
 * "zvexample: <function>: <code>").
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvapi.h"

/* Tells which pair of accessor types below an item's functions really have, and so which cast
   Assign and Print must use. */
enum Form { kU32, kDouble, kText };

/* Any accessor, cast back to its form's type before the call. */
typedef void (*Accessor)(void);

struct Item {
  const char *name;
  enum Form form;
  Accessor get;
  Accessor set;
};

/* These must match the accessor prototypes in zvapi.h exactly. The casts in the table silence the
   compiler, and C leaves a call through a mismatched function type undefined. */
typedef int32_t (*GetU32)(const QuotaRecord *, uint32_t *);
typedef int32_t (*SetU32)(QuotaRecord *, uint32_t);
typedef int32_t (*GetDouble)(const QuotaRecord *, double *);
typedef int32_t (*SetDouble)(QuotaRecord *, double);
typedef int32_t (*GetText)(const QuotaRecord *, char *, uint32_t);
typedef int32_t (*SetText)(QuotaRecord *, const char *);

/* Field is the spelling users type and Name the suffix pasted onto the accessor names. They are
   separate because a field such as L1-Enabled has a hyphen, which no C identifier can hold. */
#define U32(Field, Name) {Field, kU32, (Accessor)ZVGetItem_##Name, (Accessor)ZVSetItem_##Name}
#define DBL(Field, Name) {Field, kDouble, (Accessor)ZVGetItem_##Name, (Accessor)ZVSetItem_##Name}
#define TXT(Field, Name) {Field, kText, (Accessor)ZVGetItem_##Name, (Accessor)ZVSetItem_##Name}

/* The fields in the order of the definition's text form. */
static const struct Item kItems[] = {
    DBL("Quota", Quota),
    U32("IncludeSubs", IncludeSubs),
    U32("L1-Enabled", L1_Enabled),
    DBL("L1-Threshold", L1_Threshold),
    U32("L1-Action", L1_Action),
    U32("L1-UserNotify", L1_UserNotify),
    U32("L1-AdminNotify", L1_AdminNotify),
    U32("L2-Enabled", L2_Enabled),
    DBL("L2-Threshold", L2_Threshold),
    U32("L2-Action", L2_Action),
    U32("L2-UserNotify", L2_UserNotify),
    U32("L2-AdminNotify", L2_AdminNotify),
    U32("L3-Enabled", L3_Enabled),
    DBL("L3-Threshold", L3_Threshold),
    U32("L3-Action", L3_Action),
    U32("L3-UserNotify", L3_UserNotify),
    U32("L3-AdminNotify", L3_AdminNotify),
    TXT("UserMachine", UserMachine),
    TXT("UserMailAddress", UserMailAddress),
    TXT("AdminMachine", AdminMachine),
    TXT("AdminMailAddress", AdminMailAddress),
    U32("Status", Status),
    TXT("Editor", Editor),
    U32("AccessMode", AccessMode),
    U32("PollInterval", PollInterval),
    U32("ObjectType", ObjectType),
    TXT("UserExecName", UserExecName),
    TXT("UserExecParams", UserExecParams),
    TXT("AdminExecName", AdminExecName),
    TXT("AdminExecParams", AdminExecParams),
    U32("Enabled", Enabled),
};
/* Derived from the table, so a new row is found, assigned and printed without further changes. */
#define ITEM_COUNT (sizeof kItems / sizeof kItems[0])

/* Returns the exit status for bad arguments, so that callers can write "return Usage()". Failed
   does the same with 1 for library errors. */
static int Usage(void) {
  fprintf(stderr,
          "usage: zvexample SERVER set quota|template NAME [FIELD=VALUE ...]\n"
          "       zvexample SERVER get|delete quota|template NAME\n"
          "       zvexample SERVER list quota|template\n");
  return 2;
}

static int Failed(const char *function, int32_t code) {
  fprintf(stderr, "zvexample: %s: %d\n", function, (int)code);
  return 1;
}

/* NAME need not end at LENGTH, since Assign passes a pointer into "FIELD=VALUE". Comparing lengths
   first keeps a prefix from matching: "L1" would otherwise find "L1-Enabled". Case matters. */
static const struct Item *FindItem(const char *name, size_t length) {
  size_t i;
  for (i = 0; i < ITEM_COUNT; ++i) {
    if (strlen(kItems[i].name) == length && strncmp(kItems[i].name, name, length) == 0) {
      return &kItems[i];
    }
  }
  return NULL;
}

/* Applies FIELD=VALUE to RECORD: 0, 2 for a bad assignment, 1 for a library error. */
static int Assign(QuotaRecord *record, const char *assignment) {
  /* The first "=" splits the assignment, so a text value may hold more of them:
     "UserExecParams=a=b" sets "a=b". */
  const char *equals = strchr(assignment, '=');
  const struct Item *item;
  const char *value;
  char *end = NULL;
  int32_t result = ZV_OK;
  /* The null test must come first, because the length passed to FindItem is computed from equals. */
  if (equals == NULL || (item = FindItem(assignment, (size_t)(equals - assignment))) == NULL) {
    fprintf(stderr, "zvexample: not a FIELD=VALUE of a known field: %s\n", assignment);
    return 2;
  }
  value = equals + 1;
  switch (item->form) {
    case kU32: {
      unsigned long number = strtoul(value, &end, 10);
      /* An empty value needs its own test, since strtoul would stop at its terminator and look
         successful. The test of *end rejects trailing characters, as in "12x". The break leads to
         the shared message after the switch. */
      if (*value == '\0' || *end != '\0' || number > 0xFFFFFFFFul) break;
      result = ((SetU32)item->set)(record, (uint32_t)number);
      return result == ZV_OK ? 0 : Failed("ZVSetItem", result);
    }
    case kDouble: {
      double number = strtod(value, &end);
      if (*value == '\0' || *end != '\0') break;
      result = ((SetDouble)item->set)(record, number);
      return result == ZV_OK ? 0 : Failed("ZVSetItem", result);
    }
    /* Text is not parsed, so "Editor=" passes an empty string to the setter. */
    case kText:
      result = ((SetText)item->set)(record, value);
      return result == ZV_OK ? 0 : Failed("ZVSetItem", result);
  }
  fprintf(stderr, "zvexample: not a number for %s: %s\n", item->name, value);
  return 2;
}

static int Print(const QuotaRecord *record) {
  /* Static, which keeps a buffer of this size off the stack; each text field overwrites the
     previous one. */
  static char text[ZV_LONG_TEXT_SIZE];
  size_t i;
  for (i = 0; i < ITEM_COUNT; ++i) {
    const struct Item *item = &kItems[i];
    int32_t result = ZV_OK;
    /* Numbers start at zero because each line is printed before the getter's result is examined. */
    uint32_t u32 = 0;
    double real = 0;
    switch (item->form) {
      case kU32:
        result = ((GetU32)item->get)(record, &u32);
        printf("  %s: %lu\n", item->name, (unsigned long)u32);
        break;
      case kDouble:
        result = ((GetDouble)item->get)(record, &real);
        printf("  %s: %.15g\n", item->name, real);
        break;
      case kText:
        result = ((GetText)item->get)(record, text, sizeof text);
        printf("  %s: %s\n", item->name, text);
        break;
    }
    if (result != ZV_OK) return Failed("ZVGetItem", result);
  }
  return 0;
}

/* The count is only printed; the walk itself runs until the library reports the end. The names
   belong to the library and are not freed here. */
static int List(ZVSession *session, int quotas) {
  const char *name = NULL;
  uint32_t count = 0;
  int32_t result = quotas ? ZVGetQuotaCount(session, &count) : ZVGetTemplateCount(session, &count);
  if (result != ZV_OK) return Failed(quotas ? "ZVGetQuotaCount" : "ZVGetTemplateCount", result);
  printf("%lu %s\n", (unsigned long)count, quotas ? "quota(s)" : "template(s)");
  result = quotas ? ZVFirstQuota(session, &name) : ZVFirstTemplate(session, &name);
  while (result == ZV_OK) {
    printf("  %s\n", name);
    result = quotas ? ZVNextQuota(session, &name) : ZVNextTemplate(session, &name);
  }
  /* Running out of names is the normal end of the loop and has its own code for each kind. With an
     empty list the first call can end the walk at once. */
  if (result != (quotas ? ZV_NO_MORE_QUOTAS : ZV_NO_MORE_TEMPLATES)) {
    return Failed(quotas ? "ZVNextQuota" : "ZVNextTemplate", result);
  }
  return 0;
}

/* ARGV is already shifted by main: argv[0] is NAME and assignments start at argv[1]. The value
   returned becomes the exit status unless ZVExit fails after a success. */
static int Run(ZVSession *session, const char *command, int quotas, int argc, char **argv) {
  QuotaRecord *record = NULL;
  int32_t result;
  int status = 0;
  int i;
  if (strcmp(command, "list") == 0) return argc == 0 ? List(session, quotas) : Usage();
  if (argc < 1) return Usage();
  if (strcmp(command, "delete") == 0) {
    if (argc != 1) return Usage();
    result = quotas ? ZVDeleteQuota(session, argv[0]) : ZVDeleteTemplate(session, argv[0]);
    if (result != ZV_OK) return Failed(quotas ? "ZVDeleteQuota" : "ZVDeleteTemplate", result);
    printf("deleted %s\n", argv[0]);
    return 0;
  }
  if (strcmp(command, "get") != 0 && strcmp(command, "set") != 0) return Usage();
  if (strcmp(command, "get") == 0 && argc != 1) return Usage();
  /* Both get and set start by fetching, so set changes only the named fields and stores the rest
     as read. The record comes back allocated and is released below. */
  result = quotas ? ZVGetQuota_VB(session, argv[0], &record)
                  : ZVGetTemplate_VB(session, argv[0], &record);
  if (result != ZV_OK) return Failed(quotas ? "ZVGetQuota_VB" : "ZVGetTemplate_VB", result);
  if (strcmp(command, "set") == 0) {
    /* Stops at the first assignment that fails, and the store below is then skipped, so a
       definition is never stored with only some of its changes. */
    for (i = 1; i < argc && status == 0; ++i) status = Assign(record, argv[i]);
    if (status == 0) {
      result = quotas ? ZVSetQuota(session, argv[0], record)
                      : ZVSetTemplate(session, argv[0], record);
      if (result != ZV_OK) {
        status = Failed(quotas ? "ZVSetQuota" : "ZVSetTemplate", result);
      } else {
        printf("stored %s\n", argv[0]);
      }
    }
  } else {
    printf("%s\n", argv[0]);
    status = Print(record);
  }
  /* No path returns between the successful fetch and this point, so the record is released after
     failures too. */
  free(record);
  return status;
}

int main(int argc, char **argv) {
  ZVSession *session = NULL;
  const char *server;
  int quotas;
  int status;
  int32_t result;
  /* The shortest valid command is "SERVER list quota", which makes four arguments with the program
     name. Run checks the number of those that follow. */
  if (argc < 4) return Usage();
  if (strcmp(argv[3], "quota") == 0) {
    quotas = 1;
  } else if (strcmp(argv[3], "template") == 0) {
    quotas = 0;
  } else {
    return Usage();
  }
  /* Assignments are checked on a scratch record before the server is touched. */
  if (strcmp(argv[2], "set") == 0 && argc > 5) {
    /* Run applies the same assignments again to the fetched record; this pass only finds errors
       early. "Quota=abc" thus exits with 2 before ZVInit is called. If the allocation fails, the
       loop is skipped and free receives NULL, which C allows. */
    QuotaRecord *scratch = calloc(1, sizeof(QuotaRecord));
    int i;
    status = scratch == NULL ? Failed("calloc", ZV_OUT_OF_MEMORY) : 0;
    for (i = 5; i < argc && status == 0; ++i) status = Assign(scratch, argv[i]);
    free(scratch);
    if (status != 0) return status;
  }
  /* ZVInit takes NULL for the local computer. */
  server = strcmp(argv[1], ".") == 0 ? NULL : argv[1];
  result = ZVInit(server, &session);
  if (result != ZV_OK) return Failed("ZVInit", result);
  status = Run(session, argv[2], quotas, argc - 4, argv + 4);
  /* The session is closed whatever Run returned. A failure here sets the exit status only if Run
     succeeded, so the first error is the one reported to the caller. */
  result = ZVExit(session);
  if (result != ZV_OK && status == 0) status = Failed("ZVExit", result);
  return status;
}
