// zvset's command-line qualifiers (prefixes compared case-sensitively):
//
//   /QS=nn      quota size in bytes ("%I64d"; a value that does not convert is
//               ignored, a number with anything after it is illegal)
//   /UP=xx      user popup recipient     /AP=xx     admin popup recipient
//   /UM='xx'    user mail recipient      /AM='xx'   admin mail recipient
//   /TC=xx      target computer (a name with anything after it, such as a
//               blank or a backslash, is illegal)
//
// A quoted value ends at its closing quote; without one in the same argument it
// may take the next argument as its second word ("/AM='Mail Desk'" arrives as
// "/AM='Mail" and "Desk'"), when that one exists, does not begin with a backslash
// and holds a quote; it is then consumed. An argument of fewer than 6 characters
// is illegal; a longer one matching no prefix is ignored. Later qualifiers
// override earlier ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/zvset/settings_file.h"

namespace zarvel::admin {

constexpr size_t kMinQualifierLength = 6;
// Longest recipient text (255-character buffers with their NUL).
constexpr size_t kMaxRecipientLength = 254;
// Longest target computer name (40-character buffer with its NUL).
constexpr size_t kMaxTargetLength = 39;

struct Qualifiers {
  std::optional<int64_t> quota;
  std::optional<std::string> user_popup;
  std::optional<std::string> user_mail;
  std::optional<std::string> admin_popup;
  std::optional<std::string> admin_mail;
  std::optional<std::string> target;
};

// Parses ARGS (the arguments after the object) into *OUT. On failure false and
// *MESSAGE holds the text to print: "Illegal Parameter: " ARG for a short
// argument, a value longer than its buffer, a /QS number followed by anything
// or a /TC value that is not a computer name, or "Missing termination character
// (') in: " ARG.
bool ParseQualifiers(const std::vector<std::string>& args, Qualifiers* out, std::string* message);

// The quota size and the recipients of Q, where given, replace those of *SETTINGS.
void ApplyQualifiers(const Qualifiers& q, QuotaSettings* settings);

}  // namespace zarvel::admin
