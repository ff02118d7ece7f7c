// The administrator's usage report: one self-contained HTML page (no script, no
// network, no external assets; charts as inline SVG) with, per server, a bar of
// used against limit and a row per quota object (used, limit, percent, level,
// the time until it is full and a sparkline of its last 30 days with its level
// lines), and a "Next to fill" table of every object that is on course to reach
// its limit, soonest first. The page follows the reader's light or dark colour
// scheme and prints on white.
//
// Hooks for tests and scripts: each server is a <section class="server"
// data-server="NAME">, each object a <tr class="object"> whose title attribute
// holds its figures, each sparkline an <svg class="spark">.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvctl/forecast.h"

namespace zarvel::zvctl {

struct ReportObject {
  std::string path;          // the object as defined
  uint64_t used = 0;         // bytes
  uint64_t limit = 0;        // bytes; 0: no limit
  int level = 0;             // highest level crossed (0-3)
  std::vector<double> level_thresholds;  // percent of the limit, enabled levels only
  std::vector<UsageSample> samples;      // its last 30 days, any order
  Forecast full;             // when it reaches its limit
};

struct ReportServer {
  std::string name;
  bool reachable = true;     // false: only the name is shown, with the reason
  std::string reason;        // why it could not be read
  std::vector<ReportObject> objects;
};

// The page for SERVERS as of NOW (seconds since the epoch, UTC).
std::string RenderHtmlReport(const std::vector<ReportServer>& servers, int64_t now);

}  // namespace zarvel::zvctl
