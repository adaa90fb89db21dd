// The tables, the plot and the report of an experiment summary.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <map>
#include <set>

#include "apps/sbmark_summary/summary.h"

namespace sbmark {

namespace {

// The printf attribute lets the compiler check each call's arguments against its format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The result is at most 511 characters, the buffer size less the terminator; vsnprintf cuts off
// anything longer.
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Statistics in the CSV: 12 significant digits, empty where undefined.
std::string number(double x) { return std::isnan(x) ? "" : format("%.12g", x); }
// The same, shorter, for people.
std::string short_number(double x) { return std::isnan(x) ? "-" : format("%.4g", x); }

// The curve numbers 1 to 3 named here are the only ones add_output_log accepts as used.
const char* curve_name(int curve) {
  switch (curve) {
    case 1: return "linear";
    case 2: return "square";
    case 3: return "square root";
  }
  return "unknown";
}

const char* type_name(int type) {
  switch (type) {
    case 1: return "upper right";
    case 2: return "lower right";
    case 3: return "lower left";
    case 4: return "upper left";
  }
  return "unknown";
}

// Escapes the five characters special in XML and HTML. Every control character except tab, newline
// and carriage return becomes '?'. For example, a<b becomes a&lt;b.
std::string escape_xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += "?";
        else
          out += c;
    }
  }
  return out;
}

// Writes one CSV row, quoting each field through csv_field and ending it with CRLF.
void put_row(FILE* f, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) fputc(',', f);
    fputs(csv_field(fields[i]).c_str(), f);
  }
  fputs("\r\n", f);
}

// ---- Plot geometry ----

constexpr double kPanelW = 420, kPanelH = 300;
// These are the margins inside each panel. The plot area is 420 - 78 - 16 = 326 wide and 300 - 36
// - 48 = 216 high.
constexpr double kLeft = 78, kRight = 16, kTop = 36, kBottom = 48;
// The legend column sits to the right of the two panels, and the title band sits above every row
// of panels.
constexpr double kLegendW = 210, kTitleH = 34;
// Indexed by subband type 1 to 4. Entry 0 is never read, because the panel loop and the legend
// only use types 1 to 4.
const char* const kColours[5] = {"#000000", "#1f77b4", "#d62728", "#2ca02c", "#9467bd"};
// An empty string means a solid line, which types 1 and 2 get.
const char* const kDashes[5] = {"", "", "6 3", "2 3", "8 3 2 3"};

// A step of 1, 2 or 5 times a power of ten giving about five intervals.
double nice_step(double range) {
  // Requires range > 0, since log10 is taken of it. For example, range 37 gives raw 7.4 and p 1,
  // so m is 7.4 and the step is 10; range 12 gives raw 2.4, so the step is 5.
  const double raw = range / 5;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / p;
  return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * p;
}

struct Axis {
  double lo, hi, step;
};

