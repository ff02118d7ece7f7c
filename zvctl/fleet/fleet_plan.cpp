/*
 * Turns a loaded fleet file into a list of changes for each server. PlanFleet resolves the entries
 * to server names once, opens each server in turn and hands it to a ServerPlanner, which lists
 * what the server holds, gathers what it should hold and compares the two. Trouble with one server
 * marks that server as skipped and planning goes on, while a PlanFault thrown at any depth ends
 * the whole plan and becomes the error text with its line. This code only reads from the servers;
 * its result is the plan together with the open connections.
 */
#include "zvctl/fleet/fleet_plan.h"

#include <map>
#include <set>

#include "platform/files/find_files.h"
#include "platform/text/text.h"
#include "zvctl/machines.h"

namespace zarvel::zvctl {
namespace {

constexpr char kDomainPrefix[] = "domain:";

// A plan fault tied to a line of the file.
struct PlanFault {
  int line;
  std::string message;
};

// Gives the part after the last separator of either kind: D:\Users\Ann yields Ann. A path without
// a separator comes back whole, and one that ends in a separator yields an empty string.
std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The servers each template and quota entry names, resolved once.
struct ResolvedServers {
  std::vector<std::set<std::string>> templates;
  std::vector<std::set<std::string>> quotas;
};

// Element i of each vector belongs to entry i of the fleet's list, so an entry that resolves to no
// server still adds an empty set. Sets make the per-server membership test cheap, and domains are
// not looked up again for each server.
ResolvedServers Resolve(const FleetFile& fleet) {
  ResolvedServers resolved;
  for (const TemplateSpec& spec : fleet.templates) {
    std::vector<std::string> names = ResolveServers(spec.servers);
    resolved.templates.emplace_back(names.begin(), names.end());
  }
  for (const QuotaSpec& spec : fleet.quotas) {
    std::vector<std::string> names = ResolveServers(spec.servers);
    resolved.quotas.emplace_back(names.begin(), names.end());
  }
  return resolved;
}

// What one server should hold: a definition and the entry of the file it
// comes from. Its record is made only while it is compared (a record is large,
// and a plan of thousands that agree with their servers should not hold them).
struct Desired {
  DefinitionKind kind;
  std::string name;  // object path or template name
  std::string dir;   // what {dir} stands for
  // Both pointers refer into the FleetFile, which has to outlive the list.
  const TemplateSpec* template_spec;  // one of the two
  const QuotaSpec* quota_spec;
  int line;
};

// Writes the settings into RECORD on top of what it holds, so later calls override earlier ones.
// The first value that SetField refuses throws, with the line of that setting rather than of its
// entry; a value can fail only here when putting in the directory makes it too long.
void ApplySettings(const std::vector<FieldSetting>& settings, const std::string& dir,
                   const std::string& server, QuotaRecord* record) {
  for (const FieldSetting& setting : settings)
    if (std::optional<std::string> why =
            SetField(record, *setting.field, ExpandDirectory(setting, dir)))
      throw PlanFault{setting.line, server + ": " + setting.field->name + ": " + *why};
}

// Plans one server. It keeps references to the fleet and the resolved sets and does not own the
// server, so all three must outlive it. Membership is tested with the server's own name, which
// must therefore be spelled like the upper-cased names in the sets.
class ServerPlanner {
 public:
  ServerPlanner(const FleetFile& fleet, const ResolvedServers& resolved, Server* server)
      : fleet_(fleet), resolved_(resolved), server_(server) {}

