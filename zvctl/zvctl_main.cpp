// zvctl: the administrator's front end to the quota definitions of a fleet of
// file servers (docs/zvctl.md). This file parses the command line and hands it
// to the command's entry in the command table.
#include <cstdio>
#include <string>

#include "platform/process/command_options.h"
#include "platform/store/store_failure.h"
#include "zarvel_banner.h"
#include "zarvel_version.h"
#include "zvctl/command_table.h"

namespace zarvel::zvctl {
namespace {

enum OptionId : int {
  kJson = 256,
  kCsv,
  kBytes,
  kDryRun,
  kYes,
  kTemplate,
  kPrefix,
  kSince,
  kFollow,
  kDomain,
  kAll,
  kHtml,
  kHelp,
  kVersion,
};

struct OptionInfo {
  host::LongOption option;
  unsigned command_bit;  // 0: taken by every command
};

const std::vector<OptionInfo>& OptionTable() {
  static const std::vector<OptionInfo> table = {
      {{"json", false, kJson, 0}, kOptFormat},
      {{"csv", false, kCsv, 0}, kOptFormat},
      {{"bytes", false, kBytes, 0}, kOptFormat},
      {{"dry-run", false, kDryRun, 'n'}, kOptDryRun},
      {{"yes", false, kYes, 'y'}, kOptYes},
      {{"template", true, kTemplate, 0}, kOptTemplate},
      {{"prefix", true, kPrefix, 0}, kOptPrefix},
      {{"since", true, kSince, 0}, kOptSince},
      {{"follow", false, kFollow, 'f'}, kOptFollow},
      {{"domain", true, kDomain, 0}, kOptDomain},
      {{"all", false, kAll, 0}, kOptDomain},
      {{"html", true, kHtml, 0}, kOptHtml},
      {{"help", false, kHelp, 'h'}, 0},
      {{"version", false, kVersion, 'V'}, 0},
  };
  return table;
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: zvctl [--help] [--version] COMMAND [OPTIONS] ARGUMENTS\n"
               "The quota definitions of Zarvel file servers: read, change, and keep a fleet\n"
               "as a TOML file says.\n\nCommands:\n");
  for (const Command& command : Commands())
    std::fprintf(out, "  %-9s %s\n            %s\n", command.name, command.synopsis,
                 command.summary);
  std::fprintf(out,
               "\nOptions:\n"
               "  --json            one JSON document\n"
               "  --csv             comma-separated values (RFC 4180)\n"
               "  --bytes           exact byte counts instead of 1.5 GiB\n"
               "  -n, --dry-run     say what would be written, write nothing\n"
               "  -y, --yes         delete more than one definition without asking\n"
               "  --template NAME   new: start from the server's template NAME\n"
               "  --prefix P        delete: every definition whose object begins with P\n"
               "  --domain D, --all status, report: the machines of domain D, or of every domain\n"
               "  --since TIME      events, history: from TIME on (2026-12-22T08:00:00Z, 1h, 30m)\n"
               "  --html FILE       report: write the page to FILE\n"
               "  -f, --follow      events: keep printing new events\n"
               "  -h, --help        this text;  -V, --version  the version\n"
               "\nSizes take units: K, M, G, T and KiB, MiB... are powers of 1024; KB, MB...\n"
               "powers of 1000. Exit status: 0 done, 1 usage error, 2 a server cannot be\n"
               "reached or a definition is missing, 3 plan/drift found changes.\n"
               "See docs/zvctl.md or zvctl(1).\n");
}

int Main(int argc, char** argv) {
  std::vector<host::LongOption> options;
  for (const OptionInfo& info : OptionTable()) options.push_back(info.option);
  host::ParsedCommandLine parsed = host::ParseCommandLine(argc, argv, options);
  Invocation invocation;
  if (!parsed.error.empty()) {
    Fail(invocation, kExitUsage, parsed.error + " (zvctl --help lists the options)");
    return kExitUsage;
  }
  bool help = false;
  for (const host::ParsedOption& option : parsed.options) {
    if (option.id == kVersion) {
      std::printf("zvctl (Zarvel) %s\n%s\n", ZARVEL_VERSION, ZARVEL_COPYRIGHT);
      return kExitOk;
    }
    if (option.id == kHelp) help = true;
  }
  if (parsed.operands.empty()) {
    PrintUsage(help ? stdout : stderr);
    return help ? kExitOk : kExitUsage;
  }
  const Command* command = FindCommand(parsed.operands.front());
  if (command == nullptr)
    return Fail(invocation, kExitUsage,
                "unknown command '" + parsed.operands.front() + "' (zvctl --help lists them)");
  if (help) {
    std::printf("usage: zvctl %s %s\n%s\n", command->name, command->synopsis, command->summary);
    return kExitOk;
  }
  Options& o = invocation.options;
  bool json = false, csv = false;
  for (const host::ParsedOption& option : parsed.options) {
    for (const OptionInfo& info : OptionTable()) {
      if (info.option.id != option.id || info.command_bit == 0) continue;
      if ((command->options & info.command_bit) == 0)
        return Fail(invocation, kExitUsage,
                    std::string("--") + info.option.name + " is not an option of " +
                        command->name);
    }
    switch (option.id) {
      case kJson: json = true; o.output.format = Format::kJson; break;
      case kCsv: csv = true; o.output.format = Format::kCsv; break;
      case kBytes: o.output.exact_bytes = true; break;
      case kDryRun: o.dry_run = true; break;
      case kYes: o.yes = true; break;
      case kTemplate: o.template_name = option.value; break;
      case kPrefix: o.prefix = option.value; break;
      case kSince: o.since = option.value; break;
      case kFollow: o.follow = true; break;
      case kDomain: o.domain = option.value; break;
      case kAll: o.all = true; break;
      case kHtml: o.html = option.value; break;
      default: break;
    }
  }
  if (json && csv) return Fail(invocation, kExitUsage, "--json and --csv exclude each other");
  invocation.args.assign(parsed.operands.begin() + 1, parsed.operands.end());
  // Every command works on the store: one that cannot be used is named with
  // the reason, instead of every machine seeming unreachable or absent.
  if (host::SayIfStoreUnusable("zvctl")) return kExitUnavailable;
  return command->run(invocation);
}

}  // namespace
}  // namespace zarvel::zvctl

int main(int argc, char** argv) { return zarvel::zvctl::Main(argc, argv); }
