/*
 * Draws the prop-firm challenge page from the top down, with a running y that each block lowers
 * for the next. page_challenge adds a banner when the strategy level is not "ok", then either a
 * box saying the odds are withheld or the settings line, up to two firm panels and the model note.
 * Both branches end with the footer. Heights grow upwards, so moving down the page means
 * subtracting.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <set>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/report/primitives.h"
#include "corvane/report/report.h"

namespace corvane::report::detail {

namespace {

constexpr double PANEL_HEIGHT = 126;
constexpr double PANEL_GAP = 16;
// Single lines that would run past the page edge are set smaller instead.
constexpr double BANNER_TEXT_WIDTH = PW - 2 * MARGIN - 28;

// Lists each flagged input once, in order of first appearance. The set's views point into the
// flags, not into names, whose strings may move as the vector grows.
std::vector<std::string> flagged_inputs(const std::vector<strategy::ScreenFlag>& flags) {
    std::vector<std::string> names;
    // A set beside the list: a search of the list per input would be quadratic in a wide export.
    std::set<std::string_view> seen;
    for (const strategy::ScreenFlag& flag : flags)
        for (const std::string& name : flag.inputs)
            if (seen.insert(name).second)
                names.push_back(name);
    return names;
}

// The separator goes in only once some text exists, so empty names at the front leave none behind:
// "" and "a" give "a".
std::string joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += separator;
        text += name;
    }
    return text;
}

// Draws the suitability banner below y and returns the running position after it.
double suitability_banner(Canvas& canvas, double y, const core::EvalResult& res, std::string_view level) {
    // Every level other than "unfit" gets the gold banner and the milder wording.
    bool unfit = level == "unfit";
    Color border = unfit ? COPPER : GOLD_DK;
    std::vector<std::string> names = flagged_inputs(res.strategy_flags);
    // The extra 12 make room for the third line, whose baseline is at y - 45.
    double bh = names.empty() ? 46 : 58;

    canvas.set_fill(unfit ? COPPER_TINT : GOLD_TINT);
    canvas.set_stroke(border);
    canvas.set_line_width(1);
    canvas.round_rect(MARGIN, y - bh, PW - 2 * MARGIN, bh, 5, Paint::fill_and_stroke);

    canvas.set_font("Mono", 7.6);
    canvas.set_fill(border);
    canvas.text(MARGIN + 14, y - 17, unfit ? "NOT SUITABLE FOR PROP-FIRM CHALLENGES" : "REVIEW AGAINST FIRM RULES");
    // Cut before it is measured, so the size is fitted to the text that is really drawn.
    std::string headline = cut_chars(res.strategy_headline, 112);
    canvas.set_font("Body", fitting_size(canvas, headline, "Body", 8.6, BANNER_TEXT_WIDTH));
    canvas.set_fill(INK);
    canvas.text(MARGIN + 14, y - 31, headline);
    if (!names.empty()) {
        std::string listed = cut_chars("Flagged inputs: " + joined(names, ", "), 118);
        canvas.set_font("Mono", fitting_size(canvas, listed, "Mono", 7, BANNER_TEXT_WIDTH));
        canvas.set_fill(MUTED);
        canvas.text(MARGIN + 14, y - 45, listed);
    }
    // Box height plus a gap of 16: y - 74 with flagged inputs listed, y - 62 without.
    return y - (bh + 16);
}

// The box hangs from my, 30 below the running position, down to my - 90. The message is broken by
// hand into three lines, the last 10 above the lower edge, so longer wording needs new breaks and
// a taller box.
void withheld_box(Canvas& canvas, double y) {
    double my = y - 30;
    canvas.set_fill(COPPER_TINT);
    canvas.set_stroke(COPPER);
    canvas.set_line_width(1);
    canvas.round_rect(MARGIN, my - 90, PW - 2 * MARGIN, 90, 6, Paint::fill_and_stroke);
    canvas.set_font("Disp", 15);
    canvas.set_fill(INK);
    canvas.text(MARGIN + 20, my - 34, "Challenge outlook: not recommended");
    canvas.set_font("Body", 9);
    canvas.set_fill(INK_SOFT);
    canvas.text(MARGIN + 20, my - 54,
                "The pass / breach simulation is withheld because the inputs include mechanics that prop");
    canvas.text(MARGIN + 20, my - 67,
                "firms prohibit or that carry blow-up risk the model cannot fairly estimate. Resolve the");
    canvas.text(MARGIN + 20, my - 80, "flagged inputs above, then re-run to see your odds.");
}

// Takes the figures from one result but speaks for every firm on the page, so the results must
// share their simulation settings.
std::string settings_line(const simulator::ChallengeResult& first) {
    return "Monte Carlo of " + format_grouped(first.n_sims, 0) + " simulated evaluations per firm — at " +
           format_general(first.risk_pct) + "% risk per trade and a " + format_general(first.win_rate_pct) +
           "% win rate (implied reward:risk " + format_general(first.payoff) + " : 1).";
}

}  // namespace

// The limits are inclusive: 50 is green, 49.9 and 25 are dark gold, 24.9 is copper. NaN fails both
// comparisons and is copper too.
Color pass_rate_color(double pct) {
    if (pct >= 50)
        return GREEN;
    if (pct >= 25)
        return GOLD_DK;
    return COPPER;
}

// x and y name the lower left corner. Headline figures hang from the top edge at y + h, the days
// line sits on the bottom edge, and the table fills the right half.
void challenge_panel(Canvas& canvas, double x, double y, double w, double h, const simulator::ChallengeResult& sim) {
    constexpr double inset = 20;
    canvas.set_fill(CREAM_CARD);
    canvas.set_stroke(PANEL_BORDER);
    canvas.set_line_width(0.8);
    canvas.round_rect(x, y, w, h, 6, Paint::fill_and_stroke);
    // Painted after the card so that it covers the left border.
    canvas.set_fill(GOLD);
    canvas.rect(x, y, 3.5, h, Paint::fill);

    canvas.set_font("Mono", 8);
    canvas.set_fill(GOLD_DK);
    canvas.text(x + inset, y + h - 24, upper(sim.label));
    canvas.set_font("Disp", 34);
    canvas.set_fill(pass_rate_color(sim.overall_pass_pct));
    canvas.text(x + inset, y + h - 64, format_general(sim.overall_pass_pct) + "%");
    canvas.set_font("Body", 8);
    canvas.set_fill(INK_SOFT);
    canvas.text(x + inset, y + h - 78, "pass both phases");
    // Without a finite median the line is left out. Otherwise the fraction is dropped before
    // formatting, so 23.9 reads "~23 days to pass both" and is not rounded up.
    if (std::isfinite(sim.median_days_overall)) {
        canvas.set_font("Mono", 7.5);
        canvas.set_fill(MUTED);
        std::string days = "~";
        days += format_fixed(std::trunc(sim.median_days_overall), 0);
        canvas.text(x + inset, y + 16, days + " days to pass both");
    }

    const std::pair<std::string, std::string> rows[] = {
        {"Phase 1 pass", decimal_text(sim.p1.pass_pct) + "%"},
        {"Phase 2 pass", decimal_text(sim.p2.pass_pct) + "%"},
        {"Phase 1 breach", decimal_text(sim.p1.breach_pct) + "%"},
        {"Usually breaches on", sim.dominant_breach},
    };
    double left = x + w / 2;
    double right = x + w - inset;
    // With h at 126 the four baselines are y + 100, 78, 56 and 34, and the last hairline is at y +
    // 27. A fifth row would land at y + 12, too close to the edge.
    double baseline = y + h - 26;
    for (const auto& [label, value] : rows) {
        // Font and colour are set again in each row because the value half of the row before
        // changed them.
        canvas.set_font("Body", 8.6);
        canvas.set_fill(INK_SOFT);
        canvas.text(left, baseline, label);
        canvas.set_font("Mono", 8.6);
        canvas.set_fill(INK);
        canvas.text_right(right, baseline, value);
        canvas.set_stroke(ROW_HAIRLINE);
        canvas.set_line_width(0.5);
        canvas.line(left, baseline - 7, right, baseline - 7);
        baseline -= 22;
    }
}

void page_challenge(Canvas& canvas, const core::EvalResult& res, const Brand& brand,
                    const std::optional<std::vector<simulator::ChallengeResult>>& sims) {
    header_band(canvas, "Prop-Firm Challenge Outlook", brand);
    // An empty level counts as "ok". The view may point into res, which outlives this call.
    std::string_view level = res.strategy_level.empty() ? std::string_view("ok") : res.strategy_level;
    double y = PH - 150;
    if (level != "ok")
        y = suitability_banner(canvas, y, res, level);

    // Absent and empty results are treated alike, which also makes front() valid below.
    if (!sims || sims->empty()) {
        withheld_box(canvas, y);
        // Continuation pages push the number on: with two of them this page is numbered 7.
        footer(canvas, brand, res, 5 + canvas.context().continuation_pages);
        return;
    }

    std::string settings = settings_line(sims->front());
    canvas.set_font("Body", fitting_size(canvas, settings, "Body", 9.2, CW));
    canvas.set_fill(INK_SOFT);
    canvas.text(MARGIN, y, settings);
    y -= 15;

    canvas.set_font("Body", 8.6);
    if (level != "ok") {
        canvas.set_fill(COPPER);
        canvas.text(MARGIN, y,
                    "These odds assume clean, independent trades and do not reflect the suitability issues above.");
    } else {
        canvas.set_fill(MUTED);
        canvas.text(MARGIN, y,
                    "Both firms are two-phase; the figure that matters is the probability of passing BOTH phases.");
    }
    y -= 24;

    // Further results are not drawn. Without a banner the first panel's top is at PH - 189 and the
    // second's at PH - 331, leaving y at PH - 473 for the note.
    for (std::size_t i = 0; i < sims->size() && i < 2; ++i) {
        challenge_panel(canvas, MARGIN, y - PANEL_HEIGHT, PW - 2 * MARGIN, PANEL_HEIGHT, (*sims)[i]);
        y -= PANEL_HEIGHT + PANEL_GAP;
    }

    canvas.set_font("Mono", 7);
    canvas.set_fill(FINE_PRINT);
    canvas.text(
        MARGIN, y - 2,
        "Model — each trade wins at the stated win rate for +payoff, otherwise loses one risk unit; the payoff is");
    canvas.text(
        MARGIN, y - 11,
        "implied by the robust cluster's profit factor, with fixed trade size. Planning guidance, not a guarantee.");
    footer(canvas, brand, res, 5 + canvas.context().continuation_pages);
}

}  // namespace corvane::report::detail
