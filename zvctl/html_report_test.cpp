/*
 * Renders small reports in memory and checks the returned text by finding and counting pieces of
 * markup, without an HTML parser. Object supplies quota objects with a month of daily samples
 * before a fixed kNow, so the results do not depend on the clock. The checks match attribute order
 * and spacing exactly, so a change in how the page is written must be followed here even when it
 * looks the same in a browser.
 */
#include "zvctl/html_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zarvel::zvctl {
namespace {

constexpr int64_t kNow = 1'800'000'000;
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moves on by one character after a hit, so overlapping matches would count too; the tag
  // openings searched for here cannot overlap.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

ReportObject Object(const std::string& path, uint64_t used, uint64_t limit, Forecast full) {
  ReportObject o;
  o.path = path;
  o.used = used;
  o.limit = limit;
  o.level_thresholds = {75, 90};
  // Makes 31 samples growing by 1000 bytes a day up to USED. The oldest lies exactly on the 30-day
  // edge, which the sparkline still includes. USED must be at least 30,000, or the unsigned
  // subtraction wraps round.
  for (int d = 30; d >= 0; --d) o.samples.push_back({kNow - d * 86400, used - d * 1000});
  o.full = full;
  return o;
}

TEST(HtmlReportTest, OneSectionPerServerOneRowAndSparklinePerObject) {
  std::vector<ReportServer> servers(2);
  servers[0].name = "STORE1";
  servers[0].objects = {Object("D:\\Users\\Ann", 3 * kGiB, 5 * kGiB, {ForecastState::kAt, kNow + 5 * 86400}),
                        Object("D:\\Users\\Bob", kGiB, 5 * kGiB, {ForecastState::kNever, 0})};
  servers[1].name = "STORE2";
  servers[1].objects = {Object("E:\\Data", 9 * kGiB, 10 * kGiB, {ForecastState::kAt, kNow + 86400})};
  std::string html = RenderHtmlReport(servers, kNow);

  EXPECT_EQ(Count(html, "<section class=\"server\""), 2u);
  EXPECT_EQ(Count(html, "<tr class=\"object\""), 3u);
  EXPECT_EQ(Count(html, "<svg class=\"spark\""), 3u);
  EXPECT_EQ(Count(html, "<line class=\"level\""), 6u);  // two levels per object
  // Next to fill: soonest first, the object that never fills left out.
  size_t data = html.find("<td>E:\\Data</td>"), ann = html.find("<td>D:\\Users\\Ann</td>");
  // The fill table comes before the server sections, so the first hit for a path that is in both
  // is its row in that table.
  ASSERT_NE(data, std::string::npos);
  EXPECT_LT(data, ann);
  EXPECT_EQ(Count(html, "<tr class=\"filling\""), 2u);
  // Self-contained: nothing is fetched.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // Strict enough to reject even a namespace URL on the SVG elements, which inline SVG in an HTML
  // page does not need.
  EXPECT_EQ(html.find("http"), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_NE(html.find("prefers-color-scheme: dark"), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);
}

TEST(HtmlReportTest, TooltipHoldsTheFiguresAndTextIsEscaped) {
  std::vector<ReportServer> servers(2);
  servers[0].name = "STORE1";
  // The path holds four kinds of characters that need escaping. The 5 seconds beyond 12 days must
  // not show in the time left, which counts whole days.
  servers[0].objects = {Object("D:\\Users\\<b>\"Smith\" & Co", 3 * kGiB, 4 * kGiB,
                               {ForecastState::kAt, kNow + 12 * 86400 + 5})};
  servers[1].name = "DOWN";
  servers[1].reachable = false;
  servers[1].reason = "machine DOWN is unknown or offline";
  std::string html = RenderHtmlReport(servers, kNow);
  EXPECT_NE(html.find("title=\"STORE1 D:\\Users\\&lt;b&gt;&quot;Smith&quot; &amp; Co: 3.0 GiB used "
                      "of 4.0 GiB (75.0%), level 0, full in 12 d\""),
            std::string::npos)
      << html;
  // Searches the whole page, so it covers the path in the fill table and in the object row as well
  // as in the title. The body tag does not match, as the bracket must follow the b directly.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("Not read: machine DOWN is unknown or offline"), std::string::npos);
}

TEST(HtmlReportTest, SparklineStaysInsideItsBox) {
  std::vector<ReportServer> servers(1);
  servers[0].name = "STORE1";
  ReportObject o = Object("X", 2 * kGiB, 0, {});  // no limit: scaled to the largest sample
  // If this sample were drawn, its x would be 160 * -10 / 30, about -53, and the lower bound below
  // would catch it.
  o.samples.push_back({kNow - 40 * 86400, 100 * kGiB});  // older than 30 days: left out
  servers[0].objects = {o};
  std::string html = RenderHtmlReport(servers, kNow);
  const std::string attribute = "points=\"";
  const size_t begin = html.find(attribute);
  ASSERT_NE(begin, std::string::npos);
  const size_t first = begin + attribute.size();
  const size_t end = html.find('"', first);
  ASSERT_NE(end, std::string::npos);
  // The pairs are separated by spaces and the closing quote directly follows the last one, so
  // reading by whitespace yields exactly one pair at a time.
  std::istringstream points(std::string(html.begin() + first, html.begin() + end));
  size_t pairs = 0;
  for (std::string pair; points >> pair; ++pairs) {
    const size_t comma = pair.find(',');
    ASSERT_NE(comma, std::string::npos) << pair;
    double x = std::stod(pair.substr(0, comma)), y = std::stod(pair.substr(comma + 1));
    EXPECT_GE(x, 0);
    // 160 and 28 are the width and height of the sparkline's box.
    EXPECT_LE(x, 160);
    EXPECT_GE(y, 0);
    EXPECT_LE(y, 28);
  }
  // Without this the test would pass on an empty list of points, having checked no bounds.
  EXPECT_GT(pairs, 0u);
  EXPECT_EQ(Count(html, "<line class=\"level\""), 0u);  // no limit, no level lines
}

}  // namespace
}  // namespace zarvel::zvctl