// The axis always includes zero and is widened outward to multiples of the step. For example,
// values 0.3 to 2.7 give lo 0, step 1 (raw 0.54, m 5.4) and the axis [0, 3].
Axis value_axis(double lo, double hi) {
  lo = std::min(lo, 0.0);
  // This also covers a panel where every value is NaN: vlo stays +INFINITY and vhi stays
  // -INFINITY, lo becomes 0, hi is not above it, and the axis becomes [0, 1].
  if (!(hi > lo)) hi = lo + 1;
  const double step = nice_step(hi - lo);
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

// Draws one chart for one curve, of a or of b, with its top left corner at (x0, y0). It requires
// at least one summary row of that curve, and thresholds_svg only passes curves taken from the
// summary.
void panel(std::string& svg, const Experiment& e, int curve, bool of_a, double x0, double y0) {
  std::vector<const SummaryRow*> rows;
  for (const SummaryRow& r : e.summary)
    if (r.curve == curve) rows.push_back(&r);
  int lmin = rows.front()->level, lmax = lmin;
  double vlo = INFINITY, vhi = -INFINITY;
  for (const SummaryRow* r : rows) {
    const Stats& s = of_a ? r->a : r->b;
    lmin = std::min(lmin, r->level);
    lmax = std::max(lmax, r->level);
    // NaN interval ends, found in groups with a single value, are skipped, so the axis spans only
    // the means and the defined intervals.
    for (double v : {s.mean, s.low, s.high})
      if (!std::isnan(v)) {
        vlo = std::min(vlo, v);
        vhi = std::max(vhi, v);
      }
  }
  const Axis ax = value_axis(vlo, vhi);
  const double pl = x0 + kLeft, pr = x0 + kPanelW - kRight, pt = y0 + kTop, pb = y0 + kPanelH - kBottom;
  // span is at least 1, which keeps X from dividing by zero. When there is a single level, it is
  // centred instead.
  const double span = std::max(1, lmax - lmin);
  // Levels are spread between pl + 20 and pr - 20. With levels 1 to 5, level 1 is 20 px from the
  // left edge and level 5 is 20 px from the right edge.
  auto X = [&](double level) {
    return lmin == lmax ? (pl + pr) / 2 : pl + 20 + (level - lmin) / span * (pr - pl - 40);
  };
  // SVG y grows downward, so larger values are drawn higher.
  auto Y = [&](double v) { return pb - (v - ax.lo) / (ax.hi - ax.lo) * (pb - pt); };
  const char* which = of_a ? "a" : "b";

  svg += format("<g class=\"panel\" id=\"curve%d-%s\">\n", curve, which);
  svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"14\" font-weight=\"bold\" text-anchor=\"middle\">"
                "Curve %d (%s): threshold %s</text>\n",
                (pl + pr) / 2, y0 + 22, curve, curve_name(curve), which);
  // Grid and value ticks.
  const int ticks = static_cast<int>(std::lround((ax.hi - ax.lo) / ax.step));
  // The tick count is rounded so that floating-point error cannot drop the last gridline. For
  // example, axis [0, 3] with step 1 draws 4 lines.
  for (int k = 0; k <= ticks; k++) {
    const double v = ax.lo + k * ax.step, y = Y(v);
    svg += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#dddddd\"/>\n", pl, y, pr, y);
    // Values within a billionth of a step from zero are printed as 0, so that no 1e-17 or -0 label
    // appears.
    svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\" text-anchor=\"end\">%s</text>\n",
                  pl - 6, y + 4, format("%.6g", std::fabs(v) < ax.step * 1e-9 ? 0.0 : v).c_str());
  }
  // Level ticks.
  for (int l = lmin; l <= lmax; l++) {
    const double x = X(l);
    svg += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#000000\"/>\n", x, pb, x, pb + 5);
    svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\" text-anchor=\"middle\">%d</text>\n", x, pb + 18, l);
  }
  svg += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" stroke=\"#000000\"/>\n",
                pl, pt, pr - pl, pb - pt);
  svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"12\" text-anchor=\"middle\">subband level (1 = finest)</text>\n",
                (pl + pr) / 2, pb + 38);
  svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"12\" text-anchor=\"middle\" "
                "transform=\"rotate(-90 %.2f %.2f)\">mean %s</text>\n",
                x0 + 16, (pt + pb) / 2, x0 + 16, (pt + pb) / 2, which);
  // One line per subband type, with its interval bars, a little apart.
  for (int type = 1; type <= 4; type++) {
    std::vector<const SummaryRow*> line;
    for (const SummaryRow* r : rows)
      if (r->type == type) line.push_back(r);
    if (line.empty()) continue;
    // Shifts types 1 to 4 by -6, -2, 2 and 6 px, so that their bars at the same level do not
    // overlap.
    const double dx = (type - 2.5) * 4;
    svg += format("<g class=\"type%d\" stroke=\"%s\" fill=\"%s\">\n", type, kColours[type], kColours[type]);
    std::string points;
    for (const SummaryRow* r : line) {
      const Stats& s = of_a ? r->a : r->b;
      points += format("%s%.2f,%.2f", points.empty() ? "" : " ", X(r->level) + dx, Y(s.mean));
    }
    // A line is drawn only through two or more points. A type at a single level gets just its dot.
    if (line.size() > 1)
      svg += format("<polyline points=\"%s\" fill=\"none\" stroke-width=\"2\"%s/>\n", points.c_str(),
                    *kDashes[type] ? format(" stroke-dasharray=\"%s\"", kDashes[type]).c_str() : "");
    for (const SummaryRow* r : line) {
      const Stats& s = of_a ? r->a : r->b;
      const double x = X(r->level) + dx;
      // low is NaN when fewer than two values were averaged; then only the mean's dot is drawn.
      if (!std::isnan(s.low)) {
        svg += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke-width=\"1.5\"/>\n",
                      x, Y(s.low), x, Y(s.high));
        // Adds 8 px wide caps at both ends of the interval bar.
        for (double v : {s.low, s.high})
          svg += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke-width=\"1.5\"/>\n",
                        x - 4, Y(v), x + 4, Y(v));
      }
      svg += format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3.5\"/>\n", x, Y(s.mean));
    }
    svg += "</g>\n";
  }
  svg += "</g>\n";
}

}  // namespace

