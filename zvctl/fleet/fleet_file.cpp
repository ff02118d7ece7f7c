/*
 * Reads a fleet file into templates, quotas and server settings, refusing anything it does not
 * know. LoadFleetFile reads the bytes, and ParseFleetText checks the dots per line, parses the
 * TOML and hands the tree to ReadFleet, which walks it entry by entry. Any helper on that path can
 * stop the whole parse by throwing a FleetError with a line number, which ParseFleetText turns
 * into the "source:line: message" text. ExpandDirectory belongs to a later step, when a
 * directory's name is known, but also serves here for a trial run.
 */
#include "zvctl/fleet/fleet_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "platform/text/text.h"

namespace zarvel::zvctl {
namespace {

// An error at a line of the file; thrown inside this file only, caught by
// ParseFleetText.
struct FleetError {
  // Counted from 1, both in toml++'s source positions and in CheckKeyDepth.
  int line;
  std::string message;
};

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Never returning is what lets callers test a pointer for null, call this and use the pointer on
// the next line.
[[noreturn]] void Refuse(const toml::node& node, const std::string& message) {
  throw FleetError{LineOf(node), message};
}

// The article is part of the text because the callers put it straight into a sentence: "must be a
// string, not an array".
const char* TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date or time";
  }
}

std::string QuoteKey(std::string_view key) {
  std::string text(key);
  // Keeps an error line readable when the file has a very long key or name.
  if (text.size() > 64) text = text.substr(0, host::WholeCharsWithin(text, 64)) + "...";
  return "'" + text + "'";
}

// MAX_LENGTH counts bytes, not characters, and an empty string is refused for each key read this
// way.
std::string String(const toml::node& node, std::string_view key, size_t max_length) {
  const toml::value<std::string>* value = node.as_string();
  if (value == nullptr)
    Refuse(node, QuoteKey(key) + " must be a string, not " + TypeName(node));
  const std::string& text = value->get();
  if (text.size() > max_length)
    Refuse(node, QuoteKey(key) + " is longer than " + std::to_string(max_length) + " characters");
  if (text.empty()) Refuse(node, QuoteKey(key) + " is empty");
  return text;
}

bool Boolean(const toml::node& node, std::string_view key) {
  const toml::value<bool>* value = node.as_boolean();
  if (value == nullptr)
    Refuse(node, QuoteKey(key) + " must be true or false, not " + TypeName(node));
  return value->get();
}

std::vector<std::string> Servers(const toml::node& node) {
  const toml::array* array = node.as_array();
  if (array == nullptr) Refuse(node, "'servers' must be an array of names, not " + std::string(TypeName(node)));
  if (array->empty()) Refuse(node, "'servers' names no server");
  std::vector<std::string> servers;
  for (const toml::node& entry : *array) {
    // "domain:" has 7 characters, so a domain's name may itself be as long as a server's.
    std::string name = String(entry, "servers", kMaxNameLength + 7);
    // With the prefix, only a bare "domain:" of exactly 7 characters is refused. Without it the
    // plain limit applies again, because String let through 7 characters more.
    if (name.rfind("domain:", 0) == 0 ? name.size() == 7 : name.size() > kMaxNameLength)
      Refuse(entry, "not a server or domain:NAME: " + QuoteKey(name));
    if (name.find_first_of("\\/ \t") != std::string::npos && name.rfind("domain:", 0) != 0)
      Refuse(entry, "not a server name: " + QuoteKey(name));
    servers.push_back(name);
  }
  return servers;
}

constexpr std::string_view kPlaceholder = "{dir}";

// Whether "{dir}" is put into FIELD: the recipients only. A directory's name is
// chosen by whoever may make the directory, and is not to become part of a
// program the service runs or of its arguments.
bool TakesDirectory(const Field& field) {
  for (const char* name : {"UserMachine", "UserMailAddress", "AdminMachine", "AdminMailAddress"})
    if (std::string_view(field.name) == name) return true;
  return false;
}

