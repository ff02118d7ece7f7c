/*
 * Builds the whole page as one growing string and returns it; the time comes in as a parameter, so
 * the same input gives the same page. RenderHtmlReport counts the objects, collects those with a
 * fill date into one sorted table, then writes a section per server, whose object rows are made of
 * UsageBar, Sparkline and the small text helpers. Server names, paths and reasons pass through
 * Escape as they are joined to the markup, once each. A limit of 0 means no limit throughout:
 * percentages, limit lines and the fill table all test for it first.
 */
#include "zvctl/html_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "zvctl/event_time.h"
#include "zvctl/units.h"
#include "zvctl/usage_history.h"

namespace zarvel::zvctl {
namespace {

constexpr int64_t kSparkSeconds = 30 * 24 * 3600;
// The width is both the size of the drawing and the number of time slices in Sparkline, so one
// slice covers 2,592,000 / 160 = 16,200 seconds, or 4.5 hours.
constexpr int kSparkWidth = 160;
constexpr int kSparkHeight = 28;

// Text for an HTML element or a double-quoted attribute.
std::string Escape(const std::string& text) {
  // A single pass over the input, so the & of an entity just written is not escaped again: a<b
  // becomes a&lt;b. Bytes outside the five cases are copied as they are, which keeps multi-byte
  // UTF-8 characters whole.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Number(double value, int decimals) {
  char text[64];
  // to_chars ignores the locale, so the decimal point is a dot everywhere. A decimal comma would
  // break the SVG coordinates, where a comma separates x from y.
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // A value whose fixed form does not fit the 64 characters comes out as 0, not as a cut-off
  // number.
  if (error != std::errc()) return "0";
  return std::string(text, end);
}

// The result may pass 100, as 6 used of 4 gives 150; UsageBar clamps it for drawing while the
// texts show it as it is. Converting before the division keeps the fraction that integer division
// would drop.
double Percent(uint64_t used, uint64_t limit) {
  return limit == 0 ? 0 : 100.0 * static_cast<double>(used) / static_cast<double>(limit);
}

// "2027-01-15 08:00 UTC"
std::string UtcTime(int64_t seconds) {
  std::string text = UtcText(seconds);  // 2027-01-15T08:00:00Z
  // Relies on the fixed layout of UtcText: characters 0 to 9 are the date and 11 to 15 the hours
  // and minutes. The seconds are dropped.
  return text.substr(0, 10) + " " + text.substr(11, 5) + " UTC";
}

// A horizontal bar of USED against LIMIT, full width of its cell.
std::string UsageBar(uint64_t used, uint64_t limit) {
  // Clamped to 1 so that an object over its limit fills the bar and does not draw past the 100
  // units of the box. Without a limit the bar is an empty track.
  double fraction = limit == 0 ? 0 : std::min(1.0, Percent(used, limit) / 100);
  // Tested from the top down, with each bound belonging to the higher tone: 3 used of 4 is 0.75
  // and so mid. The names are the CSS classes in kStyle that colour the bar.
  const char* tone = fraction >= 0.9 ? "high" : fraction >= 0.75 ? "mid" : "low";
  // With preserveAspectRatio none the box stretches to the cell, so the width of the fill in units
  // is simply the percentage.
  return "<svg class=\"bar\" viewBox=\"0 0 100 6\" preserveAspectRatio=\"none\" role=\"img\">"
         "<rect class=\"track\" x=\"0\" y=\"0\" width=\"100\" height=\"6\" rx=\"1\"/>"
         "<rect class=\"fill " + std::string(tone) + "\" x=\"0\" y=\"0\" width=\"" +
         Number(100 * fraction, 2) + "\" height=\"6\" rx=\"1\"/></svg>";
}

// The last 30 days of OBJECT as a line, with a dashed line at each level and at
// the limit. The vertical scale reaches the limit (or the largest sample). The
// line has a point per unit of width at most: the largest sample of its slice
// of the 30 days, at the time it was taken.
std::string Sparkline(const ReportObject& object, int64_t now) {
  // One kept sample per slice. The filled flags tell an empty slice from a sample of 0 bytes, and
  // placing samples by slice index is what lets them arrive in any order.
  std::vector<UsageSample> slices(kSparkWidth);
  std::vector<bool> filled(kSparkWidth, false);
  for (const UsageSample& s : object.samples) {
    if (s.time < now - kSparkSeconds || s.time > now) continue;
    // A sample taken exactly at now computes to slice 160, one past the end, and the minimum puts
    // it in slice 159. The range test above keeps the difference from going negative before the
    // cast to an unsigned type.
    size_t slice = std::min<size_t>(
        kSparkWidth - 1,
        static_cast<size_t>(kSparkWidth * (s.time - (now - kSparkSeconds)) / kSparkSeconds));
    // The first sample of a slice is taken whatever its size; after that only a strictly larger
    // one replaces it, so of two equal peaks the one met first stays.
    if (!filled[slice] || s.bytes > slices[slice].bytes) slices[slice] = s;
    filled[slice] = true;
  }
  // The slices already run in time order, so the points come out left to right without a sort.
  std::vector<UsageSample> points;
  for (size_t i = 0; i < slices.size(); ++i)
    if (filled[i]) points.push_back(slices[i]);
  // Starting from the limit leaves room above low usage, and a sample over the limit raises the
  // scale. With a sample at twice the limit, the limit line drops to half height, y = 14.
  double top = static_cast<double>(object.limit);
  for (const UsageSample& s : points) top = std::max(top, static_cast<double>(s.bytes));
  // Reached with no limit and no usage. Any positive scale avoids dividing zero by zero and puts
  // the line on the bottom edge.
  if (top <= 0) top = 1;
  auto x = [&](int64_t t) {
    return Number(kSparkWidth * static_cast<double>(t - (now - kSparkSeconds)) / kSparkSeconds, 1);
  };
  // SVG counts y downwards, so the value is flipped: 0 bytes lie at 28, the bottom, and the top
  // value at 0.
  auto y = [&](double bytes) { return Number(kSparkHeight * (1 - bytes / top), 1); };
  std::string svg = "<svg class=\"spark\" viewBox=\"0 0 " + std::to_string(kSparkWidth) + " " +
                    std::to_string(kSparkHeight) + "\" width=\"" + std::to_string(kSparkWidth) +
                    "\" height=\"" + std::to_string(kSparkHeight) + "\" role=\"img\">";
  // Levels are percentages of the limit and have no place without one. With the scale at the
  // limit, a 75 percent level lies at 28 * 0.25 = 7.
  if (object.limit > 0) {
    for (double threshold : object.level_thresholds) {
      std::string ly = y(static_cast<double>(object.limit) * threshold / 100);
      svg += "<line class=\"level\" x1=\"0\" x2=\"" + std::to_string(kSparkWidth) + "\" y1=\"" +
             ly + "\" y2=\"" + ly + "\"/>";
    }
    std::string ly = y(static_cast<double>(object.limit));
    svg += "<line class=\"limit\" x1=\"0\" x2=\"" + std::to_string(kSparkWidth) + "\" y1=\"" +
           ly + "\" y2=\"" + ly + "\"/>";
  }
  if (!points.empty()) {
    svg += "<polyline class=\"usage\" points=\"";
    for (const UsageSample& s : points)
      svg += x(s.time) + "," + y(static_cast<double>(s.bytes)) + " ";
    // Turns the space after the last point into the closing quote. This needs at least one point:
    // on an empty list it would overwrite the opening quote and leave the attribute open.
    svg.back() = '"';
    svg += "/>";
  }
  return svg + "</svg>";
}

std::string LimitText(uint64_t limit) { return limit == 0 ? "none" : FormatSize(limit); }

// Returns plain text, path and server name included; the caller escapes the whole title when it
// writes the attribute. The percentage is left out when there is no limit.
std::string ObjectTitle(const std::string& server, const ReportObject& o, int64_t now) {
  std::string title = server + " " + o.path + ": " + FormatSize(o.used) + " used of " +
                      LimitText(o.limit);
  if (o.limit > 0) title += " (" + Number(Percent(o.used, o.limit), 1) + "%)";
  title += ", level " + std::to_string(o.level) + ", full in " + FormatTimeLeft(o.full, now);
  return title;
}

// The class names here must match those written by UsageBar, Sparkline and RenderHtmlReport.
// Colours are variables, so the dark and print blocks need only redefine them; the print block
// stands after the dark one because the later rule wins, which keeps paper white for a reader with
// a dark scheme. Level 0 gives class lvl0, which has no rule and keeps the normal text colour.
constexpr const char* kStyle = R"css(
:root { color-scheme: light dark; --fg: #1d2430; --muted: #5b6676; --bg: #ffffff;
  --card: #f4f6f9; --line: #d5dae1; --low: #2f9e5b; --mid: #d29a1e; --high: #cf3b3b;
  --usage: #2f6fcf; --level: #b0781a; --limit: #cf3b3b; }
@media (prefers-color-scheme: dark) { :root { --fg: #e3e8ef; --muted: #9aa5b5; --bg: #14181e;
  --card: #1d232b; --line: #36404c; --usage: #6ea4f5; --level: #e0ab4f; --limit: #f07070; } }
@media print { :root { --fg: #000; --muted: #333; --bg: #fff; --card: #fff; --line: #999; }
  section { break-inside: avoid-page; } }
body { font: 14px/1.4 system-ui, sans-serif; color: var(--fg); background: var(--bg);
  margin: 2em auto; max-width: 1100px; padding: 0 1em; }
h1 { font-size: 1.6em; margin: 0 0 .2em; } h2 { font-size: 1.25em; margin: 0 0 .4em; }
.muted { color: var(--muted); }
section { background: var(--card); border: 1px solid var(--line); border-radius: 8px;
  padding: 1em 1.2em; margin: 1.2em 0; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: .3em .5em; border-bottom: 1px solid var(--line);
  vertical-align: middle; }
th { font-weight: 600; color: var(--muted); }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
svg.bar { width: 100%; height: 12px; display: block; }
.summary svg.bar { height: 16px; margin: .3em 0; }
.track { fill: var(--line); } .fill.low { fill: var(--low); } .fill.mid { fill: var(--mid); }
.fill.high { fill: var(--high); }
svg.spark polyline.usage { fill: none; stroke: var(--usage); stroke-width: 1.5; }
svg.spark line.level { stroke: var(--level); stroke-width: 1; stroke-dasharray: 3 2; }
svg.spark line.limit { stroke: var(--limit); stroke-width: 1; }
.lvl1 { color: var(--level); } .lvl2, .lvl3 { color: var(--high); font-weight: 600; }
)css";

}  // namespace

std::string RenderHtmlReport(const std::vector<ReportServer>& servers, int64_t now) {
  size_t object_count = 0;
  for (const ReportServer& s : servers) object_count += s.objects.size();

  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Zarvel usage report</title>\n<style>" + std::string(kStyle) +
      "</style>\n</head>\n<body>\n<h1>Zarvel usage report</h1>\n<p class=\"muted\">" +
      std::to_string(servers.size()) + (servers.size() == 1 ? " server, " : " servers, ") +
      std::to_string(object_count) + (object_count == 1 ? " quota object" : " quota objects") +
      "; made " + UtcTime(now) + ".</p>\n";

  // Next to fill: every object on course to reach its limit, soonest first.
  struct Filling {
    // Both pointers reach into the servers argument, which stays unchanged while the list is in
    // use. The server is kept because an object does not know the name of its own.
    const ReportServer* server;
    const ReportObject* object;
  };
  std::vector<Filling> filling;
  for (const ReportServer& s : servers)
    for (const ReportObject& o : s.objects)
      if (o.limit > 0 &&
          (o.full.state == ForecastState::kAt || o.full.state == ForecastState::kReached))
        filling.push_back({&s, &o});
  // Stable, so objects with the same fill time keep the order of the servers and of their objects.
  std::stable_sort(filling.begin(), filling.end(), [](const Filling& a, const Filling& b) {
    return a.object->full.time < b.object->full.time;
  });
  html += "<section class=\"next\">\n<h2>Next to fill</h2>\n";
  if (filling.empty()) {
    html += "<p class=\"muted\">No quota object is on course to reach its limit.</p>\n";
  } else {
    html += "<table>\n<thead><tr><th>Server</th><th>Object</th><th class=\"num\">Used</th>"
            "<th class=\"num\">Limit</th><th class=\"num\">Full in</th><th>Date</th></tr></thead>"
            "\n<tbody>\n";
    for (const Filling& f : filling) {
      html += "<tr class=\"filling\"><td>" + Escape(f.server->name) + "</td><td>" +
              Escape(f.object->path) + "</td><td class=\"num\">" + FormatSize(f.object->used) +
              "</td><td class=\"num\">" + FormatSize(f.object->limit) + "</td><td class=\"num\">" +
              FormatTimeLeft(f.object->full, now) + "</td><td>" + UtcTime(f.object->full.time) +
              "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n";
  }
  html += "</section>\n";

  for (const ReportServer& s : servers) {
    html += "<section class=\"server\" data-server=\"" + Escape(s.name) + "\">\n<h2>" +
            Escape(s.name) + "</h2>\n";
    // This branch closes its own section, because continue skips the closing tag at the end of the
    // loop.
    if (!s.reachable) {
      html += "<p class=\"muted\">Not read: " + Escape(s.reason) + "</p>\n</section>\n";
      continue;
    }
    // The sum of the limits is 0 when no object has one; the summary then says none and leaves out
    // the percentage.
    uint64_t used = 0, limit = 0;
    for (const ReportObject& o : s.objects) {
      used += o.used;
      limit += o.limit;
    }
    html += "<div class=\"summary\" title=\"" +
            Escape(s.name + ": " + FormatSize(used) + " used of " + LimitText(limit)) + "\">" +
            FormatSize(used) + " used of " + LimitText(limit);
    if (limit > 0) html += " (" + Number(Percent(used, limit), 1) + "%)";
    html += UsageBar(used, limit) + "</div>\n";
    // The summary above is still written for a server without objects, with zero totals. As in the
    // branch for unreachable servers, the section is closed here.
    if (s.objects.empty()) {
      html += "<p class=\"muted\">No quota definitions.</p>\n</section>\n";
      continue;
    }
    // Eight headings for the eight cells of the row below, the blank one standing over the bar. A
    // new column needs a change in both places.
    html += "<table>\n<thead><tr><th>Object</th><th class=\"num\">Used</th>"
            "<th class=\"num\">Limit</th><th class=\"num\">%</th><th></th>"
            "<th class=\"num\">Level</th><th class=\"num\">Full in</th><th>Last 30 days</th>"
            "</tr></thead>\n<tbody>\n";
    for (const ReportObject& o : s.objects) {
      // The title is escaped as a whole, since a quote in a path would otherwise end the attribute
      // early.
      html += "<tr class=\"object\" title=\"" + Escape(ObjectTitle(s.name, o, now)) + "\"><td>" +
              Escape(o.path) + "</td><td class=\"num\">" + FormatSize(o.used) +
              "</td><td class=\"num\">" + LimitText(o.limit) + "</td><td class=\"num\">" +
              (o.limit > 0 ? Number(Percent(o.used, o.limit), 1) : std::string("-")) +
              "</td><td style=\"width:12%\">" + UsageBar(o.used, o.limit) +
              "</td><td class=\"num lvl" + std::to_string(o.level) + "\">" +
              std::to_string(o.level) + "</td><td class=\"num\">" + FormatTimeLeft(o.full, now) +
              "</td><td>" + Sparkline(o, now) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n</section>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace zarvel::zvctl
