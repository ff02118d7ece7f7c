/*
 * Holds the command line options as a constant table that the parser can walk and OptionHelp
 * prints. Each row carries a small function that stores the option in Options, so code going
 * through the table needs no branch per option. Row order is the order of the help text.
 */
#include "zvctl/option_table.h"

#include <algorithm>

#include "zvctl/command_table.h"

namespace zarvel::zvctl {
namespace {

constexpr int kFormatGroup = 1;  // --json, --csv: one output format

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// OptionSpec. Options without a value ignore their second argument. The json and csv rows write
// the same member, so if both were applied the later would win; their shared group marks them as
// exclusive. The domain and all rows share one command bit, so a command takes both or neither.
constexpr OptionSpec kOptions[] = {
    {"json", 0, nullptr, kOptFormat, kFormatGroup, "one JSON document",
     [](Options* o, const std::string&) { o->output.format = Format::kJson; }},
    {"csv", 0, nullptr, kOptFormat, kFormatGroup, "comma-separated values (RFC 4180)",
     [](Options* o, const std::string&) { o->output.format = Format::kCsv; }},
    {"bytes", 0, nullptr, kOptFormat, 0, "exact byte counts instead of 1.5 GiB",
     [](Options* o, const std::string&) { o->output.exact_bytes = true; }},
    {"dry-run", 'n', nullptr, kOptDryRun, 0, "say what would be written, write nothing",
     [](Options* o, const std::string&) { o->dry_run = true; }},
    {"yes", 'y', nullptr, kOptYes, 0, "delete more than one definition without asking",
     [](Options* o, const std::string&) { o->yes = true; }},
    {"template", 0, "NAME", kOptTemplate, 0, "new: start from the server's template NAME",
     [](Options* o, const std::string& v) { o->template_name = v; }},
    {"prefix", 0, "P", kOptPrefix, 0, "delete: every definition whose object begins with P",
     [](Options* o, const std::string& v) { o->prefix = v; }},
    {"domain", 0, "D", kOptDomain, 0, "status, report: the machines of domain D",
     [](Options* o, const std::string& v) { o->domain = v; }},
    {"all", 0, nullptr, kOptDomain, 0, "status, report: the machines of every domain",
     [](Options* o, const std::string&) { o->all = true; }},
    {"since", 0, "TIME", kOptSince, 0,
     "events, history: from TIME on (2026-12-22T08:00:00Z, 1h, 30m)",
     [](Options* o, const std::string& v) { o->since = v; }},
    {"html", 0, "FILE", kOptHtml, 0, "report: write the page to FILE",
     [](Options* o, const std::string& v) { o->html = v; }},
    {"follow", 'f', nullptr, kOptFollow, 0, "events: keep printing new events",
     [](Options* o, const std::string&) { o->follow = true; }},
    {"help", 'h', nullptr, 0, 0, "this text, or with a command its usage", nullptr},
    {"version", 'V', nullptr, 0, 0, "the version", nullptr},
};

}  // namespace

// The span refers to the constant array above and stays valid for the whole run.
std::span<const OptionSpec> OptionSpecs() { return kOptions; }

std::string OptionHelp() {
  std::string text;
  for (const OptionSpec& option : kOptions) {
    // Six blanks take the place of a dash, letter and comma, so the long names line up with or
    // without a short one.
    std::string left = option.short_name ? std::string("  -") + option.short_name + ", " : "      ";
    left += std::string("--") + option.name;
    if (option.value_name) left += std::string(" ") + option.value_name;
    // Pads to column 24, with at least two blanks before the help text. The template option with
    // its NAME is 21 characters, so it gets three; a left part over 22 would push its own help
    // text to the right.
    left.resize(std::max<size_t>(left.size() + 2, 24), ' ');
    text += left + option.help + "\n";
  }
  return text;
}

}  // namespace zarvel::zvctl