// The TOML value NODE of the field FIELD in the text form SetField takes, after
// checking that its type fits the field and that it parses.
FieldSetting Setting(const toml::node& node, const Field& field) {
  // Which TOML types fit: a string suits every kind but kNumber, an integer every kind but kText,
  // a floating-point number only sizes and thresholds, a boolean only flags. So Quota may be "5G"
  // or 80000.
  std::string text;
  auto wrong = [&] {
    Refuse(node, std::string(field.name) + " cannot be " + TypeName(node));
  };
  switch (node.type()) {
    case toml::node_type::string:
      if (field.kind == FieldKind::kNumber) wrong();
      text = node.as_string()->get();
      break;
    case toml::node_type::integer: {
      if (field.kind == FieldKind::kText) wrong();
      int64_t value = node.as_integer()->get();
      // Caught here so that the message names the sign instead of a failed parse.
      if (value < 0) Refuse(node, std::string(field.name) + " cannot be negative");
      text = std::to_string(value);
      break;
    }
    case toml::node_type::floating_point: {
      if (field.kind != FieldKind::kThreshold && field.kind != FieldKind::kSize) wrong();
      char buffer[64];
      // 17 significant digits carry a double through text without loss: 0.1 is written as
      // 0.10000000000000001 and reads back as the same value.
      std::snprintf(buffer, sizeof buffer, "%.17g", node.as_floating_point()->get());
      text = buffer;
      break;
    }
    case toml::node_type::boolean:
      if (field.kind != FieldKind::kFlag) wrong();
      text.assign(1, node.as_boolean()->get() ? '1' : '0');
      break;
    default:
      wrong();
  }
  // Refused because ExpandDirectory leaves these fields alone, and the literal "{dir}" would end
  // up in the definition.
  if (field.kind == FieldKind::kText && !TakesDirectory(field) &&
      text.find(kPlaceholder) != std::string::npos)
    Refuse(node, std::string(field.name) +
                     ": {dir} is put only into the recipients (UserMachine, UserMailAddress, "
                     "AdminMachine, AdminMailAddress)");
  // Only a trial target: it is dropped at the end, and the setting keeps the text. It must be
  // initialised, since SetField measures the old text in the slot.
  QuotaRecord scratch;
  InitRecord(&scratch);
  // {dir} may make a text longer or shorter; the length is checked again
  // where the directory is known.
  std::string trial = field.kind == FieldKind::kText ? ExpandDirectory({&field, text, 0}, "")
                                                     : text;
  // With {dir} replaced by nothing, a text has its shortest form: "user-{dir}" is tried as
  // "user-". What is too long here is too long for every directory.
  if (std::optional<std::string> why = SetField(&scratch, field, trial))
    Refuse(node, std::string(field.name) + ": " + *why);
  // The text goes out with {dir} still in it, and with the line for later messages.
  return {&field, text, LineOf(node)};
}

// Takes the field settings of TABLE, with KNOWN the other keys the entry may
// have (handled by the caller).
std::vector<FieldSetting> Fields(const toml::table& table,
                                 std::initializer_list<std::string_view> known) {
  std::vector<FieldSetting> settings;
  for (const auto& [key, node] : table) {
    bool other = false;
    // Compared exactly, letter case included, unlike the field names, which FindField matches in
    // any case.
    for (std::string_view k : known) other |= key.str() == k;
    if (other) continue;
    const Field* field = FindField(key.str());
    if (field == nullptr) Refuse(node, "unknown key " + QuoteKey(key.str()));
    // TOML itself refuses a repeated key, but "Quota" and "quota" are two keys to it and one field
    // here.
    for (const FieldSetting& earlier : settings)
      if (earlier.field == field) Refuse(node, std::string(field->name) + " is given twice");
    settings.push_back(Setting(node, *field));
  }
  // TOML tables come in key order; the field table's order reads better.
  std::sort(settings.begin(), settings.end(),
            [](const FieldSetting& a, const FieldSetting& b) { return a.field < b.field; });
  // Sorting by pointer works because all of them lead into the one array FindField searches.
  return settings;
}

const toml::table& Table(const toml::node& node, const std::string& what) {
  const toml::table* table = node.as_table();
  if (table == nullptr) Refuse(node, what + " must be a table, not " + TypeName(node));
  return *table;
}

// [[quota]] makes an array, while a single-bracket [quota] makes a table and is refused here with
// a hint at the right form. An empty array passes and adds no entries.
const toml::array& Entries(const toml::node& node, const std::string& key) {
  const toml::array* array = node.as_array();
  if (array == nullptr)
    Refuse(node, "'" + key + "' must be an array of tables ([[" + key + "]]), not " +
                     TypeName(node));
  return *array;
}

