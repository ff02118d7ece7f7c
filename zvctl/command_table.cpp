/*
 * Holds the fixed table that ties a command's name to its help text, permitted options and
 * function, with lookup by name and the shared error printer. FindCommand returns a row of that
 * table, whose run member takes the invocation and returns the exit code.
 */
#include "zvctl/command_table.h"

namespace zarvel::zvctl {
namespace {

// Values follow the member order of Command. Options are combined with |, and one bit can cover
// several: kOptDomain admits both --domain and --all.
constexpr Command kCommands[] = {
    {"list", "SERVER [PATTERN]",
     "the quota definitions of SERVER (PATTERN: a prefix ending in *, or one object)",
     kOptFormat, RunList},
    {"show", "SERVER OBJECT", "every field of one quota definition", kOptFormat, RunShow},
    {"templates", "SERVER", "the notification templates of SERVER", kOptFormat, RunTemplates},
    {"set", "SERVER OBJECT FIELD=VALUE...", "change fields of an existing definition",
     kOptFormat | kOptDryRun, RunSet},
    {"new", "SERVER OBJECT [FIELD=VALUE...]",
     "define a quota (from the defaults or --template NAME)",
     kOptFormat | kOptDryRun | kOptTemplate, RunNew},
    {"delete", "SERVER OBJECT | SERVER --prefix P",
     "delete one definition, or every one below a prefix", kOptFormat | kOptDryRun | kOptYes |
     kOptPrefix, RunDelete},
    {"status", "[SERVER... | --domain D | --all]", "one line per machine", kOptFormat | kOptDomain,
     RunStatus},
    {"events", "SERVER [--since TIME] [--follow]", "the quota service's event log",
     kOptFormat | kOptSince | kOptFollow, RunEvents},
    {"history", "SERVER OBJECT [--since TIME]",
     "the usage of one definition over time, as the quota service recorded it",
     kOptFormat | kOptSince, RunHistory},
    {"report", "--html FILE [SERVER... | --domain D | --all]",
     "a page of the servers' usage with charts and forecasts", kOptHtml | kOptDomain, RunReport},
    {"plan", "FILE", "what apply would change on the servers of a fleet file", kOptFormat,
     RunPlan},
    {"apply", "FILE", "make the servers of a fleet file as it says", kOptFormat | kOptDryRun,
     RunApply},
    {"drift", "FILE", "plan for monitoring: exit 3 when a server has drifted", kOptFormat,
     RunDrift},
};

}  // namespace

// The span refers to static storage, so it stays valid for the whole run.
std::span<const Command> Commands() { return kCommands; }

// The match is exact, including letter case; an unknown name gives null.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

// The message is an argument, not the format, so a percent sign in it prints as it stands.
// Returning the code lets callers report and exit in one statement.
int Fail(const Invocation& invocation, int code, const std::string& message) {
  std::fprintf(invocation.err, "zvctl: %s\n", message.c_str());
  return code;
}

}  // namespace zarvel::zvctl
