/*
 * Turns a parameter text into the argument list of a program. The text is split first and
 * placeholders are filled in afterwards, so spaces or quotes in a value cannot change the number
 * of arguments.
 */
#include "service/program_arguments.h"

namespace zarvel::service {

std::vector<std::string> SplitParameters(const std::string& parameters) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      // Quotes only switch the grouping and do not end an argument, so x"a b"y becomes the single
      // argument xa by.
      in_argument = true;  // "" is an empty argument
    } else if (c == ' ' && !quoted) {
      // in_argument is false between arguments, so a run of spaces adds no empty ones.
      if (in_argument) arguments.push_back(current);
      current.clear();
      in_argument = false;
    } else {
      current.push_back(c);
      in_argument = true;
    }
  }
  if (in_argument) arguments.push_back(current);
  return arguments;
}

std::string ReplacePlaceholders(const std::string& argument, const Placeholders& values) {
  std::string out;
  size_t i = 0;
  while (i < argument.size()) {
    if (argument[i] == '%') {
      size_t close = argument.find('%', i + 1);
      if (close != std::string::npos) {
        auto found = values.find(argument.substr(i + 1, close - i - 1));
        if (found != values.end()) {
          out += found->second;
          // Continues after the closing percent sign, so the inserted value is not scanned.
          i = close + 1;
          continue;
        }
      }
    }
    // An unknown name gives up only its first percent sign, and its closing one may open the next
    // placeholder: with LEVEL as 2, %X%LEVEL% becomes %X2.
    out.push_back(argument[i++]);
  }
  return out;
}

std::vector<std::string> ProgramArguments(const std::string& parameters,
                                          const Placeholders& values) {
  std::vector<std::string> arguments = SplitParameters(parameters);
  for (std::string& a : arguments) a = ReplacePlaceholders(a, values);
  return arguments;
}

}  // namespace zarvel::service