// Quotes a field only when it contains a comma, a double quote, CR or LF, doubling each quote
// inside it. For example, a"b,c becomes "a""b,c".
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// Logs are visited in e.order, sorted by observer, session and path. Each log's records occupy
// records[first, first + count), and a and b are written exactly as they were read.
void write_results_csv(FILE* f, const Experiment& e) {
  put_row(f, {"observer", "session", "curve", "image", "level", "type", "a", "b", "source"});
  for (unsigned li : e.order) {
    const InputLog& log = e.logs[li];
    for (size_t i = log.first; i < log.first + log.count; i++) {
      const Record& r = e.records[i];
      put_row(f, {log.observer, log.session, std::to_string(log.curve), r.image,
                  std::to_string(r.level), std::to_string(r.type), r.a_text, r.b_text,
                  log.path + ":" + std::to_string(r.line)});
    }
  }
}

// Writes one row per summary group. Statistics left undefined (NaN) become empty fields through
// number.
void write_summary_csv(FILE* f, const Experiment& e) {
  put_row(f, {"curve", "level", "type", "observers", "images", "records", "a_mean", "a_sd", "a_se",
              "a_ci95_low", "a_ci95_high", "b_mean", "b_sd", "b_se", "b_ci95_low", "b_ci95_high"});
  for (const SummaryRow& r : e.summary)
    put_row(f, {std::to_string(r.curve), std::to_string(r.level), std::to_string(r.type),
                std::to_string(r.observers), std::to_string(r.images), std::to_string(r.records),
                number(r.a.mean), number(r.a.sd), number(r.a.se), number(r.a.low), number(r.a.high),
                number(r.b.mean), number(r.b.sd), number(r.b.se), number(r.b.low), number(r.b.high)});
}

