/*
 * Draws page 1 and the recommended-inputs pages, and composes the verdict and cluster texts for
 * page 1. Page 1 is a fixed layout whose positions derive from one top line, with charts that are
 * rendered on other threads and awaited when placed. The inputs pages work in two stages:
 * inputs_slices decides which rows and blocks go on which page, then inputs_page draws one slice.
 * The two share the row geometry constants, so planning and drawing must change together. Bad
 * colours and stabilities are recorded as failures on the canvas instead of being returned to the
 * caller.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/report/pages/pages.h"
#include "corvane/report/primitives.h"

namespace corvane::report::detail {
namespace {

// A colour that arrives as hex text; a malformed one ends the build rather than drawing a wrong colour.
std::optional<Color> color_of(Canvas& canvas, std::string_view hex, std::string_view what) {
    std::optional<Color> color = parse_hex_color(hex);
    // The empty result lets page1 leave out the pill and carry on drawing; the failure stays
    // recorded on the canvas.
    if (!color)
        canvas.fail("unreadable " + std::string(what) + " colour \"" + std::string(hex) + "\"");
    return color;
}

// Matching is exact, including case. An empty result is turned into a canvas failure by
// draw_input_row.
std::optional<Color> stability_color(std::string_view stability) {
    if (stability == "Stable")
        return GREEN;
    if (stability == "Moderate")
        return AMBER;
    if (stability == "Sensitive")
        return RED;
    return std::nullopt;
}

// The label views string literals, but the value owns its text because it is formatted on the spot
// and must outlive that expression.
struct ChipText {
    std::string_view label;
    std::string value;
};

// winning_share is a fraction, so 0.124 prints as "12% of runs". The weights in the sentence are
// literal text, not read from the result, so a change to the scoring has to be repeated here.
std::string cluster_note(const core::EvalResult& result) {
    return "The winning cluster contains " + std::to_string(result.winning_size) + " of " +
           std::to_string(result.n_passes) + " optimization passes (" + format_fixed(result.winning_share * 100, 0) +
           "% of runs) and was selected by VTR's composite score (PF\u00b70.30 + RF\u00b70.25 + Sharpe\u00b70.25 + "
           "1/DD\u00b70.20) after a robustness gate removed undersized, curve-fit clusters. Recommended inputs on the "
           "next page are the median of this cluster.";
}

void draw_summary_chips(Canvas& canvas, const core::EvalResult& result, double row1, double row2) {
    const std::array<ChipText, 6> chips = {{
        {"Profit factor", format_fixed(result.med_pf, 2)},
        {"Max drawdown", format_fixed(result.med_dd, 1) + "%"},
        {"Median trades", format_fixed(result.med_trades, 0)},
        {"Recovery factor", format_fixed(result.med_rf, 2)},
        {"Sharpe ratio", format_fixed(result.med_sharpe, 2)},
        {"Composite score", format_fixed(result.med_composite, 2)},
    }};
    // Three chips and two gaps of 12 fill the row, hence the 24.
    const double width = (CW - 24) / 3;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        // Array order sets the position: index 4 lands in the middle column of the second row. A
        // seventh chip would land on top of index 3, since there are just two rows.
        const double x = MARGIN + static_cast<double>(i % 3) * (width + 12);
        chip(canvas, x, i < 3 ? row1 : row2, width, 52, chips[i].label, chips[i].value, GOLD);
    }
}

// The bar runs from y - 4 to y + 16, so the first row has to hang from y - 4. The column offsets
// are repeated in draw_input_row and must move with these.
void draw_inputs_header(Canvas& canvas, double y) {
    canvas.set_fill(INK);
    canvas.rect(MARGIN, y - 4, CW, 20, Paint::fill);
    constexpr std::array<std::pair<double, std::string_view>, 4> kColumns = {{{MARGIN + 6, "PARAMETER"},
                                                                              {MARGIN + 200, "RECOMMENDED"},
                                                                              {MARGIN + 300, "RANGE (IQR)"},
                                                                              {MARGIN + 420, "STABILITY"}}};
    for (const auto& [x, title] : kColumns)
        tracked(canvas, x, y + 3, title, "Body-Bold", 7.2, BAND_TITLE, 1.0);
}

// One row of the inputs table occupying y … y + 21; false (and a failed canvas) for an unknown stability.
bool draw_input_row(Canvas& canvas, const core::ParamRec& param, double y, bool shaded) {
    // Checked before anything is painted, so a rejected row leaves no half-drawn traces.
    const std::optional<Color> dot = stability_color(param.stability);
    if (!dot) {
        canvas.fail("input \"" + param.name + "\" has an unknown stability \"" + param.stability + "\"");
        return false;
    }
    // The shading goes down first because later painting covers earlier painting.
    if (shaded) {
        canvas.set_fill(CREAM_CARD);
        canvas.rect(MARGIN, y, CW, 21, Paint::fill);
    }
    canvas.set_font("Body", 8.6);
    canvas.set_fill(INK);
    canvas.text(MARGIN + 6, y + 6, param.name);
    canvas.set_font("Mono-Bold", 9.5);
    canvas.set_fill(GOLD_DK);
    canvas.text(MARGIN + 200, y + 6, format_general(param.recommended));
    canvas.set_font("Mono", 7.8);
    canvas.set_fill(INK_SOFT);
    canvas.text(MARGIN + 300, y + 6, format_general(param.low) + "  \u2013  " + format_general(param.high));
    canvas.set_fill(*dot);
    // With radius 3 the dot spans 420 to 426, lining its left edge up with the STABILITY title,
    // and 10.5 is half the row height.
    canvas.circle(MARGIN + 423, y + 10.5, 3, Paint::fill);
    canvas.set_font("Body", 8.2);
    canvas.set_fill(INK);
    canvas.text(MARGIN + 432, y + 6, param.stability);
    return true;
}

void draw_envelope_chips(Canvas& canvas, const core::EvalResult& result, double ey) {
    const std::array<ChipText, 5> chips = {{
        {"Profit factor", format_fixed(result.med_pf, 2)},
        {"Recovery", format_fixed(result.med_rf, 2)},
        {"Sharpe", format_fixed(result.med_sharpe, 2)},
        {"Max DD", format_fixed(result.med_dd, 1) + "%"},
        {"Net profit", format_grouped(result.med_profit, 0)},
    }};
    // Five chips leave four gaps of 12, hence the 48.
    const double width = (CW - 48) / 5;
    for (std::size_t i = 0; i < chips.size(); ++i)
        chip(canvas, MARGIN + static_cast<double>(i) * (width + 12), ey - 70, width, 50, chips[i].label, chips[i].value,
             GOLD);
}

constexpr std::string_view HOW_TO_USE =
    "1. Lock each parameter to the recommended median in your EA inputs.  2. Run a single out-of-sample backtest on "
    "a date range NOT used during optimization.  3. Accept the strategy only if OOS profit factor and drawdown stay "
    "within the envelope below.  4. Treat 'Sensitive' parameters with extra caution \u2014 widen their optimization "
    "step or re-test a small neighbourhood.";

// Has to stay within two lines when wrapped: GUIDANCE_DEPTH allows for a single 10-point line
// step.
constexpr std::string_view ENVELOPE_NOTE =
    "These are the winning cluster's median results in-sample. A healthy OOS run typically retains 60\u201380% of "
    "in-sample profit factor; a larger drop is a sign of overfitting.";

// How to use the inputs and the in-sample envelope, starting with the section title at hy.
void draw_guidance(Canvas& canvas, const core::EvalResult& result, double hy) {
    // The offsets are fixed and do not follow the wrapped text, so a longer HOW_TO_USE would run
    // into the envelope title 92 points below hy. The 92 and 86 are also summed in GUIDANCE_DEPTH;
    // change them in both places.
    section(canvas, MARGIN, hy, "How to use these");
    wrap(canvas, MARGIN, hy - 20, HOW_TO_USE, "Body", 8.4, INK, CW, 13);

    const double ey = hy - 92;
    section(canvas, MARGIN, ey, "Expected OOS performance envelope");
    draw_envelope_chips(canvas, result, ey);
    wrap(canvas, MARGIN, ey - 86, ENVELOPE_NOTE, "Body", 7.4, INK_SOFT, CW, 10);
}

// Inputs table geometry: rows hang below the header bar, 21 points each.
constexpr double ROW_HEIGHT = 21;
// The same 148, 26 and 4 that inputs_page subtracts on its way from the title to the foot of the
// header bar. If they differ, the row counts planned here no longer match what is drawn.
constexpr double ROWS_TOP = PH - 148 - 26 - 4;
// A table cut over pages stops above the foot of the corner brackets (46 + 14), clear of the footer.
constexpr double ROWS_FLOOR = 60;
// From the table's last rule down to the descenders of the envelope note's second line.
constexpr double GUIDANCE_DEPTH = 26 + 92 + 86 + 10 + 2;

}  // namespace

void page_frame(Canvas& canvas, std::string_view title, const Brand& brand) {
    header_band(canvas, title, brand);
    // The height is chosen so that the frame starts at 46 and ends 6 points below the header band.
    corner_brackets(canvas, MARGIN, 46, CW, PH - HEADER_HEIGHT - 46 - 6, GOLD, 14, 1.2);
}

std::string verdict_text(const core::EvalResult& result) {
    const core::QualityBand* band = core::band_labelled(result.quality_band);
    // A band label that is not found counts as the lowest level, so the text falls back to the
    // most cautious lead while still printing the label as given.
    const core::QualityLevel level = band ? band->level : core::QualityLevel::very_poor;
    std::string_view lead = "This backtest is not yet reliable; strengthen the data before trusting any inputs.";
    // Relies on the levels being declared in ascending order. Whatever is neither good or above
    // nor fair keeps the first lead.
    if (level >= core::QualityLevel::good)
        lead = "This backtest is trustworthy enough to proceed to out-of-sample testing.";
    else if (level == core::QualityLevel::fair)
        lead = "This backtest is usable but carries real reliability gaps \u2014 proceed with caution.";
    return std::string(lead) + " Reliability scores " + format_fixed(result.quality_score, 0) + "/100 (" +
           result.quality_band + ") with " + lower(result.overfit_band) +
           " overfitting risk. The recommended inputs opposite come from a cluster of " +
           std::to_string(result.winning_size) + " passes with a median profit factor of " +
           format_fixed(result.med_pf, 2) + " and " + format_fixed(result.med_dd, 1) + "% drawdown.";
}

void page1(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient) {
    // The chart threads read result by reference. Destroying these futures waits for the threads,
    // so none of them is still reading when this call returns.
    SummaryCharts charts = start_summary_charts(result);
    page1(canvas, result, brand, recipient, charts);
}

void page1(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient,
           SummaryCharts& charts) {
    page_frame(canvas, "Executive Summary", brand);
    // Both columns hang from top: gy is the lower edge of the gauge box and rx the left edge of
    // the right column. Moving top shifts the page's content below the frame as a whole.
    const double top = PH - 144;
    const double gy = top - 250;
    const double rx = MARGIN + 268;

    canvas.set_font("Body", 8);
    canvas.set_fill(INK_SOFT);
    canvas.text(MARGIN, top, "Source  \u00b7  " + std::string(recipient));
    canvas.set_font("Mono", 7.6);
    canvas.text_right(PW - MARGIN, top,
                      std::to_string(result.n_passes) + " passes analysed \u00b7 k=" + std::to_string(result.k) +
                          " clusters");
    canvas.set_stroke(LINE);
    canvas.set_line_width(0.5);
    canvas.line(MARGIN, top - 8, PW - MARGIN, top - 8);

    place_chart(canvas, charts.gauge, MARGIN - 6, gy, 250, 150);
    // The title is anchored at the middle of the gauge box, which starts at -6 and is 250 wide: -6
    // + 125 = 119.
    tracked(canvas, MARGIN + 119, gy + 158, "BACKTEST DATA RELIABILITY", "Body", 7.2, INK_SOFT, 2.0, true);
    if (const std::optional<Color> color = color_of(canvas, result.quality_color, "reliability band"))
        pill(canvas, MARGIN + 60, gy - 6, result.quality_band, *color);

    section(canvas, rx, top - 26, "Verdict", CW - 268);
    // The verdict has 112 points before the risk title at gy + 92, which is top - 158. That title
    // does not move down for a longer text.
    wrap(canvas, rx, top - 46, verdict_text(result), "Body", 8.6, INK, CW - 268, 12);

    tracked(canvas, rx, gy + 92, "OVERFITTING RISK", "Body", 7.2, INK_SOFT, 2.0);
    place_chart(canvas, charts.risk_bar, rx - 6, gy + 34, 250, 54);
    if (const std::optional<Color> color = color_of(canvas, result.overfit_color, "overfitting band"))
        pill(canvas, rx, gy + 14, result.overfit_band + " risk", *color);

    section(canvas, MARGIN, gy - 40, "Winning cluster at a glance");
    // Below the section title come a 20-point gap and the 52-point chip height; the second row
    // adds a 12-point gap and another 52. That puts the rows at gy - 112 and gy - 176, and the
    // note at gy - 198.
    const double row1 = gy - 40 - 20 - 52;
    const double row2 = row1 - 12 - 52;
    draw_summary_chips(canvas, result, row1, row2);
    wrap(canvas, MARGIN, row2 - 22, cluster_note(result), "Body", 7.6, INK_SOFT, CW, 11);

    footer(canvas, brand, result, 1);
}

// The result has at least one slice, even for zero inputs, which page2 relies on when it takes the
// front. The slices cover the rows in order without gaps or overlap, and just the last one carries
// the guidance.
std::vector<InputsSlice> inputs_slices(std::size_t inputs) {
    // Counts whole rows: a depth of 100 gives 4. Negative depths are raised to zero first, because
    // converting a negative double to an unsigned type is undefined.
    const auto rows_within = [](double depth) {
        return static_cast<std::size_t>(std::max(0.0, std::floor(depth / ROW_HEIGHT)));
    };
    // While every row lies on the page, page 2 keeps its one-page layout, blocks below the table included.
    if (inputs <= rows_within(ROWS_TOP))
        return {InputsSlice{0, inputs, true, true}};

    // A longer table is cut above the frame's foot and continues on inserted pages; the blocks below it follow
    // its last rows, or start a page of their own when those rows leave no room for them.
    const std::size_t full_page = rows_within(ROWS_TOP - ROWS_FLOOR);
    const std::size_t with_guidance = rows_within(ROWS_TOP - ROWS_FLOOR - GUIDANCE_DEPTH);
    std::vector<InputsSlice> slices;
    std::size_t first = 0;
    // Suppose 25 rows fill a page and 15 still leave room for the blocks. Then 40 inputs become 25
    // and 15, the second with guidance. With 45, the remaining 20 are too many for that, so they
    // get a page without guidance and the blocks follow on a page of their own.
    while (inputs - first > with_guidance) {
        const std::size_t count = std::min(full_page, inputs - first);
        slices.push_back({first, count, true, false});
        first += count;
    }
    if (first < inputs)
        slices.push_back({first, inputs - first, true, true});
    else
        slices.push_back({inputs, 0, false, true});
    return slices;
}

void inputs_page(Canvas& canvas, const core::EvalResult& result, const Brand& brand, const InputsSlice& slice,
                 int page_number) {
    page_frame(canvas, "Recommended OOS Inputs", brand);
    const double top = PH - 148;
    // Without a table the guidance starts where the table title would have been.
    double hy = top;
    if (slice.table) {
        section(canvas, MARGIN, top, "Recommended inputs \u2014 winning cluster medians");
        double y = top - 26;
        draw_inputs_header(canvas, y);
        y -= 4;
        // Clamped to the parameters present, so a slice planned for a larger count cannot read
        // past the end.
        const std::size_t end = std::min(result.params.size(), slice.first + slice.count);
        for (std::size_t i = slice.first; i < end; ++i) {
            // y is the lower edge of a row, so it is lowered before drawing, and after the loop it
            // marks where the closing rule belongs.
            y -= ROW_HEIGHT;
            // Shading counts from the slice's first row, so each page begins with a shaded one. An
            // unknown stability ends the page here, without rule, guidance or footer, as the
            // canvas has already failed.
            if (!draw_input_row(canvas, result.params[i], y, (i - slice.first) % 2 == 0))
                return;
        }
        canvas.set_stroke(LINE);
        canvas.set_line_width(0.7);
        canvas.line(MARGIN, y, PW - MARGIN, y);
        hy = y - 26;
    }
    // Everything below follows the table down; the page has no fixed slots under it.
    if (slice.guidance)
        draw_guidance(canvas, result, hy);
    footer(canvas, brand, result, page_number);
}

void page2(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view /*recipient*/) {
    // Draws the first slice alone. When inputs_slices yields more, the caller has to draw the rest
    // through inputs_page with the page numbers that follow.
    inputs_page(canvas, result, brand, inputs_slices(result.params.size()).front(), 2);
}

}  // namespace corvane::report::detail
