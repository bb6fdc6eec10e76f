// The HTML page of an evaluate run. It holds everything it shows: the
// charts are inline SVG drawn here, with no script, style sheet, font or
// image from anywhere else. Every bar and point carries the figures it was
// drawn from as data attributes, and each chart gives its plot area, so
// that the drawing can be checked against the figures.
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

#include "util/evaluation.h"
#include "util/score_names.h"
#include "util/text.h"

namespace util {

namespace {

// The plot area of every chart, in SVG user units.
constexpr double kChartWidth = 560;
// The chart is 560 by 300; the plot area runs from x 60 to 530 and from y 20 down to the baseline
// at 240.
constexpr double kChartHeight = 300;
constexpr double kPlotLeft = 60;
constexpr double kPlotTop = 20;
constexpr double kPlotWidth = 470;
constexpr double kPlotHeight = 220;

// Chosen by mode % 3, so modes 0, 1 and 2 each get their own colour.
const char* const kModeColours[] = {"#1b9e77", "#d95f02", "#7570b3"};

// Text for the page: the characters a terminal would show (util/text.h),
// with the characters that mark up HTML written as references.
std::string escaped(const std::string& text) {
  // displayText runs first and its output is escaped, so an ampersand in a path becomes &amp;
  // once; of the quotes only the double one is escaped, the attributes here all being
  // double-quoted.
  std::string out;
  for (char c : displayText(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A figure as SVG and the data attributes give it: enough digits to read
// back the same value.
std::string number(double value) {
  // %.10g keeps ten significant digits and drops trailing zeros: 0.1 prints as 0.1, a third as
  // 0.3333333333.
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A rate of 0.125 prints as 12.50%.
std::string percentText(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", rate * 100.0);
  return text;
}

std::string svgStart(const std::string& id, const std::string& title, double xMax,
                     double xMin = 0.0) {
  // The plot area goes out as data attributes on the root element, so coordinates can be mapped
  // back to figures.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + id + "\" width=\"" +
                    number(kChartWidth) + "\" height=\"" + number(kChartHeight) +
                    "\" viewBox=\"0 0 " + number(kChartWidth) + " " + number(kChartHeight) +
                    "\" data-plot-left=\"" + number(kPlotLeft) + "\" data-plot-top=\"" +
                    number(kPlotTop) + "\" data-plot-width=\"" + number(kPlotWidth) +
                    "\" data-plot-height=\"" + number(kPlotHeight) + "\"";
  // An xMax of 0, as the distribution chart passes, writes no x range; an xMin above 0 marks the
  // axis logarithmic.
  if (xMax > 0) svg += " data-x-max=\"" + number(xMax) + "\"";
  if (xMin > 0) svg += " data-x-scale=\"log\" data-x-min=\"" + number(xMin) + "\"";
  svg += " font-family=\"sans-serif\" font-size=\"11\">\n<title>" + escaped(title) + "</title>\n";
  // The axes and the horizontal grid at every 20%.
  for (int step = 0; step <= 5; ++step) {
    // Steps of 44 units: y is 240, 196, 152, 108, 64 and 20 for 0% to 100%.
    const double y = kPlotTop + kPlotHeight - kPlotHeight * step / 5.0;
    svg += "<line x1=\"" + number(kPlotLeft) + "\" y1=\"" + number(y) + "\" x2=\"" +
           number(kPlotLeft + kPlotWidth) + "\" y2=\"" + number(y) +
           "\" stroke=\"#ddd\" stroke-width=\"1\"/>\n";
    // Labels sit 6 units left of the axis, right-aligned, and 4 units below their line so the text
    // centres on it.
    svg += "<text x=\"" + number(kPlotLeft - 6) + "\" y=\"" + number(y + 4) +
           "\" text-anchor=\"end\">" + std::to_string(step * 20) + "%</text>\n";
  }
  svg += "<line x1=\"" + number(kPlotLeft) + "\" y1=\"" + number(kPlotTop) + "\" x2=\"" +
         number(kPlotLeft) + "\" y2=\"" + number(kPlotTop + kPlotHeight) +
         "\" stroke=\"#333\"/>\n";
  svg += "<line x1=\"" + number(kPlotLeft) + "\" y1=\"" + number(kPlotTop + kPlotHeight) +
         "\" x2=\"" + number(kPlotLeft + kPlotWidth) + "\" y2=\"" +
         number(kPlotTop + kPlotHeight) + "\" stroke=\"#333\"/>\n";
  return svg;
}

// The share of each class's scored messages in each decile, the two
// classes' bars drawn over each other.
std::string distributionChart(const ModeEvaluation& m) {
  std::string svg = svgStart("distribution-mode-" + std::to_string(m.mode),
                             "Mode " + std::to_string(m.mode) +
                                 ": share of the spam and of the ham in each decile of SP",
                             0);
  // With kDecileCount 10 each slot is 47 units wide, and each bar, inset 3 units on either side,
  // is 41 wide.
  const double slot = kPlotWidth / kDecileCount;
  const double baseline = kPlotTop + kPlotHeight;
  for (int d = 0; d < kDecileCount; ++d) {
    const double x = kPlotLeft + slot * d;
    // Ham is drawn first and spam over it, both at 0.55 opacity, so where they overlap both still
    // show.
    for (const auto& [tally, kind, colour] :
         {std::make_tuple(&m.hamTally, "ham", "#1f77b4"),
          std::make_tuple(&m.spamTally, "spam", "#d62728")}) {
      const int32_t count = tally->deciles[d];
      // The share is of the class's scored messages, unread excluded, and 0 when nothing was
      // scored; 30 of 120 scored gives 0.25, a bar 55 units tall from y 185 down to 240.
      const double share = rateOf(count, tally->scored());
      const double height = share * kPlotHeight;
      svg += "<rect class=\"bar\" data-class=\"" + std::string(kind) + "\" data-decile=\"" +
             std::to_string(d * 10) + "\" data-count=\"" + std::to_string(count) +
             "\" data-share=\"" + number(share) + "\" x=\"" + number(x + 3) + "\" y=\"" +
             number(baseline - height) + "\" width=\"" + number(slot - 6) + "\" height=\"" +
             number(height) + "\" fill=\"" + colour + "\" fill-opacity=\"0.55\"><title>" +
             kind + " " + std::to_string(d * 10) + "-" + std::to_string(d * 10 + 10) +
             ": " + std::to_string(count) + " (" + percentText(share) + ")</title></rect>\n";
    }
    svg += "<text x=\"" + number(x + slot / 2) + "\" y=\"" + number(baseline + 16) +
           "\" text-anchor=\"middle\">" + std::to_string(d * 10) + "</text>\n";
  }
  svg += "<text x=\"" + number(kPlotLeft + kPlotWidth / 2) + "\" y=\"" +
         number(baseline + 34) + "\" text-anchor=\"middle\">SP decile (%)</text>\n";
  // Legend keys sit near the plot's top right, spam at x 400 and ham at x 460.
  svg += "<rect x=\"" + number(kPlotLeft + kPlotWidth - 130) + "\" y=\"" + number(kPlotTop + 4) +
         "\" width=\"12\" height=\"12\" fill=\"#d62728\" fill-opacity=\"0.55\"/><text x=\"" +
         number(kPlotLeft + kPlotWidth - 114) + "\" y=\"" + number(kPlotTop + 14) +
         "\">spam</text>\n";
  svg += "<rect x=\"" + number(kPlotLeft + kPlotWidth - 70) + "\" y=\"" + number(kPlotTop + 4) +
         "\" width=\"12\" height=\"12\" fill=\"#1f77b4\" fill-opacity=\"0.55\"/><text x=\"" +
         number(kPlotLeft + kPlotWidth - 54) + "\" y=\"" + number(kPlotTop + 14) +
         "\">ham</text>\n";
  return svg + "</svg>\n";
}

// The false-positive rate axis ends at the first of these that holds every
// point but threshold 0's, where all that was scored is at or above it.
double falsePositiveAxisEnd(const Evaluation& e) {
  double largest = 0.0;
  for (const ModeEvaluation& m : e.modes) {
    // Starts at decile 1: at threshold 0 every scored ham is at or above, a rate of 1 that would
    // widen the axis for nothing.
    for (int d = 1; d < kDecileCount; ++d) {
      if (m.curve.falsePositiveRate[d] > largest) largest = m.curve.falsePositiveRate[d];
    }
  }
  // The first end that holds the largest rate: 0.03 gives an axis to 0.05, and anything above 0.5
  // falls through to 1.
  for (double end : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5}) {
    if (largest <= end) return end;
  }
  return 1.0;
}

// The left end of a logarithmic false-positive axis: the power of ten at or
// below the smallest false-positive rate above 0, and no more than 1%, so
// that the axis spans two decades at least.
double logAxisStart(const Evaluation& e) {
  // With no rate above 0 anywhere, smallest stays 1 and the axis starts at 1%.
  double smallest = 1.0;
  for (const ModeEvaluation& m : e.modes) {
    for (int d = 0; d < kDecileCount; ++d) {
      const double fp = m.curve.falsePositiveRate[d];
      if (fp > 0.0 && fp < smallest) smallest = fp;
    }
  }
  // Divides by ten while still above the smallest rate, stopping near 1e-9: a smallest of 0.0004
  // goes 0.01, 0.001, then 0.0001, an axis of four decades.
  double start = 0.01;
  while (start > smallest && start > 1e-9) start /= 10.0;
  return start;
}

// Where a false-positive rate lies on the axis: linear from 0 to xMax, or
// logarithmic from xMin to 1, where a rate of 0 is drawn on the axis's
// left end.
double falsePositiveX(double fp, double xMin, double xMax) {
  // Linear: fp 0.025 on an axis to 0.05 lands at 60 + 0.5 × 470 = 295.
  if (xMin <= 0.0) return kPlotLeft + fp / xMax * kPlotWidth;
  if (fp <= 0.0) return kPlotLeft;
  // The fraction of the decades from xMin to 1: with xMin 0.0001, fp 0.01 is 2 of 4 decades, again
  // x 295, and fp 1 lands at the right end, 530.
  return kPlotLeft + (std::log10(fp) - std::log10(xMin)) / -std::log10(xMin) * kPlotWidth;
}

// The catch rate against the false-positive rate at each decile threshold,
// one line per mode.
std::string rateChart(const Evaluation& e) {
  // On a logarithmic axis the right end is 1, so no point is left out; on a linear one it is
  // falsePositiveAxisEnd.
  const double xMin = e.logFalsePositives ? logAxisStart(e) : 0.0;
  const double xMax = e.logFalsePositives ? 1.0 : falsePositiveAxisEnd(e);
  std::string svg =
      svgStart("rates", "Catch rate against false-positive rate at each decile threshold", xMax,
               xMin);
  const double baseline = kPlotTop + kPlotHeight;
  // Ticks multiply xMin by ten up to 1; the 1e-12 slack keeps the 100% label when the repeated
  // products round just above 1.
  if (xMin > 0.0) {
    // A label at every power of ten; the left end stands for 0 as well.
    for (double tick = xMin; tick <= 1.0 + 1e-12; tick *= 10.0) {
      svg += "<text x=\"" + number(falsePositiveX(tick, xMin, xMax)) + "\" y=\"" +
             number(baseline + 16) + "\" text-anchor=\"middle\">" +
             (tick == xMin ? "0 / " : "") + percentText(tick) + "</text>\n";
    }
  } else {
    for (int step = 0; step <= 5; ++step) {
      // Five equal intervals labelled in steps of xMax / 5: on an axis to 0.05, 0.00%, 1.00%, up
      // to 5.00%.
      const double x = kPlotLeft + kPlotWidth * step / 5.0;
      svg += "<text x=\"" + number(x) + "\" y=\"" + number(baseline + 16) +
             "\" text-anchor=\"middle\">" + percentText(xMax * step / 5.0) + "</text>\n";
    }
  }
  svg += "<text x=\"" + number(kPlotLeft + kPlotWidth / 2) + "\" y=\"" +
         number(baseline + 34) +
         "\" text-anchor=\"middle\">false-positive rate (ham at or above the threshold" +
         (xMin > 0.0 ? ", logarithmic" : "") + ")</text>\n";
  svg += "<text transform=\"translate(14 " + number(kPlotTop + kPlotHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">catch rate</text>\n";
  // Counts the modes drawn so far, for stacking their legend keys.
  int legend = 0;
  for (const ModeEvaluation& m : e.modes) {
    const char* colour = kModeColours[m.mode % 3];
    std::string points;
    std::string marks;
    for (int d = 0; d < kDecileCount; ++d) {
      const double fp = m.curve.falsePositiveRate[d];
      const double caught = m.curve.catchRate[d];
      // On a linear axis only a rate above xMax is left out; falsePositiveAxisEnd holds every
      // threshold but 0, so that is threshold 0 when the axis is narrowed.
      if (fp > xMax) continue;  // threshold 0 off a narrowed axis
      const double x = falsePositiveX(fp, xMin, xMax);
      // The catch rate rises from the baseline: 0.9 gives y 20 + 0.1 × 220 = 42.
      const double y = kPlotTop + (1.0 - caught) * kPlotHeight;
      // Points join in decile order, low thresholds first, and only the points kept enter the
      // polyline.
      points += (points.empty() ? "" : " ") + number(x) + "," + number(y);
      marks += "<circle class=\"point\" data-mode=\"" + std::to_string(m.mode) +
               "\" data-threshold=\"" + std::to_string(d * 10) + "\" data-catch=\"" +
               number(caught) + "\" data-false-positive=\"" + number(fp) + "\" cx=\"" +
               number(x) + "\" cy=\"" + number(y) + "\" r=\"3.5\" fill=\"" + colour +
               "\"><title>mode " + std::to_string(m.mode) + ", threshold " +
               std::to_string(d * 10) + ": catch " + percentText(caught) +
               ", false positives " + percentText(fp) + "</title></circle>\n";
    }
    svg += "<polyline data-mode=\"" + std::to_string(m.mode) + "\" points=\"" + points +
           "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n" + marks;
    // Keys stack upward from 14 above the baseline, the last mode lowest: with three modes the
    // first sits at y 194, the next at 210, the last at 226.
    const double y = baseline - 14 - 16 * (static_cast<double>(e.modes.size()) - 1 - legend++);
    svg += "<rect x=\"" + number(kPlotLeft + kPlotWidth - 80) + "\" y=\"" + number(y - 9) +
           "\" width=\"12\" height=\"12\" fill=\"" + colour + "\"/><text x=\"" +
           number(kPlotLeft + kPlotWidth - 64) + "\" y=\"" + number(y + 1) + "\">mode " +
           std::to_string(m.mode) + "</text>\n";
  }
  return svg + "</svg>\n";
}

std::string cell(const std::string& text) { return "<td>" + text + "</td>"; }

// The heading marks the mode in force; the tables give per-decile counts and unread files, the two
// cumulative rates, then the counts at e.threshold.
std::string modeSection(const Evaluation& e, const ModeEvaluation& m) {
  std::string html = "<h2>Mode " + std::to_string(m.mode) +
                     (m.mode == e.modeInForce ? " (in force)" : "") + "</h2>\n<p>" +
                     escaped(modeDescription(m.mode)) + "</p>\n" + distributionChart(m);
  html += "<table>\n<tr><th>decile</th>";
  for (int d = 0; d < kDecileCount; ++d) html += "<th>" + std::to_string(d * 10) + "%</th>";
  html += "<th>not read</th></tr>\n";
  for (const auto& [tally, kind] : {std::make_pair(&m.spamTally, "spam"),
                                    std::make_pair(&m.hamTally, "ham")}) {
    html += "<tr><th>" + std::string(kind) + "</th>";
    for (int d = 0; d < kDecileCount; ++d) html += cell(std::to_string(tally->deciles[d]));
    html += cell(std::to_string(tally->unread)) + "</tr>\n";
  }
  html += "<tr><th>catch rate at or above</th>";
  for (int d = 0; d < kDecileCount; ++d) html += cell(percentText(m.curve.catchRate[d]));
  html += "<td></td></tr>\n<tr><th>false positives at or above</th>";
  for (int d = 0; d < kDecileCount; ++d) html += cell(percentText(m.curve.falsePositiveRate[d]));
  html += "<td></td></tr>\n</table>\n";

  const int32_t spamScored = m.spamTally.scored();
  const int32_t hamScored = m.hamTally.scored();
  const std::string t = std::to_string(e.threshold);
  html += "<h3>At threshold " + t + "</h3>\n<table>\n<tr><th></th><th>SP &gt;= " + t +
          "</th><th>SP &lt; " + t + "</th><th>rate</th></tr>\n";
  // SP below the threshold is the scored spam not caught, so each row's two counts sum to the
  // class's scored messages.
  html += "<tr><th>spam</th>" + cell(std::to_string(m.spamCaught)) +
          cell(std::to_string(spamScored - m.spamCaught)) + cell("catch " + percentText(rateOf(m.spamCaught, spamScored))) +
          "</tr>\n";
  html += "<tr><th>ham</th>" + cell(std::to_string(m.hamFlagged)) +
          cell(std::to_string(hamScored - m.hamFlagged)) +
          cell("false positives " + percentText(rateOf(m.hamFlagged, hamScored))) + "</tr>\n";
  html += "</table>\n";

  // Lists spam below e.threshold and ham at or above it, unread files left out, with the same
  // comparison as countAtOrAbove so the rows match the counts above.
  std::string rows;
  for (const ScoredMessage& message : m.spam) {
    if (message.decile >= 0 && message.sp < e.threshold) {
      rows += "<tr>" + cell("spam") + cell(number(message.sp)) + cell(escaped(message.path)) +
              "</tr>\n";
    }
  }
  for (const ScoredMessage& message : m.ham) {
    if (message.decile >= 0 && message.sp >= e.threshold) {
      rows += "<tr>" + cell("ham") + cell(number(message.sp)) + cell(escaped(message.path)) +
              "</tr>\n";
    }
  }
  // With no misclassified file a sentence stands in for the table; otherwise the list is folded
  // into a details element.
  if (rows.empty()) {
    html += "<p>No file misclassified at " + t + ".</p>\n";
  } else {
    html += "<details><summary>Misclassified at " + t +
            "</summary>\n<table>\n<tr><th>class</th><th>SP</th><th>file</th></tr>\n" + rows +
            "</table>\n</details>\n";
  }
  return html;
}

}  // namespace

std::string htmlReport(const Evaluation& e) {
  // Expects at least one mode: the file counts come from the first mode's tallies, which are equal
  // in every mode evaluateModes builds, since each scores the same names.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Dictionary evaluation: " + escaped(e.dictionary) + "</title>\n<style>\n"
      "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
      "table{border-collapse:collapse;margin:.5em 0 1em}\n"
      "td,th{border:1px solid #ccc;padding:2px 6px;text-align:right;font-size:13px}\n"
      "td:last-child{text-align:left}\nsvg{display:block;margin:.5em 0}\n"
      "</style>\n</head>\n<body>\n<h1>Dictionary evaluation</h1>\n<p id=\"recommendation\">" +
      escaped(recommendationSentence(e)) + "</p>\n<p>Dictionary <b>" +
      escaped(e.dictionary) + "</b> (" + escaped(e.format) + "; " +
      std::to_string(e.spamMessages) + " spam and " + std::to_string(e.hamMessages) +
      " ham messages; " + std::to_string(e.rows) + " rows)<br>\nSpam: " +
      escaped(e.spamFolder) + " (" + std::to_string(e.modes.front().spamTally.files) +
      " files)<br>\nHam: " + escaped(e.hamFolder) + " (" +
      std::to_string(e.modes.front().hamTally.files) + " files)<br>\nThreshold: " +
      std::to_string(e.threshold) + "</p>\n";
  html += "<h2>Catch rate against false-positive rate</h2>\n" + rateChart(e);
  // The note appears only on a narrowed linear axis; on a logarithmic axis, or a linear one to 1,
  // the threshold 0 point at 100% is drawn.
  if (!e.logFalsePositives && falsePositiveAxisEnd(e) < 1.0) {
    html += "<p>Threshold 0, where every message scored is at or above it, lies at 100% and "
            "100%, beyond the axis.</p>\n";
  }
  // Sections follow the order of e.modes, the same order as the rate chart's lines and legend.
  for (const ModeEvaluation& m : e.modes) html += modeSection(e, m);
  return html + "</body>\n</html>\n";
}

}  // namespace util
