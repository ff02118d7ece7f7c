/*
 * Gives commands their shared steps: open a server, find a stored name, read the definition, and
 * parse assignments into a record. Failures are printed where they occur, so a caller just passes
 * the exit code on or stops. Names are compared in folded form, while the stored spelling is what
 * goes back to the server.
 */
#include "zvctl/command_support.h"

#include "zvctl/fields.h"

namespace zarvel::zvctl {
std::unique_ptr<Server> OpenServer(const Invocation& invocation, const std::string& name) {
  std::string error;
  std::unique_ptr<Server> server = Server::Open(name, &error);
  if (server == nullptr) Fail(invocation, kExitUnavailable, error);
  return server;
}

std::optional<std::string> FindName(const std::vector<std::string>& names,
                                    const std::string& object) {
  std::string wanted = FoldedObject(object);
  for (const std::string& name : names)
    if (FoldedObject(name) == wanted) return name;
  return std::nullopt;
}

int ReadNamedDefinition(const Invocation& invocation, const std::string& server,
                        const std::string& object, const std::string& missing_hint,
                        FoundDefinition* found) {
  // The open server stays in found, so the caller can go on to write through it.
  found->server = OpenServer(invocation, server);
  if (found->server == nullptr) return kExitUnavailable;
  std::vector<std::string> names;
  // Any nonzero result is a failure code.
  if (int32_t result = found->server->Names(DefinitionKind::kQuota, &names))
    return FailCall(invocation, *found->server, "listing the definitions", result);
  std::optional<std::string> name = FindName(names, object);
  if (!name)
    return Fail(invocation, kExitUnavailable,
                found->server->name() + ": no definition for " + object + missing_hint);
  found->name = *name;
  if (int32_t result = found->server->Get(DefinitionKind::kQuota, *name, &found->record))
    return FailCall(invocation, *found->server, "reading " + ObjectPath(*name), result);
  return kExitOk;
}

bool MatchesPattern(const std::string& pattern, const std::string& object) {
  if (pattern == "*") return true;
  std::string folded = FoldedObject(object);
  // The star counts only at the end and is cut off before folding. For "Data*" the folded "Data"
  // is compared with the start of the object; a shorter object does not match.
  if (!pattern.empty() && pattern.back() == '*') {
    std::string prefix = FoldedObject(pattern.substr(0, pattern.size() - 1));
    return folded.compare(0, prefix.size(), prefix) == 0;
  }
  return folded == FoldedObject(pattern);
}

bool SplitAssignment(const std::string& word, std::string* field, std::string* value) {
  size_t equals = word.find('=');
  // The first "=" splits the word: "a=b=c" gives "a" and "b=c", "a=" gives an empty value, and
  // "=5" is refused.
  if (equals == std::string::npos || equals == 0) return false;
  *field = word.substr(0, equals);
  *value = word.substr(equals + 1);
  return true;
}

bool ApplyAssignments(const Invocation& invocation, const std::vector<std::string>& assignments,
                      QuotaRecord* record) {
  for (const std::string& word : assignments) {
    std::string name, value;
    if (!SplitAssignment(word, &name, &value)) {
      Fail(invocation, kExitUsage, "not FIELD=VALUE: " + word);
      return false;
    }
    const Field* field = FindField(name);
    if (field == nullptr) {
      Fail(invocation, kExitUsage, "no field named " + name + " (zvctl show lists the fields)");
      return false;
    }
    // SetField returns a reason on failure and nothing on success. Earlier words stay applied when
    // a later one fails.
    if (std::optional<std::string> why = SetField(record, *field, value)) {
      Fail(invocation, kExitUsage, std::string(field->name) + ": " + *why);
      return false;
    }
  }
  return true;
}

int FailCall(const Invocation& invocation, const Server& server, const std::string& action,
             int32_t code) {
  return Fail(invocation, kExitUnavailable,
              server.name() + ": " + action + " failed: " + ResultText(code));
}

}  // namespace zarvel::zvctl