// Curves are collected by detecting a change of curve, which works because the summary comes out
// ordered by curve, level and type. Each curve gets one row: a panel for a on the left and one for
// b on the right.
std::string thresholds_svg(const Experiment& e) {
  std::vector<int> curves;
  std::set<int> types;
  for (const SummaryRow& r : e.summary) {
    if (curves.empty() || curves.back() != r.curve) curves.push_back(r.curve);
    types.insert(r.type);
  }
  const double width = 2 * kPanelW + kLegendW;
  // The height is at least one panel row, even when the summary is empty.
  const double height = kTitleH + std::max<size_t>(1, curves.size()) * kPanelH;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\">\n",
                width, height, width, height);
  svg += "<title>Mean thresholds a and b against subband level</title>\n";
  svg += format("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", width, height);
  // x = kPanelW centres the title over the two panels, which together are 2 * kPanelW wide. "%%"
  // prints a single percent sign.
  svg += format("<text x=\"%.2f\" y=\"22\" font-size=\"16\" font-weight=\"bold\" text-anchor=\"middle\">"
                "Mean thresholds by subband level, 95 %% confidence intervals</text>\n",
                kPanelW);
  for (size_t row = 0; row < curves.size(); row++) {
    panel(svg, e, curves[row], true, 0, kTitleH + row * kPanelH);
    panel(svg, e, curves[row], false, kPanelW, kTitleH + row * kPanelH);
  }
  // Legend.
  const double lx = 2 * kPanelW + 10;
  double ly = kTitleH + kTop + 4;
  svg += "<g class=\"legend\">\n";
  svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"12\" font-weight=\"bold\">subband type</text>\n", lx, ly);
  for (int type : types) {
    // Types outside 1 to 4 have no colour or dash entry, so they get no legend line.
    if (type < 1 || type > 4) continue;
    ly += 20;
    svg += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"2\"%s/>\n",
                  lx, ly - 4, lx + 26, ly - 4, kColours[type],
                  *kDashes[type] ? format(" stroke-dasharray=\"%s\"", kDashes[type]).c_str() : "");
    svg += format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3.5\" fill=\"%s\"/>\n", lx + 13, ly - 4, kColours[type]);
    svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"12\">%d %s</text>\n", lx + 34, ly, type, type_name(type));
  }
  ly += 28;
  svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\">bars: 95 %% interval</text>\n", lx, ly);
  svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"11\">(Student's t)</text>\n", lx, ly + 14);
  svg += "</g>\n</svg>\n";
  return svg;
}