TemplateSpec ReadTemplate(const toml::table& table) {
  TemplateSpec spec;
  // Kept beyond the parse so that later errors, such as a name declared twice, can point at this
  // entry.
  spec.line = LineOf(table);
  const toml::node* name = table.get("name");
  const toml::node* servers = table.get("servers");
  if (name == nullptr) Refuse(table, "a [[template]] needs a name");
  if (servers == nullptr) Refuse(table, "a [[template]] needs servers");
  spec.name = String(*name, "name", kMaxNameLength);
  spec.servers = Servers(*servers);
  spec.fields = Fields(table, {"name", "servers"});
  return spec;
}

// Required keys are checked before the fields, so an entry lacking its servers is reported as
// that, at the line of the entry itself.
QuotaSpec ReadQuota(const toml::table& table) {
  QuotaSpec spec;
  spec.line = LineOf(table);
  const toml::node* servers = table.get("servers");
  const toml::node* object = table.get("object");
  if (servers == nullptr) Refuse(table, "a [[quota]] needs servers");
  if (object == nullptr) Refuse(table, "a [[quota]] needs an object");
  spec.servers = Servers(*servers);
  spec.object = String(*object, "object", ZV_VB_NAME_SIZE - 1);
  if (const toml::node* node = table.get("from_directories"))
    spec.from_directories = Boolean(*node, "from_directories");
  // Taken as written: ReadFleet does not look the name up among the declared templates.
  if (const toml::node* node = table.get("template"))
    spec.template_name = String(*node, "template", kMaxNameLength);
  // True for an object ending in a backslash and a star, as in D:\Users\*. The length test keeps
  // size() - 2 from wrapping on a shorter object.
  bool wildcard = spec.object.size() >= 2 && spec.object.compare(spec.object.size() - 2, 2, "\\*") == 0;
  if (spec.from_directories && !wildcard)
    Refuse(*object, "with from_directories the object must end in \\* ('D:\\Users\\*')");
  // The other half of the pairing: a star is a wildcard only with from_directories, so alone it is
  // refused instead of being taken as part of a path.
  if (!spec.from_directories && spec.object.find('*') != std::string::npos)
    Refuse(*object, "an object with * needs from_directories = true");
  spec.fields = Fields(table, {"servers", "object", "from_directories", "template"});
  return spec;
}

// Templates and quotas keep their order in the file, as each is read from an array.
FleetFile ReadFleet(const toml::table& root) {
  FleetFile fleet;
  for (const auto& [key, node] : root) {
    if (key.str() == "template") {
      for (const toml::node& entry : Entries(node, "template"))
        fleet.templates.push_back(ReadTemplate(Table(entry, "a [[template]]")));
    } else if (key.str() == "quota") {
      for (const toml::node& entry : Entries(node, "quota"))
        fleet.quotas.push_back(ReadQuota(Table(entry, "a [[quota]]")));
    } else if (key.str() == "server") {
      for (const auto& [name, settings] : Table(node, "[server]")) {
        if (name.str().empty() || name.str().size() > kMaxNameLength)
          Refuse(settings, "not a server name: " + QuoteKey(name.str()));
        // Starts from the type's defaults, so a [server.NAME] table without settings still makes
        // an entry.
        ServerSettings server;
        for (const auto& [setting, value] : Table(settings, "[server." + std::string(name.str()) + "]")) {
          if (setting.str() != "prune") Refuse(value, "unknown key " + QuoteKey(setting.str()));
          server.prune = Boolean(value, "prune");
        }
        // Stored in upper case, so a lookup in this map has to convert the server's name the same
        // way.
        fleet.servers[host::UpperCase(name.str())] = server;
      }
    } else {
      Refuse(node, "unknown key " + QuoteKey(key.str()) + " (expected template, quota or server)");
    }
  }
  // Each template name once per file.
  for (size_t i = 0; i < fleet.templates.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (host::EqualNoCase(fleet.templates[i].name, fleet.templates[k].name))
        throw FleetError{fleet.templates[i].line,
                         "template " + fleet.templates[i].name + " is declared twice"};
  // The pair loop reports the later of two equal names: if the first and third templates match,
  // the error carries the third one's line. Letter case does not tell names apart.
  return fleet;
}

// The TOML parser bounds nested arrays and inline tables, but not dotted keys
// ("[a.b.c...]"): a few hundred thousand of them nest tables deeply enough to
// overflow the stack when they are freed. A fleet file needs a handful, so a
// line with more than kMaxDotsPerLine dots outside strings and comments is
// refused before parsing (numbers' dots count too; no sane line has that many).
constexpr int kMaxDotsPerLine = 64;

// A scanner and no parser: it follows just enough syntax to tell dots in keys and numbers from
// those in strings and comments. Malformed text that passes is left for toml::parse to report.
void CheckKeyDepth(const std::string& text) {
  int line = 1;
  int dots = 0;
  size_t i = 0;
  // Near the end of the text compare sees fewer characters than TOKEN has and so reports no match.
  auto at = [&](const char* token) { return text.compare(i, std::strlen(token), token) == 0; };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      // The limit is per line, so the number of lines with dotted keys does not matter.
      dots = 0;
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (at("\"\"\"") || at("'''")) {
      // Three quotes are tested before one; otherwise the opening """ would read as an empty
      // string followed by the start of another.
      std::string close = text.substr(i, 3);
      bool basic = close[0] == '"';
      for (i += 3; i < text.size() && !at(close.c_str()); ++i) {
        if (text[i] == '\n') ++line;
        // An escaped quote must not count toward the closing three. Strings in ''' have no
        // escapes, so a backslash there is an ordinary character.
        if (basic && text[i] == '\\') ++i;
      }
      // Steps over the closing quotes. If the string never closed, this puts i past the end and
      // the scan stops.
      i += 3;
    } else if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i)
        if (c == '"' && text[i] == '\\') ++i;
      ++i;
    } else {
      // Counts before comparing, so 64 dots pass and the 65th throws. A line such as a.b.c = 1
      // counts two.
      if (c == '.' && ++dots > kMaxDotsPerLine)
        throw FleetError{line, "more than " + std::to_string(kMaxDotsPerLine) +
                                   " dots in one line: keys nested too deeply"};
      ++i;
    }
  }
}

}  // namespace

