/*
 * Exercises ParseQualifiers and ApplyQualifiers, the two steps that turn zvset's command-line
 * arguments into changes to the quota settings. The parser is fed literal argument lists through a
 * small helper that bundles its result, its parsed values and its message. One table covers the
 * refused arguments, and the following tests cover accepted values, repeated qualifiers and quoted
 * values. The last test skips parsing and merges a hand-built set of qualifiers into settings,
 * which shows that a qualifier left out keeps the value already there.
 */
#include "admin/zvset/qualifiers.h"

#include <gtest/gtest.h>

namespace zarvel::admin {
namespace {

struct Parsed {
  bool ok;
  Qualifiers q;
  std::string message;
};

// Starts from fresh Qualifiers on each call, so nothing set by an earlier argument list can
// satisfy a later expectation.
Parsed Parse(const std::vector<std::string>& args) {
  Parsed p;
  p.ok = ParseQualifiers(args, &p.q, &p.message);
  return p;
}

// The message quotes the argument that failed, not the first one: with /UP=STAFF followed by /x it
// names /x. For an unclosed quote it names the argument that opened it, even when a second word
// was looked at.
TEST(QualifiersTest, FailuresCarryTheirMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"/QS=5"}, "Illegal Parameter: /QS=5"},
      {{"/UP=STAFF", "/x"}, "Illegal Parameter: /x"},
      {{"/UM='Mail"}, "Missing termination character (') in: /UM='Mail"},
      {{"/AM='Mail", "\\Desk'"}, "Missing termination character (') in: /AM='Mail"},
      {{"/AM='Mail", "Desk"}, "Missing termination character (') in: /AM='Mail"},
      {{"/UP=" + std::string(255, 'u')}, "Illegal Parameter: /UP=" + std::string(255, 'u')},
      {{"/TC=" + std::string(40, 't')}, "Illegal Parameter: /TC=" + std::string(40, 't')},
      {{"/UM='" + std::string(255, 'm') + "'"},
       "Illegal Parameter: /UM='" + std::string(255, 'm') + "'"},
      // A quota size or a target with anything after it.
      {{"/QS=5G"}, "Illegal Parameter: /QS=5G"},
      {{"/QS=5,000,000"}, "Illegal Parameter: /QS=5,000,000"},
      {{"/QS=5000 "}, "Illegal Parameter: /QS=5000 "},
      {{"/QS=1e10"}, "Illegal Parameter: /QS=1e10"},
      {{"/QS=-5x"}, "Illegal Parameter: /QS=-5x"},
      {{"/TC=store3 x"}, "Illegal Parameter: /TC=store3 x"},
      {{"/TC=store3 "}, "Illegal Parameter: /TC=store3 "},
      {{"/TC=store3\\d$"}, "Illegal Parameter: /TC=store3\\d$"},
      {{"/TC=store3/x"}, "Illegal Parameter: /TC=store3/x"},
      {{"/TC=st:re3"}, "Illegal Parameter: /TC=st:re3"},
      {{"/TC=\\\\"}, "Illegal Parameter: /TC=\\\\"},
      {{"/TC=st\tre3"}, "Illegal Parameter: /TC=st\tre3"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok) << c.message;
    EXPECT_EQ(p.message, c.message);
  }
}

TEST(QualifiersTest, ValuesAndOverrides) {
  // The text after the closing quote of /UM is dropped. The lower-case /qs and the unknown /XYZ
  // are passed over without an error, so the quota stays 5000000 and does not become 1234567.
  Parsed p = Parse({"/QS=5000000", "/UP=STAFF", "/AP=THEBOSS", "/TC=store3", "/UM='a@b' tail",
                    "/qs=1234567", "/XYZ=whatever"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.q.quota, 5000000);
  EXPECT_EQ(p.q.user_popup, "STAFF");
  EXPECT_EQ(p.q.admin_popup, "THEBOSS");
  EXPECT_EQ(p.q.target, "store3");
  EXPECT_EQ(p.q.user_mail, "a@b");
  // A qualifier that was not given has no value at all, which is different from the empty text
  // that /UM='' yields further down.
  EXPECT_FALSE(p.q.admin_mail);

  // The last usable value wins: SECOND replaces FIRST1, while abcdef leaves the earlier 100000 in
  // place.
  p = Parse({"/QS=100000", "/QS=abcdef", "/UP=FIRST1", "/UP=SECOND"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.q.quota, 100000);  // a value that does not convert is ignored
  EXPECT_EQ(p.q.user_popup, "SECOND");

  // The number may have leading blanks and a sign; the target its UNC form.
  p = Parse({"/QS= -42", "/TC=\\\\STORE-3.x"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.q.quota, -42);
  EXPECT_EQ(p.q.target, "\\\\STORE-3.x");
}

TEST(QualifiersTest, QuotedValueMaySpanTwoArguments) {
  // The two arguments are joined with one blank, standing for the blank at which the command line
  // was split.
  Parsed p = Parse({"/AM='Mail", "Desk'", "/UM='x'"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.q.admin_mail, "Mail Desk");
  EXPECT_EQ(p.q.user_mail, "x");
  // The consumed word is not parsed as a qualifier, even when short.
  p = Parse({"/AM='Mail", "D'"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.q.admin_mail, "Mail D");
  // An empty quoted value is a value.
  p = Parse({"/UM=''"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.q.user_mail, "");
}

TEST(QualifiersTest, ApplyReplacesOnlyWhatWasGiven) {
  QuotaSettings s;
  s.quota = 1;
  s.user_popup = "FILE";
  s.admin_mail = "long default value";
  // Only admin_mail is set here, so quota and user_popup must come through with the values 1 and
  // FILE.
  Qualifiers q;
  q.admin_mail = "x";
  ApplyQualifiers(q, &s);
  EXPECT_EQ(s.quota, 1);
  EXPECT_EQ(s.user_popup, "FILE");
  EXPECT_EQ(s.admin_mail, "x");
}

}  // namespace
}  // namespace zarvel::admin
