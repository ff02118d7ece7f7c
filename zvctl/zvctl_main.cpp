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
#include "zvctl/option_table.h"

namespace zarvel::zvctl {
namespace {

// getopt ids: kFirstOptionId + the option's row in the option table.
constexpr int kFirstOptionId = 256;

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: zvctl [--help] [--version] COMMAND [OPTIONS] ARGUMENTS\n"
               "The quota definitions of Zarvel file servers: read, change, and keep a fleet\n"
               "as a TOML file says.\n\nCommands:\n");
  for (const Command& command : Commands())
    std::fprintf(out, "  %-9s %s\n            %s\n", command.name, command.synopsis,
                 command.summary);
  std::fprintf(out, "\nOptions:\n%s", OptionHelp().c_str());
  std::fprintf(out,
               "\nSizes take units: K, M, G, T and KiB, MiB... are powers of 1024; KB, MB...\n"
               "powers of 1000. Exit status: 0 done, 1 usage error, 2 a server cannot be\n"
               "reached or a definition is missing, 3 plan/drift found changes.\n"
               "See docs/zvctl.md or zvctl(1).\n");
}

int Main(int argc, char** argv) {
  std::span<const OptionSpec> specs = OptionSpecs();
  std::vector<host::LongOption> options;
  for (size_t i = 0; i < specs.size(); ++i)
    options.push_back({specs[i].name, specs[i].value_name != nullptr,
                       kFirstOptionId + static_cast<int>(i), specs[i].short_name});
  host::ParsedCommandLine parsed = host::ParseCommandLine(argc, argv, options);
  Invocation invocation;
  if (!parsed.error.empty())
    return Fail(invocation, kExitUsage, parsed.error + " (zvctl --help lists the options)");
  auto spec_of = [&](const host::ParsedOption& option) -> const OptionSpec& {
    return specs[static_cast<size_t>(option.id - kFirstOptionId)];
  };
  bool help = false;
  for (const host::ParsedOption& option : parsed.options) {
    const std::string name = spec_of(option).name;
    if (name == "version") {
      std::printf("zvctl (Zarvel) %s\n%s\n", ZARVEL_VERSION, ZARVEL_COPYRIGHT);
      return kExitOk;
    }
    help |= name == "help";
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
  std::vector<const OptionSpec*> given;
  for (const host::ParsedOption& option : parsed.options) {
    const OptionSpec& spec = spec_of(option);
    if (spec.command_bit != 0 && (command->options & spec.command_bit) == 0)
      return Fail(invocation, kExitUsage,
                  std::string("--") + spec.name + " is not an option of " + command->name);
    for (const OptionSpec* earlier : given)
      if (spec.exclusive_group != 0 && earlier->exclusive_group == spec.exclusive_group &&
          earlier != &spec)
        return Fail(invocation, kExitUsage,
                    std::string("--") + earlier->name + " and --" + spec.name +
                        " exclude each other");
    given.push_back(&spec);
    if (spec.apply != nullptr) spec.apply(&invocation.options, option.value);
  }
  invocation.args.assign(parsed.operands.begin() + 1, parsed.operands.end());
  // Every command works on the store: one that cannot be used is named with
  // the reason, instead of every machine seeming unreachable or absent.
  if (host::SayIfStoreUnusable("zvctl")) return kExitUnavailable;
  const int status = command->run(invocation);
  // A store found damaged during the work: what was shown is not the whole truth.
  return host::SayIfStoreFailed("zvctl") ? kExitUnavailable : status;
}

}  // namespace
}  // namespace zarvel::zvctl

int main(int argc, char** argv) { return zarvel::zvctl::Main(argc, argv); }