// Builds a single page that embeds the plot. Every text taken from the inputs, such as paths,
// observers, sessions and warnings, goes through escape_xml.
std::string report_html(const Experiment& e, const std::string& svg) {
  std::string h;
  auto cell = [&](const std::string& s) { h += "<td>" + escape_xml(s) + "</td>"; };
  auto num = [&](const std::string& s) { h += "<td class=\"n\">" + escape_xml(s) + "</td>"; };
  std::set<std::string> observers;
  size_t used = 0;
  // Only logs whose status is "used", and their observers, are counted for the opening line.
  for (const InputLog& log : e.logs)
    if (log.status == "used") {
      observers.insert(log.observer);
      used++;
    }
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Everything is inline: nothing may be fetched, so the page works offline.
  h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'\">\n";
  h += "<title>sbmark experiment summary</title>\n<style>\n"
       "body{font-family:sans-serif;margin:2em;color:#222}\n"
       "table{border-collapse:collapse;margin:1em 0}\n"
       "th,td{border:1px solid #bbb;padding:2px 8px;white-space:nowrap}\nth{background:#eee}\n"
       "td.n{text-align:right;font-variant-numeric:tabular-nums}\n"
       "li.w{color:#a33}\n</style>\n</head>\n<body>\n";
  h += "<h1>sbmark experiment summary</h1>\n";
  h += format("<p>%zu records from %zu logs of %zu observers.</p>\n", e.records.size(), used,
              observers.size());
  h += "<h2>Thresholds</h2>\n<figure>\n";
  // The XML declaration before <svg is dropped, because SVG embedded inline in HTML takes none. If
  // the text has no <svg at all, it is embedded whole.
  const size_t body = svg.find("<svg");
  h += body == std::string::npos ? svg : svg.substr(body);
  h += "</figure>\n";

  h += "<h2>Summary</h2>\n<p>Mean, standard deviation, standard error and 95 % confidence "
       "interval (Student's t) per curve, subband level and type; each observer counts once.</p>\n";
  h += "<table id=\"summary\">\n<tr><th>curve</th><th>level</th><th>type</th><th>observers</th>"
       "<th>images</th><th>records</th><th>a mean</th><th>a sd</th><th>a se</th><th>a 95% CI</th>"
       "<th>b mean</th><th>b sd</th><th>b se</th><th>b 95% CI</th></tr>\n";
  auto interval = [](const Stats& s) {
    return std::isnan(s.low) ? std::string("-")
                             : "[" + short_number(s.low) + ", " + short_number(s.high) + "]";
  };
  for (const SummaryRow& r : e.summary) {
    h += "<tr>";
    cell(format("%d (%s)", r.curve, curve_name(r.curve)));
    num(std::to_string(r.level));
    cell(format("%d (%s)", r.type, type_name(r.type)));
    for (size_t v : {r.observers, r.images, r.records}) num(std::to_string(v));
    for (const Stats* s : {&r.a, &r.b}) {
      num(short_number(s->mean));
      num(short_number(s->sd));
      num(short_number(s->se));
      num(interval(*s));
    }
    h += "</tr>\n";
  }
  h += "</table>\n";

  h += "<h2>Per observer</h2>\n<table id=\"observers\">\n<tr><th>observer</th><th>curve</th>"
       "<th>level</th><th>type</th><th>records</th><th>a mean</th><th>b mean</th></tr>\n";
  for (const ObserverRow& r : e.per_observer) {
    h += "<tr>";
    cell(r.observer);
    num(std::to_string(r.curve));
    num(std::to_string(r.level));
    num(std::to_string(r.type));
    num(std::to_string(r.records));
    num(short_number(r.a_mean));
    num(short_number(r.b_mean));
    h += "</tr>\n";
  }
  h += "</table>\n";

  h += "<h2>Inputs</h2>\n<table id=\"inputs\">\n<tr><th>log</th><th>observer</th><th>session</th>"
       "<th>curve</th><th>records</th><th>status</th></tr>\n";
  // Every input log is listed in e.order, skipped ones included, each with its status.
  for (unsigned li : e.order) {
    const InputLog& log = e.logs[li];
    h += "<tr>";
    cell(log.path);
    cell(log.observer);
    cell(log.session);
    // The curve cell is left blank for a log with no session stamp, whose curve value was never
    // read from a record.
    num(log.session.empty() ? "" : std::to_string(log.curve));
    num(std::to_string(log.count));
    cell(log.status);
    h += "</tr>\n";
  }
  h += "</table>\n";
  if (!e.rand_inputs.empty()) {
    h += "<p>Cross-checked against:</p>\n<ul>\n";
    for (const std::string& p : e.rand_inputs) h += "<li>" + escape_xml(p) + "</li>\n";
    h += "</ul>\n";
  }

  h += "<h2>Warnings</h2>\n";
  if (e.warnings.empty()) {
    h += "<p>None.</p>\n";
  } else {
    h += "<ul id=\"warnings\">\n";
    for (const std::string& w : e.warnings) h += "<li class=\"w\">" + escape_xml(w) + "</li>\n";
    h += "</ul>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

// Prints the summary as right-aligned columns separated by two spaces. Each column is as wide as
// its longest cell, the header included.
void print_table(FILE* f, const Experiment& e) {
  std::vector<std::vector<std::string>> rows = {
      {"curve", "level", "type", "observers", "images", "records", "a mean", "a 95% CI", "b mean",
       "b 95% CI"}};
  auto interval = [](const Stats& s) {
    return std::isnan(s.low) ? std::string("-")
                             : short_number(s.low) + " .. " + short_number(s.high);
  };
  for (const SummaryRow& r : e.summary)
    rows.push_back({std::to_string(r.curve), std::to_string(r.level), std::to_string(r.type),
                    std::to_string(r.observers), std::to_string(r.images), std::to_string(r.records),
                    short_number(r.a.mean), interval(r.a), short_number(r.b.mean), interval(r.b)});
  std::vector<size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); c++) width[c] = std::max(width[c], row[c].size());
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); c++)
      line += (c ? "  " : "") + std::string(width[c] - row[c].size(), ' ') + row[c];
    fprintf(f, "%s\n", line.c_str());
  }
}

}  // namespace sbmark
