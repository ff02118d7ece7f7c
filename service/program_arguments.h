// The arguments of a notification program (a definition's UserExecParams or
// AdminExecParams): the text is split at spaces, double quotes group (and are
// removed; an unclosed quote runs to the end), and then the placeholders are
// replaced inside each argument. A replacement is never split again and never
// searched for placeholders, so an object named "a; b %LEVEL%" stays one
// argument, as written.
//
//   %SERVER%   the machine      %OBJECT%  the object as defined
//   %LEVEL%    1 to 3           %PERCENT% usage in whole percent of the quota
//   %USED%     bytes used       %QUOTA%   the quota in bytes
//
// Any other text between percent signs stays as it is.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zarvel::service {

std::vector<std::string> SplitParameters(const std::string& parameters);

// NAME (without the percent signs) -> value.
using Placeholders = std::map<std::string, std::string>;

std::string ReplacePlaceholders(const std::string& argument, const Placeholders& values);

// SplitParameters, then ReplacePlaceholders in each argument.
std::vector<std::string> ProgramArguments(const std::string& parameters,
                                          const Placeholders& values);

}  // namespace zarvel::service
