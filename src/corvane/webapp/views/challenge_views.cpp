/*
 * Turns simulation results into JSON for the pages: confidence intervals added to an existing
 * card, a table and SVG chart of odds against risk, and a comparison of a low and a high profit
 * factor. The chart is built as text, with two functions mapping risk and percent to coordinates
 * that its parts share. The table merges the user's own risk into the ladder while the chart keeps
 * it as a separate marker. Nothing is stored between calls.
 */
#include "corvane/webapp/views/challenge_views.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/webapp/views/intervals.h"

namespace corvane::webapp {

namespace {

using Json = nlohmann::ordered_json;

std::string percent_text(double value) { return format_fixed(value, 1) + "%"; }

std::string risk_text(double risk_pct) { return format_plain(risk_pct) + "%"; }

// NaN stands for a median that does not exist and is shown as a dash.
std::string days_text(double days) { return std::isnan(days) ? std::string("\u2014") : format_fixed(days, 0); }

// ---------------------------------------------------------------- chart geometry

constexpr double WIDTH = 720;
// With the margins below, the plot area is 644 wide and 224 high, running from x 52 to 696 and
// from y 30 to 254.
constexpr double HEIGHT = 300;
constexpr double LEFT = 52;
constexpr double RIGHT = 24;
constexpr double TOP = 30;
constexpr double BOTTOM = 46;
constexpr double RISK_SPAN = 3.25;  // the ladder's 3% and a little room
constexpr double LABEL_LOW = 4;     // percent heights of the two places the user's label may take
constexpr double LABEL_HIGH = 92;

// Risks above RISK_SPAN are pinned to the right edge: 1% maps to about 250.2, while 3.25% and 10%
// both map to 696.
double x_of(double risk_pct) { return LEFT + std::min(risk_pct, RISK_SPAN) / RISK_SPAN * (WIDTH - LEFT - RIGHT); }

// SVG y grows downward, so the percentage is inverted: 100% gives 30, 50% gives 142 and 0% gives
// 254. Clamping keeps marks inside the plot.
double y_of(double percent) { return TOP + (1.0 - std::clamp(percent, 0.0, 100.0) / 100.0) * (HEIGHT - TOP - BOTTOM); }

std::string at(double value) { return format_fixed(value, 1); }

std::string point(double risk_pct, double percent) { return at(x_of(risk_pct)) + "," + at(y_of(percent)); }

// The 95% band of a series as one closed outline: the upper bounds left to right, the lower ones back.
std::string band(const simulator::RiskLadder& ladder, double (*percent_of)(const simulator::RiskLevel&)) {
    std::string upper;
    std::string lower;
    for (const auto& level : ladder.levels) {
        // The interval is computed on counts and comes back as fractions, hence the factor of 100
        // below.
        const Interval interval = wilson_interval(count_behind(percent_of(level), ladder.n_sims), ladder.n_sims);
        upper += point(level.risk_pct, interval.high * 100.0) + " ";
        // Prepending reverses the lower bounds, so the outline returns from right to left.
        // Appending them would make the polygon cross itself.
        lower = point(level.risk_pct, interval.low * 100.0) + " " + lower;
    }
    return upper + lower;
}

std::string line(const simulator::RiskLadder& ladder, double (*percent_of)(const simulator::RiskLevel&)) {
    std::string points;
    for (const auto& level : ladder.levels)
        points += (points.empty() ? "" : " ") + point(level.risk_pct, percent_of(level));
    return points;
}

// These two select which figure band and line plot, so both series share the same drawing code.
double pass_of(const simulator::RiskLevel& level) { return level.pass_both_pct; }
double breach_of(const simulator::RiskLevel& level) { return level.breach_pct; }

// Keeps a label from running out of the plot: within 60 units of either side the text extends
// inwards, so x below 112 gives "start" and x above 636 gives "end". A marker at 3% sits at about
// 646.5 and gets "end".
std::string text_anchor_near(double x) {
    if (x < LEFT + 60)
        return "start";
    if (x > WIDTH - RIGHT - 60)
        return "end";
    return "middle";
}

std::string grid_and_axes() {
    std::string svg;
    // Horizontal grid lines at 0, 25, 50, 75 and 100 percent; the extra 4 units lower each label's
    // baseline so that it looks centred on its line.
    for (int percent = 0; percent <= 100; percent += 25) {
        const std::string y = at(y_of(percent));
        svg += "<line class=\"ladder-grid\" x1=\"" + at(LEFT) + "\" y1=\"" + y + "\" x2=\"" + at(WIDTH - RIGHT) +
               "\" y2=\"" + y + "\"/>";
        svg += "<text class=\"ladder-tick\" x=\"" + at(LEFT - 8) + "\" y=\"" + at(y_of(percent) + 4) +
               "\" text-anchor=\"end\">" + std::to_string(percent) + "%</text>";
    }
    const std::string base = at(y_of(0));
    // Ticks from 0.5% to 3% in half steps. Counting in whole numbers keeps rounding errors out of
    // the loop.
    for (int half = 1; half <= 6; ++half) {
        const double risk = half * 0.5;
        const std::string x = at(x_of(risk));
        svg += "<line class=\"ladder-axis\" x1=\"" + x + "\" y1=\"" + base + "\" x2=\"" + x + "\" y2=\"" +
               at(y_of(0) + 5) + "\"/>";
        svg += "<text class=\"ladder-tick\" x=\"" + x + "\" y=\"" + at(y_of(0) + 18) + "\" text-anchor=\"middle\">" +
               risk_text(risk) + "</text>";
    }
    svg += "<text class=\"ladder-axis-title\" x=\"" + at(WIDTH - RIGHT) + "\" y=\"" + at(HEIGHT - 6) +
           "\" text-anchor=\"end\">risk per trade</text>";
    return svg;
}

// SVG paints later elements over earlier ones, so the translucency-independent order matters:
// bands first, then lines, then dots, with pass above breach within each kind.
std::string series(const simulator::RiskLadder& ladder) {
    std::string svg;
    svg += "<polygon class=\"ladder-band ladder-band-breach\" points=\"" + band(ladder, breach_of) + "\"/>";
    svg += "<polygon class=\"ladder-band ladder-band-pass\" points=\"" + band(ladder, pass_of) + "\"/>";
    svg += "<polyline class=\"ladder-line ladder-breach\" points=\"" + line(ladder, breach_of) + "\"/>";
    svg += "<polyline class=\"ladder-line ladder-pass\" points=\"" + line(ladder, pass_of) + "\"/>";
    for (const auto& level : ladder.levels) {
        svg += "<circle class=\"ladder-dot ladder-breach\" cx=\"" + at(x_of(level.risk_pct)) + "\" cy=\"" +
               at(y_of(level.breach_pct)) + "\" r=\"3\"/>";
        svg += "<circle class=\"ladder-dot ladder-pass\" cx=\"" + at(x_of(level.risk_pct)) + "\" cy=\"" +
               at(y_of(level.pass_both_pct)) + "\" r=\"3.5\"/>";
    }
    return svg;
}

std::string best_marker(const simulator::RiskLadder& ladder) {
    // Holds an index into the ladder's levels, or nothing, in which case no marker is drawn.
    const auto best = ladder.best_level();
    if (!best)
        return {};
    const simulator::RiskLevel& level = ladder.levels[*best];
    const double x = x_of(level.risk_pct);
    std::string svg = "<g class=\"ladder-best\">";
    svg += "<line x1=\"" + at(x) + "\" y1=\"" + at(TOP - 10) + "\" x2=\"" + at(x) + "\" y2=\"" + at(y_of(0)) + "\"/>";
    svg += "<circle cx=\"" + at(x) + "\" cy=\"" + at(y_of(level.pass_both_pct)) + "\" r=\"7\"/>";
    // The 6-unit gap must point the same way as the text: left of the line for "end", right of it
    // otherwise.
    svg += "<text x=\"" + at(x + (text_anchor_near(x) == "end" ? -6 : 6)) + "\" y=\"" + at(TOP - 14) +
           "\" text-anchor=\"" + text_anchor_near(x) + "\">best " + risk_text(level.risk_pct) + " \u00b7 " +
           percent_text(level.pass_both_pct) + "</text>";
    return svg + "</g>";
}

// Draws the user's risk as a vertical line with two squares turned into diamonds, the larger for
// the overall pass rate and the smaller for the phase-1 breach rate.
std::string own_marker(const simulator::ChallengeResult& own) {
    // Beyond the axis the line sits at the right edge, which is not the true risk, so the diamonds
    // are left out and the label gets an arrow.
    const bool off_chart = own.risk_pct > RISK_SPAN;
    const double x = x_of(own.risk_pct);
    std::string svg = "<g class=\"ladder-own\">";
    svg += "<line x1=\"" + at(x) + "\" y1=\"" + at(TOP) + "\" x2=\"" + at(x) + "\" y2=\"" + at(y_of(0)) + "\"/>";
    if (!off_chart) {
        svg += "<rect x=\"" + at(x - 5) + "\" y=\"" + at(y_of(own.overall_pass_pct) - 5) +
               "\" width=\"10\" height=\"10\" transform=\"rotate(45 " + at(x) + " " + at(y_of(own.overall_pass_pct)) +
               ")\"/>";
        svg += "<rect x=\"" + at(x - 4) + "\" y=\"" + at(y_of(own.p1.breach_pct) - 4) +
               "\" width=\"8\" height=\"8\" transform=\"rotate(45 " + at(x) + " " + at(y_of(own.p1.breach_pct)) +
               ")\"/>";
    }
    const std::string label = "your " + risk_text(own.risk_pct) + (off_chart ? " \u2192" : "");
    const std::string anchor = off_chart ? "end" : text_anchor_near(x);
    // The label goes to whichever end of the line its own figures leave free.
    const auto room = [&](double percent) {
        // The distance from a label height to the nearer of the two figures, in percentage points.
        return std::min(std::fabs(own.overall_pass_pct - percent), std::fabs(own.p1.breach_pct - percent));
    };
    // With a pass rate of 60 and a breach rate of 10, the low place has 6 points of room and the
    // high one 32, so the label goes to the top. A tie goes to the bottom, as does a label for a
    // risk off the chart.
    const double label_y = off_chart || room(LABEL_LOW) >= room(LABEL_HIGH) ? y_of(0) - 8 : y_of(LABEL_HIGH) + 4;
    svg += "<text x=\"" + at(x + (anchor == "end" ? -6 : 6)) + "\" y=\"" + at(label_y) + "\" text-anchor=\"" + anchor +
           "\">" + label + "</text>";
    return svg + "</g>";
}

}  // namespace

// Changes the card in place, adding interval texts beside whatever it already holds; existing keys
// of the same names are overwritten.
void add_challenge_intervals(Json& card, const simulator::ChallengeResult& sim) {
    const double n = sim.n_sims;
    card["overall_ci"] = percent_interval_text(sim.overall_pass_pct, n);
    card["p1_pass_ci"] = percent_interval_text(sim.p1.pass_pct, n);
    card["p2_pass_ci"] = percent_interval_text(sim.p2.pass_pct, n);
    card["p1_breach_ci"] = percent_interval_text(sim.p1.breach_pct, n);
    // Checked first because indexing a non-const JSON object with an absent key would insert it.
    if (!card.contains("phases"))
        return;
    const simulator::PhaseResult* phases[] = {&sim.p1, &sim.p2};
    // Rows are paired with phases by position, so the first must describe phase 1 and the second
    // phase 2. A shorter list is filled as far as it goes and rows past the second are untouched.
    for (std::size_t index = 0; index < card["phases"].size() && index < 2; ++index) {
        Json& row = card["phases"][index];
        row["pass_ci"] = percent_interval_text(phases[index]->pass_pct, n);
        row["breach_ci"] = percent_interval_text(phases[index]->breach_pct, n);
        row["daily_ci"] = percent_interval_text(phases[index]->daily_breach_pct, n);
        row["maxloss_ci"] = percent_interval_text(phases[index]->maxloss_breach_pct, n);
    }
}

std::string ladder_svg(const simulator::RiskLadder& ladder, const simulator::ChallengeResult& own) {
    std::string svg = "<svg class=\"ladder-chart\" viewBox=\"0 0 " + at(WIDTH) + " " + at(HEIGHT) +
                      "\" role=\"img\" aria-label=\"Pass-both and phase-1 breach odds against risk per trade\">";
    svg += grid_and_axes();
    svg += series(ladder);
    // The best marker follows the user's marker, so it stays on top where the two overlap.
    svg += own_marker(own);
    svg += best_marker(ladder);
    return svg + "</svg>";
}

Json ladder_view(const simulator::RiskLadder& ladder, const simulator::ChallengeResult& own) {
    const auto best = ladder.best_level();
    // An exact comparison: only a risk equal to a level's value reuses that level's row, which
    // then shows the ladder's figures.
    const bool own_on_ladder = std::any_of(ladder.levels.begin(), ladder.levels.end(),
                                           [&](const auto& level) { return level.risk_pct == own.risk_pct; });
    // A risk between or beyond the levels gets a row of its own, in risk order, from the user's own simulation.
    std::vector<simulator::RiskLevel> levels = ladder.levels;
    std::optional<std::size_t> best_row = best;
    if (!own_on_ladder) {
        auto place = std::find_if(levels.begin(), levels.end(),
                                  [&](const auto& level) { return level.risk_pct > own.risk_pct; });
        // Taken before the insertion, which invalidates the iterator. When no level has a higher
        // risk, this is the end and the row is appended.
        const auto index = static_cast<std::size_t>(place - levels.begin());
        levels.insert(place, {own.risk_pct, own.overall_pass_pct, own.p1.breach_pct, own.median_days_overall});
        // Inserting at or before the best level moves it down one row. With levels 0.5, 1 and 2
        // and an own risk of 1.5, the new row takes index 2: a best index of 2 becomes 3, while 1
        // stays.
        if (best && *best >= index)
            best_row = *best + 1;
    }
    Json rows = Json::array();
    for (std::size_t index = 0; index < levels.size(); ++index) {
        const simulator::RiskLevel& level = levels[index];
        // An empty best_row equals no index, so without a best level no row is marked.
        rows.push_back({{"risk_text", risk_text(level.risk_pct)},
                        {"pass_text", percent_text(level.pass_both_pct)},
                        {"pass_ci", percent_interval_text(level.pass_both_pct, ladder.n_sims)},
                        {"breach_text", percent_text(level.breach_pct)},
                        {"breach_ci", percent_interval_text(level.breach_pct, ladder.n_sims)},
                        {"days_text", days_text(level.median_days)},
                        {"best", best_row == index},
                        {"own", level.risk_pct == own.risk_pct}});
    }
    Json view;
    view["svg"] = ladder_svg(ladder, own);
    view["rows"] = std::move(rows);
    view["has_best"] = best.has_value();
    // Uses the original index with the original levels; best_row refers to the merged copy and
    // could point one too far here.
    view["best_text"] = best ? risk_text(ladder.levels[*best].risk_pct) : std::string();
    view["own_text"] = risk_text(own.risk_pct);
    view["own_on_ladder"] = own_on_ladder;
    view["n_sims_text"] = format_grouped(ladder.n_sims, 0);
    return view;
}

Json edge_view(const EdgeSensitivity& edge, std::size_t index) {
    // Both ends must have a result at this index; otherwise the view is JSON null instead of a
    // half-filled comparison.
    if (index >= edge.at_low.size() || index >= edge.at_high.size())
        return nullptr;
    const simulator::ChallengeResult& low = edge.at_low[index];
    const simulator::ChallengeResult& high = edge.at_high[index];
    // The two ends are separate simulations, so each interval uses its own run count.
    return {{"low_pf_text", format_fixed(edge.pf_low, 2)},
            {"high_pf_text", format_fixed(edge.pf_high, 2)},
            {"low_text", percent_text(low.overall_pass_pct)},
            {"low_ci", percent_interval_text(low.overall_pass_pct, low.n_sims)},
            {"high_text", percent_text(high.overall_pass_pct)},
            {"high_ci", percent_interval_text(high.overall_pass_pct, high.n_sims)}};
}

}  // namespace corvane::webapp
