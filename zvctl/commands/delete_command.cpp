// zvctl delete SERVER OBJECT | SERVER --prefix P: deletes one definition, or
// every one whose object begins with P after a question (unless --yes).
#include <cstring>

#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/output/change_report.h"

namespace zarvel::zvctl {
namespace {

// Asks on the error stream and reads the answer from the input.
bool Confirm(const Invocation& invocation, const std::string& question) {
  // The question has no newline at its end, so it is flushed by hand; otherwise it could still sit
  // in a buffer while the program waits for the answer.
  std::fprintf(invocation.err, "%s [y/N] ", question.c_str());
  std::fflush(invocation.err);
  char answer[16] = {};
  // End of input or a read error counts as no. Of the answer just the first character matters: "y"
  // and "Yes" agree, while an empty line or " y" declines.
  if (std::fgets(answer, sizeof answer, invocation.in) == nullptr) return false;
  return answer[0] == 'y' || answer[0] == 'Y';
}

}  // namespace

// Matches are gathered into one change list before anything is deleted, so the question can give
// the exact count and a refusal leaves the server untouched.
int RunDelete(const Invocation& invocation) {
  const std::vector<std::string>& args = invocation.args;
  const std::string& prefix = invocation.options.prefix;
  bool by_prefix = !prefix.empty();
  // With a prefix the server stands alone; without one exactly two arguments are required, which
  // is what makes reading args[1] further down valid.
  if (args.size() != (by_prefix ? 1u : 2u))
    return Fail(invocation, kExitUsage, "usage: zvctl delete SERVER OBJECT | SERVER --prefix P");
  std::unique_ptr<Server> server = OpenServer(invocation, args[0]);
  if (server == nullptr) return kExitUnavailable;
  std::vector<std::string> names;
  if (int32_t result = server->Names(DefinitionKind::kQuota, &names))
    return FailCall(invocation, *server, "listing the definitions", result);

  ServerChanges changes;
  changes.server = server->name();
  for (const std::string& name : names) {
    bool match = by_prefix ? MatchesPattern(prefix + "*", name) : SameObject(name, args[1]);
    if (match)
      changes.changes.push_back(
          {DefinitionKind::kQuota, Action::kDelete, ObjectPath(name), name, {}, nullptr});
  }
  if (changes.changes.empty())
    return Fail(invocation, kExitUnavailable,
                server->name() + ": no definition " + (by_prefix ? "below " + prefix : "for " + args[1]));
  bool dry_run = invocation.options.dry_run;
  // A dry run, a single match or --yes skips the question, because the conditions are tested from
  // left to right and Confirm comes last.
  if (!dry_run && changes.changes.size() > 1 && !invocation.options.yes &&
      !Confirm(invocation, "Delete " + std::to_string(changes.changes.size()) +
                               " definitions on " + server->name() + "?"))
    return Fail(invocation, kExitUsage, "nothing deleted");
  // A change that fails does not end the loop; the remaining ones are still carried out and the
  // failures are counted for the exit code.
  if (!dry_run)
    for (Change& change : changes.changes) Carry(server.get(), &change);
  // The braces copy the change list, so this has to come after Carry has worked on the entries.
  PrintChanges({changes}, ReportMode::kApplied, dry_run, invocation.options.output,
               invocation.out);
  return CountFailures({changes}) ? kExitUnavailable : kExitOk;
}

}  // namespace zarvel::zvctl