  // Plans the server into *CHANGES. False (with CHANGES->error) when the server
  // has to be skipped; PlanFault for a fault of the file.
  bool Plan(ServerChanges* changes) {
    const std::string& name = server_->name();
    std::vector<std::string> quota_names, template_names;
    // Both listings must succeed before anything is compared: a missing name would otherwise look
    // like a definition to create.
    if (int32_t result = server_->Names(DefinitionKind::kTemplate, &template_names))
      return Skip(changes, "listing the templates failed: " + ResultText(result));
    if (int32_t result = server_->Names(DefinitionKind::kQuota, &quota_names))
      return Skip(changes, "listing the definitions failed: " + ResultText(result));
    // Filled before Compare runs, because Base looks up a quota's template in it.
    existing_templates_ = Index(template_names);

    // Templates are gathered before quotas, and Compare keeps that order in the creations and
    // changes it records.
    std::vector<Desired> desired;
    for (size_t i = 0; i < fleet_.templates.size(); ++i) {
      const TemplateSpec& spec = fleet_.templates[i];
      if (!resolved_.templates[i].count(name)) continue;
      desired.push_back({DefinitionKind::kTemplate, spec.name, "", &spec, nullptr, spec.line});
    }
    for (size_t i = 0; i < fleet_.quotas.size(); ++i) {
      const QuotaSpec& spec = fleet_.quotas[i];
      if (!resolved_.quotas[i].count(name)) continue;
      std::vector<std::pair<std::string, std::string>> objects;  // object, {dir}
      if (spec.from_directories) {
        std::vector<std::string> dirs;
        // One failed listing gives up the server before Compare, so no change is planned from a
        // partial set of directories. With pruning on, the quotas of unlisted directories would
        // otherwise be planned for deletion.
        if (unsigned long error = ListDirectories(name, spec.object, &dirs))
          return Skip(changes, "the directories of " + spec.object + " (line " +
                                   std::to_string(spec.line) + ") cannot be listed (error " +
                                   std::to_string(error) + ")");
        // Drops the final * and keeps the separator: D:\Users\* becomes D:\Users\, and the
        // directory ann gives the object D:\Users\ann. The loader refuses a from_directories
        // object that does not end in \*.
        std::string parent = spec.object.substr(0, spec.object.size() - 1);
        for (const std::string& dir : dirs) objects.push_back({parent + dir, dir});
      } else {
        // A single object also has a {dir}, its last component, so D:\Users\Ann puts in Ann.
        objects.push_back({spec.object, LastComponent(spec.object)});
      }
      for (const auto& [object, dir] : objects)
        desired.push_back({DefinitionKind::kQuota, object, dir, nullptr, &spec, spec.line});
    }
    Compare(desired, template_names, quota_names, changes);
    return true;
  }

 private:
  // Maps the folded name to the server's own spelling, which later calls to the server need. If
  // two names fold alike, the first one listed is kept.
  static std::map<std::string, std::string> Index(const std::vector<std::string>& names) {
    std::map<std::string, std::string> index;
    for (const std::string& name : names) index.emplace(FoldedObject(name), name);
    return index;
  }

  // Returns false so that a caller can report and leave in one statement. It is used only before
  // Compare, so the skipped server has no changes recorded.
  bool Skip(ServerChanges* changes, const std::string& why) {
    changes->reachable = false;
    changes->error = server_->name() + ": " + why;
    return false;
  }

  // The record WANT describes.
  void Fill(const Desired& want, QuotaRecord* record) {
    // The record is reused from one definition to the next, so without this reset fields of the
    // previous one would leak into this one.
    ResetRecord(record);
    if (want.template_spec != nullptr) {
      ApplySettings(want.template_spec->fields, "", server_->name(), record);
      return;
    }
    // The template goes in first and the quota's own settings after it, so the quota wins where
    // both set a field.
    Base(*want.quota_spec, record);
    ApplySettings(want.quota_spec->fields, want.dir, server_->name(), record);
  }