std::optional<FleetFile> ParseFleetText(const std::string& text, const std::string& source,
                                        std::string* error) {
  // The order of the handlers matters: toml::parse_error is itself a std::exception and would lose
  // its line number if that handler came first. FleetError derives from nothing and needs one of
  // its own.
  try {
    CheckKeyDepth(text);
    toml::table root = toml::parse(text, source);
    return ReadFleet(root);
  } catch (const toml::parse_error& e) {
    *error = source + ":" + std::to_string(e.source().begin.line) + ": " +
             std::string(e.description());
  } catch (const FleetError& e) {
    *error = source + ":" + std::to_string(e.line) + ": " + e.message;
  } catch (const std::exception& e) {
    *error = source + ": " + e.what();
  }
  return std::nullopt;
}

std::optional<FleetFile> LoadFleetFile(const std::string& path, std::string* error) {
  std::error_code code;
  // The overload with an error code does not throw, so a missing path and a directory both end in
  // this message.
  if (!std::filesystem::is_regular_file(path, code)) {
    *error = path + ": not a readable file";
    return std::nullopt;
  }
  // Binary, so that the parser gets the bytes as they are, without line-end translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  // A short last read fails but still delivers bytes, hence the gcount test. For 70000 bytes the
  // first read gives 65536, the second fails with 4464, and a third with 0 ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // Tested after each block, so a huge file is given up at most one buffer past the limit and
    // not read whole.
    if (text.size() > kMaxFleetFileSize) {
      *error = path + ": larger than " + std::to_string(kMaxFleetFileSize >> 20) + " MiB";
      return std::nullopt;
    }
  }
  // Reaching the end sets only the eof and fail bits; the bad bit means the reading itself went
  // wrong and the text may be cut short.
  if (in.bad()) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  return ParseFleetText(text, path, error);
}

// For a recipient field, "{dir}@example" with DIR "anna" becomes "anna@example". The result may
// exceed the field's limit, so the caller must still pass it through SetField.
std::string ExpandDirectory(const FieldSetting& setting, const std::string& dir) {
  if (!TakesDirectory(*setting.field)) return setting.text;
  std::string text;
  size_t at = 0;
  for (;;) {
    size_t next = setting.text.find(kPlaceholder, at);
    // Copies the stretch up to the next placeholder or, when there is none, the whole rest of the
    // text.
    text.append(setting.text, at, next == std::string::npos ? std::string::npos : next - at);
    if (next == std::string::npos) return text;
    text += dir;
    // Goes on behind the placeholder in the original text, so a directory that is itself named
    // "{dir}" is not expanded again.
    at = next + kPlaceholder.size();
  }
}

}  // namespace zarvel::zvctl
