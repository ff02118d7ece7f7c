// The fleet file: a TOML file that declares the templates and quotas of a set
// of servers (docs/zvctl.md has the full form):
//
//   [[template]]                     # a notification template
//   name = "Staff"
//   servers = ["STORE1", "domain:BRANCH"]
//   Quota = "5G"                     # any field by its field-table name
//
//   [[quota]]
//   servers = ["STORE1"]
//   object = 'D:\Users\*'            # with from_directories: one per subdirectory
//   from_directories = true
//   template = "Staff"               # start from this template
//   UserMachine = "{dir}"            # {dir}: the directory's name
//
//   [server.STORE1]
//   prune = true                     # delete what the file does not name
//
// Loading is strict: an unknown key, a value of the wrong type, a value that
// does not parse for its field or is longer than its field takes, or anything
// the TOML parser refuses is an error naming the file and line. Nothing is
// read from any server while loading.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zvctl/fields.h"

namespace zarvel::zvctl {

struct FieldSetting {
  const Field* field;
  std::string text;  // the value in the form SetField takes
  int line;
};

struct TemplateSpec {
  std::string name;
  std::vector<std::string> servers;  // as written: "STORE1", "domain:BRANCH"
  std::vector<FieldSetting> fields;
  int line = 0;
};

struct QuotaSpec {
  std::vector<std::string> servers;
  std::string object;
  bool from_directories = false;
  std::string template_name;  // "" for none
  std::vector<FieldSetting> fields;
  int line = 0;
};

struct ServerSettings {
  bool prune = false;
};

struct FleetFile {
  std::vector<TemplateSpec> templates;
  std::vector<QuotaSpec> quotas;
  std::map<std::string, ServerSettings> servers;  // by upper-cased name
};

// The largest fleet file read (the TOML parser holds it whole).
inline constexpr size_t kMaxFleetFileSize = size_t{64} << 20;
// The longest server, template or domain name taken.
inline constexpr size_t kMaxNameLength = 255;

// Loads the fleet file PATH. On failure *ERROR is "PATH:LINE: why" (or "PATH:
// why" for a file that cannot be read).
std::optional<FleetFile> LoadFleetFile(const std::string& path, std::string* error);
// The same for the text TEXT, named SOURCE in errors.
std::optional<FleetFile> ParseFleetText(const std::string& text, const std::string& source,
                                        std::string* error);

// FIELD's text for the directory DIR: every "{dir}" replaced by DIR (in the
// four recipient fields; a file that has {dir} in another field is refused).
std::string ExpandDirectory(const FieldSetting& setting, const std::string& dir);

}  // namespace zarvel::zvctl