  // The record a quota of SPEC starts from: the defaults (in RECORD already),
  // or its template from the file (when declared for this server) or from the
  // server.
  void Base(const QuotaSpec& spec, QuotaRecord* record) {
    if (spec.template_name.empty()) return;
    for (size_t i = 0; i < fleet_.templates.size(); ++i) {
      const TemplateSpec& declared = fleet_.templates[i];
      // A template counts only if the file declares it for this server too; one declared for other
      // servers is passed over and the server's own is tried. The file comes first so that a quota
      // follows the template as it is going to be, not as the server still has it.
      if (!host::EqualNoCase(declared.name, spec.template_name) ||
          !resolved_.templates[i].count(server_->name()))
        continue;
      ApplySettings(declared.fields, "", server_->name(), record);
      return;
    }
    auto found = existing_templates_.find(FoldedObject(spec.template_name));
    if (found == existing_templates_.end())
      throw PlanFault{spec.line, server_->name() + ": no template named " + spec.template_name +
                                     " in the file or on the server"};
    if (int32_t result = server_->Get(DefinitionKind::kTemplate, found->second, record))
      throw PlanFault{spec.line, server_->name() + ": reading template " + found->second +
                                     " failed: " + ResultText(result)};
  }

  void Compare(const std::vector<Desired>& desired, const std::vector<std::string>& template_names,
               const std::vector<std::string>& quota_names, ServerChanges* changes) {
    std::map<std::string, std::string> quotas = Index(quota_names);
    // Serves two purposes: it catches duplicates during the loop, and afterwards it tells pruning
    // which names the file declares.
    std::map<std::string, int> seen[2];  // folded name -> line, per kind
    // Two records of 64 KiB: on the heap, once for every definition.
    auto wanted = std::make_unique<QuotaRecord>();  // zero bytes: ResetRecord's start
    auto stored = std::make_unique<QuotaRecord>();
    for (const Desired& want : desired) {
      int kind = want.kind == DefinitionKind::kQuota ? 0 : 1;
      std::string folded = FoldedObject(want.name);
      auto [at, fresh] = seen[kind].emplace(folded, want.line);
      if (!fresh)
        throw PlanFault{want.line, server_->name() + ": " + want.name + " is declared twice (lines " +
                                       std::to_string(at->second) + " and " +
                                       std::to_string(want.line) + ")"};
      Fill(want, wanted.get());
      const std::map<std::string, std::string>& index = kind == 0 ? quotas : existing_templates_;
      auto existing = index.find(folded);
      if (existing == index.end()) {
        changes->changes.push_back({want.kind, Action::kCreate, want.name, want.name,
                                    NewFields(*wanted), Keep(*wanted)});
        continue;
      }
      // A definition that cannot be read is recorded as a change already done, with the failing
      // result and no field list, and the loop goes on with the others.
      if (int32_t result = server_->Get(want.kind, existing->second, stored.get())) {
        Change failed(want.kind, Action::kChange, want.name, existing->second, {}, Keep(*wanted));
        failed.done = true;
        failed.result = result;
        changes->changes.push_back(std::move(failed));
        continue;
      }
      // No differing field means no change, so a server that already agrees with the file gets an
      // empty list.
      std::vector<FieldChange> fields = DiffFields(*stored, *wanted);
      if (!fields.empty())
        changes->changes.push_back({want.kind, Action::kChange,
                                    want.kind == DefinitionKind::kQuota ? ObjectPath(existing->second)
                                                                        : existing->second,
                                    existing->second, fields, Keep(*wanted)});
    }
    // Pruning needs a [server.NAME] section with prune = true; without the section nothing is
    // deleted.
    auto prune = fleet_.servers.find(server_->name());
    if (prune == fleet_.servers.end() || !prune->second.prune) return;
    // Whatever was listed but not declared is deleted, templates first. This relies on the loop
    // above having entered every desired name in seen. Deletions carry no record.
    for (const std::string& name : template_names)
      if (!seen[1].count(FoldedObject(name)))
        changes->changes.push_back({DefinitionKind::kTemplate, Action::kDelete, name, name, {}, nullptr});
    for (const std::string& name : quota_names)
      if (!seen[0].count(FoldedObject(name)))
        changes->changes.push_back(
            {DefinitionKind::kQuota, Action::kDelete, ObjectPath(name), name, {}, nullptr});
  }

