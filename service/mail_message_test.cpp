/*
 * Checks the text that ComposeMail builds from a MailParts, and the forms of MailDateNow and
 * NewMessageId. The composing tests start from the same sample parts, change what they need, and
 * split the result with a helper that refuses bare CR or LF, so line endings are verified along
 * with content. They then address the result by position: eight headers, an empty line, and the
 * body from index 9.
 */
#include "service/mail_message.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zarvel::service {
namespace {

MailParts Parts() {
  MailParts parts;
  parts.from = "quota@store1.example";
  parts.to = "ann@example.org";
  parts.subject = "Quota level 1 reached: D:\\Users\\Ann on STORE1";
  parts.body = "First line.\nSecond line.";
  parts.date = "Tue, 22 Dec 2026 07:10:00 +0000";
  parts.message_id = "1.2@store1.zarvel";
  return parts;
}

// The lines of MAIL without their CRLF; false when a line ends otherwise.
bool Lines(const std::string& mail, std::vector<std::string>* lines) {
  // An empty line is kept as "", so the separator between headers and body keeps its index. An
  // empty mail gives true and no lines.
  size_t at = 0;
  while (at < mail.size()) {
    size_t end = mail.find("\r\n", at);
    if (end == std::string::npos) return false;
    std::string line = mail.substr(at, end - at);
    // Catches a lone CR or LF inside a line: "a\nb\r\n" is cut at the CRLF, and the "a\nb" left
    // over is refused.
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    lines->push_back(line);
    at = end + 2;
  }
  return true;
}

// The sample body has a bare LF and no ending newline, yet Lines accepts the mail only when both
// body lines end in CRLF.
TEST(MailMessageTest, AnRfc5322MessageWithEveryHeaderAndCrlfLines) {
  std::vector<std::string> lines;
  ASSERT_TRUE(Lines(ComposeMail(Parts()), &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "From: quota@store1.example", "To: ann@example.org",
                       "Subject: Quota level 1 reached: D:\\Users\\Ann on STORE1",
                       "Date: Tue, 22 Dec 2026 07:10:00 +0000", "Message-ID: <1.2@store1.zarvel>",
                       "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
                       "Content-Transfer-Encoding: 8bit", "", "First line.", "Second line."}));
}

TEST(MailMessageTest, NoHeaderCanBeInjectedAndTextOutsideAsciiIsEncoded) {
  MailParts parts = Parts();
  parts.subject = "Quota\r\nBcc: all@example.org";
  parts.to = "ann@example.org\nBcc: x@example.org";
  std::vector<std::string> lines;
  ASSERT_TRUE(Lines(ComposeMail(parts), &lines));
  EXPECT_EQ(lines[1], "To: ann@example.org Bcc: x@example.org");
  EXPECT_EQ(lines[2], "Subject: Quota  Bcc: all@example.org");
  // rfind with position 0 can match only at the start of the line, so "Bcc:" inside a header's
  // value is allowed and a line that begins with it is not.
  for (const std::string& line : lines) EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;

  // The literal is split because "e" is a hex digit and would be read as part of the \xA5 escape.
  parts.subject = "Kvote n\xC3\xA5" "et";  // "Kvote nået"
  // Lines appends, so the lines of the first mail must go before index 2 is read again.
  lines.clear();
  ASSERT_TRUE(Lines(ComposeMail(parts), &lines));
  EXPECT_EQ(lines[2], "Subject: =?UTF-8?B?S3ZvdGUgbsOlZXQ=?=");
}

TEST(MailMessageTest, LongBodyLinesAreBrokenBetweenCharacters) {
  MailParts parts = Parts();
  // 899 ASCII bytes, then two-byte characters: the break may not split one.
  parts.body = std::string(899, 'a');
  for (int i = 0; i < 600; ++i) parts.body += "\xC3\xA5";
  std::vector<std::string> lines;
  ASSERT_TRUE(Lines(ComposeMail(parts), &lines));
  std::string body;
  // Indexes 0 to 7 are headers and 8 is the empty line.
  for (size_t i = 9; i < lines.size(); ++i) {
    // The margin of 3 leaves room to finish a UTF-8 character of up to four bytes whose first byte
    // still fitted.
    EXPECT_LE(lines[i].size(), kMaxBodyLine + 3);
    // UTF-8 continuation bytes have the form 10xxxxxx, so a line starting with one would mean a
    // split character.
    EXPECT_NE(static_cast<unsigned char>(lines[i][0]) & 0xC0, 0x80u) << "line " << i;
    body += lines[i];
  }
  EXPECT_EQ(body, parts.body);
  // At least 11 lines less the 9 before the body leaves two or more, which proves that a break
  // took place.
  EXPECT_GT(lines.size(), 10u);
}

TEST(MailMessageTest, DatesAndMessageIdsHaveTheirForms) {
  const std::string date = MailDateNow();
  EXPECT_EQ(date.size(), 31u) << date;  // "Tue, 22 Dec 2026 07:10:00 +0000"
  EXPECT_EQ(date.substr(date.size() - 6), " +0000");
  const std::string a = NewMessageId("STORE1"), b = NewMessageId("STORE1");
  EXPECT_NE(a, b);
  EXPECT_NE(a.find('@'), std::string::npos) << a;
  // The composer puts the angle brackets around the id itself, so the id must come without them.
  EXPECT_EQ(a.find_first_of("<> \r\n"), std::string::npos) << a;
}

}  // namespace
}  // namespace zarvel::service
