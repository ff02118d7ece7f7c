/*
 * Feeds TOML texts held in memory to ParseFleetText and checks both outcomes: an accepted text
 * comes back as templates, quotas and server settings with their line numbers, and a refused one
 * gives an error that starts with the source name and line. Refusals go through ErrorOf, which
 * also checks that no fleet was returned. The last test uses oversized and deeply nested input to
 * show that limits, too, end in an ordinary error.
 */
#include "zvctl/fleet/fleet_file.h"

#include <gtest/gtest.h>

namespace zarvel::zvctl {
namespace {

// Returns the message instead of comparing it, so a caller can match the whole text or only its
// start. The check inside is an EXPECT because gtest's ASSERT macros need a function that returns
// void. Only the first 200 characters of the input are printed, since some callers pass texts of
// 10 MB.
std::string ErrorOf(const std::string& text) {
  std::string error;
  std::optional<FleetFile> fleet = ParseFleetText(text, "fleet.toml", &error);
  EXPECT_FALSE(fleet.has_value()) << text.substr(0, 200);
  return error;
}

TEST(FleetFileTest, ReadsTemplatesQuotasAndServers) {
  std::string error;
  std::optional<FleetFile> fleet = ParseFleetText(
      "[[template]]\n"
      "name = \"Staff\"\n"
      "servers = [\"STORE1\", \"domain:BRANCH\"]\n"
      "quota = \"5G\"\n"
      "L1-Enabled = true\n"
      "l1-threshold = 80\n"
      "\n"
      "[[quota]]\n"
      "servers = [\"store1\"]\n"
      "object = 'D:\\Users\\*'\n"
      "from_directories = true\n"
      "template = \"Staff\"\n"
      "UserMachine = \"{dir}PC\"\n"
      "L2-Threshold = 92.5\n"
      "\n"
      "[server.store1]\n"
      "prune = true\n",
      "fleet.toml", &error);
  // ASSERT, not EXPECT: the lines below dereference the optional, and the size checks likewise
  // stop the test before an index could run past the end.
  ASSERT_TRUE(fleet.has_value()) << error;
  ASSERT_EQ(fleet->templates.size(), 1u);
  EXPECT_EQ(fleet->templates[0].name, "Staff");
  // Server entries stay as written at this stage; upper-casing and expanding "domain:" belong to
  // ResolveServers in the plan.
  EXPECT_EQ(fleet->templates[0].servers, (std::vector<std::string>{"STORE1", "domain:BRANCH"}));
  ASSERT_EQ(fleet->templates[0].fields.size(), 3u);
  // The field pointer leads to the table's own spelling, so the file's "quota" reads back as
  // "Quota".
  EXPECT_STREQ(fleet->templates[0].fields[0].field->name, "Quota");
  // A TOML boolean becomes the text SetField takes: true is stored as "1".
  EXPECT_EQ(fleet->templates[0].fields[1].text, "1");
  EXPECT_EQ(fleet->templates[0].line, 1);
  ASSERT_EQ(fleet->quotas.size(), 1u);
  const QuotaSpec& quota = fleet->quotas[0];
  EXPECT_EQ(quota.object, "D:\\Users\\*");
  EXPECT_TRUE(quota.from_directories);
  EXPECT_EQ(quota.template_name, "Staff");
  // An entry's line is that of its [[quota]] header, the eighth line here, not of its first key.
  EXPECT_EQ(quota.line, 8);
  ASSERT_EQ(quota.fields.size(), 2u);
  // Settings come in the field table's order, whatever the file's.
  EXPECT_STREQ(quota.fields[0].field->name, "L2-Threshold");
  EXPECT_STREQ(quota.fields[1].field->name, "UserMachine");
  // Replaces only the placeholder and keeps the text around it: "{dir}PC" with "ann" gives
  // "annPC".
  EXPECT_EQ(ExpandDirectory(quota.fields[1], "ann"), "annPC");
  EXPECT_EQ(quota.fields[1].line, 13);
  // The section is written [server.store1], but its key is upper-cased; at() would throw if it
  // were stored as written.
  EXPECT_TRUE(fleet->servers.at("STORE1").prune);
}

TEST(FleetFileTest, RefusesHostileFilesWithTheLine) {
  const std::string quota = "[[quota]]\nservers = [\"S1\"]\nobject = 'D:\\Users\\Ann'\n";
  struct Case {
    std::string text;
    // The start of the message, not necessarily all of it.
    std::string error;
  } cases[] = {
      {"colour = \"red\"\n", "fleet.toml:1: unknown key 'colour' (expected template, quota or server)"},
      {quota + "Quotta = \"5G\"\n", "fleet.toml:4: unknown key 'Quotta'"},
      {quota + "Quota = \"5X\"\n",
       "fleet.toml:4: Quota: not a size (5G, 500MiB, 1.5TB, 80000): 5X"},
      {quota + "Quota = -5\n", "fleet.toml:4: Quota cannot be negative"},
      {quota + "Quota = true\n", "fleet.toml:4: Quota cannot be a boolean"},
      {quota + "UserMachine = 5\n", "fleet.toml:4: UserMachine cannot be an integer"},
      {quota + "L1-Action = \"3\"\n", "fleet.toml:4: L1-Action cannot be a string"},
      {quota + "UserExecParams = \"-u {dir}\"\n",
       "fleet.toml:4: UserExecParams: {dir} is put only into the recipients (UserMachine, "
       "UserMailAddress, AdminMachine, AdminMailAddress)"},
      {quota + "Enabled = \"maybe\"\n", "fleet.toml:4: Enabled: not a flag (0/1, yes/no): maybe"},
      {quota + "L1-Threshold = 1001\n",
       "fleet.toml:4: L1-Threshold: not a percentage from 0 to 1000: 1001"},
      {quota + "Quota = \"5G\"\nquota = \"6G\"\n", "fleet.toml:5: Quota is given twice"},
      {quota + "Quota = { a = 1 }\n", "fleet.toml:4: Quota cannot be a table"},
      {quota + "from_directories = 1\n", "fleet.toml:4: 'from_directories' must be true or false, not an integer"},
      {"[[quota]]\nservers = \"S1\"\nobject = 'D:\\X'\n",
       "fleet.toml:2: 'servers' must be an array of names, not a string"},
      {"[[quota]]\nservers = []\nobject = 'D:\\X'\n", "fleet.toml:2: 'servers' names no server"},
      {"[[quota]]\nservers = [\"S 1\"]\nobject = 'D:\\X'\n", "fleet.toml:2: not a server name: 'S 1'"},
      {"[[quota]]\nservers = [1]\nobject = 'D:\\X'\n",
       "fleet.toml:2: 'servers' must be a string, not an integer"},
      {"[[quota]]\nobject = 'D:\\X'\n", "fleet.toml:1: a [[quota]] needs servers"},
      {"\n[[quota]]\nservers = [\"S1\"]\n", "fleet.toml:2: a [[quota]] needs an object"},
      {"[[quota]]\nservers = [\"S1\"]\nobject = 'D:\\X\\*'\n",
       "fleet.toml:3: an object with * needs from_directories = true"},
      {"[[quota]]\nservers = [\"S1\"]\nobject = 'D:\\X'\nfrom_directories = true\n",
       "fleet.toml:3: with from_directories the object must end in \\* ('D:\\Users\\*')"},
      {"quota = 5\n", "fleet.toml:1: 'quota' must be an array of tables ([[quota]]), not an integer"},
      {"[[template]]\nservers = [\"S1\"]\n", "fleet.toml:1: a [[template]] needs a name"},
      {"[[template]]\nname = \"T\"\nservers = [\"S1\"]\n[[template]]\nname = \"t\"\nservers = [\"S1\"]\n",
       "fleet.toml:4: template t is declared twice"},
      {"[server.S1]\nprune = \"yes\"\n", "fleet.toml:2: 'prune' must be true or false, not a string"},
      {"[server.S1]\npurge = true\n", "fleet.toml:2: unknown key 'purge'"},
      {"[server]\nS1 = 1\n", "fleet.toml:2: [server.S1] must be a table, not an integer"},
      {"[[quota]\n", "fleet.toml:1: "},  // the parser's own words follow
      {"a = \"\\u0000\"\n", "fleet.toml:1: "},
  };
  for (const Case& c : cases) {
    std::string error = ErrorOf(c.text);
    // Compares as many characters as the case expects. That lets the cases that end in
    // "fleet.toml:1: " pin down the line while leaving the TOML parser's wording open.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
  }
}

TEST(FleetFileTest, RefusesHugeAndDeepInput) {
  const std::string quota = "[[quota]]\nservers = [\"S1\"]\nobject = 'D:\\Users\\Ann'\n";
  // A 10 MB string for a field that takes 8095 characters.
  EXPECT_EQ(ErrorOf(quota + "UserMachine = \"" + std::string(10 << 20, 'x') + "\"\n"),
            "fleet.toml:4: UserMachine: longer than 8095 characters");
  EXPECT_EQ(ErrorOf(quota.substr(0, quota.find("object")) + "object = '" + std::string(10 << 20, 'x') + "'\n"),
            "fleet.toml:3: 'object' is longer than 8191 characters");
  // Arrays nested deeper than the parser takes, and tables nested where none belong.
  std::string deep = "x = " + std::string(5000, '[') + std::string(5000, ']') + "\n";
  // The first 13 characters are exactly "fleet.toml:1:"; the rest is the parser's own text.
  EXPECT_EQ(ErrorOf(deep).substr(0, 13), "fleet.toml:1:");
  // One dot in "server.S1" and 2000 more make 2001, far over the limit of 64 in one line.
  std::string dotted = "[server.S1";
  for (int i = 0; i < 2000; ++i) dotted += ".a";
  EXPECT_EQ(ErrorOf(dotted + "]\n"),
            "fleet.toml:1: more than 64 dots in one line: keys nested too deeply");
  // Now 61 dots, under the limit, so the text gets through to the key check and 'a' is refused as
  // unknown. The two leading newlines show that the line is counted correctly, as 3.
  dotted = "\n\n[server.S1";
  for (int i = 0; i < 60; ++i) dotted += ".a";
  EXPECT_EQ(ErrorOf(dotted + "]\n"), "fleet.toml:3: unknown key 'a'");
  // Dots inside strings, multi-line strings and comments do not count.
  std::string dots(5000, '.');
  // Each run of 5000 dots would break the limit if it were counted. The error about key 'a' proves
  // that the dot check let the text pass and that the ordinary key check answered.
  EXPECT_EQ(ErrorOf("a = \"" + dots + "\"\nb = '" + dots + "'\n# " + dots + "\nc = \"\"\"\n" +
                    dots + "\n\"\"\"\nd = 1\n"),
            "fleet.toml:1: unknown key 'a' (expected template, quota or server)");
}

}  // namespace
}  // namespace zarvel::zvctl
