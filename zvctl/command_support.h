// Steps that several commands share: opening a server with the error said,
// finding a definition by its object path, matching a list pattern.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zvctl/command.h"
#include "zvctl/server.h"

namespace zarvel::zvctl {

// Opens NAME; on failure prints why and returns null (exit kExitUnavailable).
std::unique_ptr<Server> OpenServer(const Invocation& invocation, const std::string& name);

// The stored key name of the quota for OBJECT (either slash, any letter case)
// among NAMES, or nothing.
std::optional<std::string> FindName(const std::vector<std::string>& names,
                                    const std::string& object);

// Whether OBJECT matches PATTERN: "*" matches all, "P*" every object beginning
// with P, anything else that one object (either slash, any letter case).
bool MatchesPattern(const std::string& pattern, const std::string& object);

// A quota definition found on its server and read.
struct FoundDefinition {
  std::unique_ptr<Server> server;
  std::string name;    // the stored key name
  QuotaRecord record;  // as stored
};

// Opens SERVER, finds the quota for OBJECT (as FindName) and reads it into
// *FOUND: kExitOk, or the exit status after saying why (MISSING_HINT is added
// to the words for a definition that is not there).
int ReadNamedDefinition(const Invocation& invocation, const std::string& server,
                        const std::string& object, const std::string& missing_hint,
                        FoundDefinition* found);

// Splits "FIELD=VALUE"; false when there is no "=" or no field name.
bool SplitAssignment(const std::string& word, std::string* field, std::string* value);

// Applies the FIELD=VALUE words ASSIGNMENTS to RECORD. On the first bad one,
// prints "FIELD: why" and returns false (RECORD may be partly changed; callers
// work on a copy and write nothing).
bool ApplyAssignments(const Invocation& invocation, const std::vector<std::string>& assignments,
                      QuotaRecord* record);

// Prints the library's failure of ACTION on SERVER and returns kExitUnavailable.
int FailCall(const Invocation& invocation, const Server& server, const std::string& action,
             int32_t code);

}  // namespace zarvel::zvctl