  // Copies the record, because the caller's buffer is overwritten by the next definition while the
  // change lives on.
  static std::shared_ptr<const QuotaRecord> Keep(const QuotaRecord& record) {
    return std::make_shared<const QuotaRecord>(record);
  }

  const FleetFile& fleet_;
  const ResolvedServers& resolved_;
  Server* server_;
  std::map<std::string, std::string> existing_templates_;
};

}  // namespace

// Copies the changes alone, in the same server order, and leaves the connections with the plan.
std::vector<ServerChanges> FleetPlan::Changes() const {
  std::vector<ServerChanges> changes;
  for (const ServerPlan& plan : servers) changes.push_back(plan.changes);
  return changes;
}

// Different spellings of one server merge, since names are compared after upper-casing: "store1"
// and "STORE1" give one entry, at the place of the first.
std::vector<std::string> ResolveServers(const std::vector<std::string>& entries) {
  std::vector<std::string> servers;
  std::set<std::string> seen;
  auto add = [&](const std::string& name) {
    std::string upper = host::UpperCase(name);
    if (seen.insert(upper).second) servers.push_back(std::move(upper));
  };
  for (const std::string& entry : entries) {
    // A search limited to position 0 is a prefix test, and it is case-sensitive.
    if (entry.rfind(kDomainPrefix, 0) == 0) {
      // The array's size includes the terminating zero, hence the minus one: seven characters are
      // cut and "domain:BRANCH" leaves BRANCH.
      for (const std::string& machine : DomainMachines(entry.substr(sizeof kDomainPrefix - 1)))
        add(machine);
    } else {
      add(entry);
    }
  }
  return servers;
}

unsigned long ListDirectories(const std::string& server, const std::string& pattern,
                              std::vector<std::string>* names) {
  names->clear();
  // D:\Users\* on SERVER is \\SERVER\D$\Users\* (its administrative share).
  std::string path = pattern;
  // Only a path with a drive letter is rewritten; another form, such as a share path, is searched
  // as it stands.
  if (path.size() >= 2 && path[1] == ':')
    path = "\\\\" + server + "\\" + path.substr(0, 1) + "$" + path.substr(2);
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A pattern that matches nothing is an empty list, not a failure; other errors go back to the
    // caller.
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  do {
    std::string name = data.cFileName;
    // The search also returns files and the entries . and .., which would otherwise become quota
    // objects.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && name != "." && name != "..")
      names->push_back(name);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return 0;
}

std::optional<FleetPlan> PlanFleet(const FleetFile& fleet, const std::string& source,
                                   std::string* error) {
  ResolvedServers resolved = Resolve(fleet);
  // The set merges all sources, so each server is planned once and in name order.
  std::set<std::string> names;
  for (const std::set<std::string>& servers : resolved.templates) names.insert(servers.begin(), servers.end());
  for (const std::set<std::string>& servers : resolved.quotas) names.insert(servers.begin(), servers.end());
  // A server that has only a [server.NAME] section is planned as well. If it is pruned and no
  // entry names it, everything it lists is planned for deletion.
  for (const auto& [name, settings] : fleet.servers) names.insert(name);

  FleetPlan plan;
  // The try encloses the whole loop, so a fault found on the last server also discards the plans
  // made for the earlier ones.
  try {
    for (const std::string& name : names) {
      ServerPlan server_plan;
      server_plan.changes.server = name;
      std::string why;
      server_plan.server = Server::Open(name, &why);
      if (server_plan.server == nullptr) {
        server_plan.changes.reachable = false;
        server_plan.changes.error = why;
      } else if (!ServerPlanner(fleet, resolved, server_plan.server.get()).Plan(&server_plan.changes)) {
        // Releases the skipped server at once; a null pointer then marks it as not open.
        server_plan.server.reset();
      }
      plan.servers.push_back(std::move(server_plan));
    }
  } catch (const PlanFault& fault) {
    *error = source + ":" + std::to_string(fault.line) + ": " + fault.message;
    return std::nullopt;
  }
  return plan;
}

}  // namespace zarvel::zvctl
