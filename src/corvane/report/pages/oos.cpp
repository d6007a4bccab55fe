/*
 * Draws the out-of-sample page from a finished comparison, working from the top down: y
 * coordinates grow upwards, so each block is placed by subtracting from the baseline above it.
 * page_oos takes the verdict colour and label from oos_level_style, puts the optional efficiency
 * figure beside the metric table, and continues below whichever reaches lower. Canvas font, fill
 * and stroke persist between calls, so the helpers set their own before drawing.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "corvane/base/number_format.h"
#include "corvane/report/primitives.h"
#include "corvane/report/report.h"

namespace corvane::report::detail {

namespace {

constexpr double IN_SAMPLE_EDGE = PW - MARGIN - 132;
constexpr double OUT_OF_SAMPLE_EDGE = PW - MARGIN;

// A missing value becomes a dash, while a present 0 is still printed as a number.
std::string cell_text(const std::optional<double>& value) { return value ? decimal_text(*value) : "—"; }

// Hangs below y, the baseline it shares with the table header. Its lowest text sits at y - 55,
// which the 70 points reserved in page_oos have to cover. wfe is already a percentage: 62.4 prints
// as "62%".
void efficiency_block(Canvas& canvas, double y, double wfe, std::string_view basis, Color color) {
    canvas.set_font("Disp", 40);
    canvas.set_fill(color);
    canvas.text(MARGIN, y - 26, format_fixed(wfe, 0) + "%");
    canvas.set_font("Body", 8.6);
    canvas.set_fill(INK_SOFT);
    canvas.text(MARGIN, y - 43, "Walk-forward efficiency");
    canvas.set_font("Mono", 7);
    canvas.set_fill(MUTED);
    std::string note = "(";
    note.append(basis).append(")");
    canvas.text(MARGIN, y - 55, note);
}

// Draws the metric table with its header at baseline y; returns the baseline after the last row.
double metric_table(Canvas& canvas, double left, double y, const std::vector<oos::OosRow>& rows) {
    double ty = y;
    canvas.set_font("Mono", 7);
    canvas.set_fill(MUTED);
    canvas.text(left, ty, "METRIC");
    canvas.text_right(IN_SAMPLE_EDGE, ty, "IN-SAMPLE");
    canvas.text_right(OUT_OF_SAMPLE_EDGE, ty, "OUT-OF-SAMPLE");
    ty -= 7;
    canvas.set_stroke(LINE);
    canvas.set_line_width(0.7);
    canvas.line(left, ty, OUT_OF_SAMPLE_EDGE, ty);
    ty -= 15;
    for (const oos::OosRow& row : rows) {
        canvas.set_font("Body", 9);
        canvas.set_fill(INK);
        canvas.text(left, ty, row.label);
        canvas.set_font("Mono", 9);
        canvas.set_fill(INK_SOFT);
        canvas.text_right(IN_SAMPLE_EDGE, ty, cell_text(row.is));
        canvas.text_right(OUT_OF_SAMPLE_EDGE, ty, cell_text(row.oos));
        canvas.set_stroke(ROW_HAIRLINE);
        canvas.set_line_width(0.5);
        canvas.line(left, ty - 6, OUT_OF_SAMPLE_EDGE, ty - 6);
        ty -= 20;
    }
    return ty;
}

std::string source_line(const oos::OosComparison& comparison) {
    std::string line = "OOS source: " + comparison.oos_source.value_or("");
    // A matched point wins over the run count, so "median of" appears just for an unmatched
    // comparison of two or more runs.
    if (comparison.matched_point)
        line += "  ·  matched to your recommended inputs";
    else if (comparison.n_rows > 1)
        line += "  ·  median of " + std::to_string(comparison.n_rows) + " runs";
    return cut_chars(line, 112);
}

}  // namespace

std::pair<Color, std::string_view> oos_level_style(std::string_view level) {
    if (level == "robust")
        return {GREEN, "HOLDS UP OUT-OF-SAMPLE"};
    if (level == "caution")
        return {GOLD_DK, "PARTLY HOLDS"};
    if (level == "weak")
        return {COPPER, "WEAK OUT-OF-SAMPLE"};
    if (level == "overfit")
        return {COPPER, "EDGE DID NOT SURVIVE"};
    // An unknown level gets a neutral colour and title instead of failing the page.
    return {INK_SOFT, "OUT-OF-SAMPLE"};
}

void page_oos(Canvas& canvas, const core::EvalResult& res, const Brand& brand, const oos::OosComparison& comparison,
              int page_number) {
    header_band(canvas, "Out-of-Sample Validation", brand);
    auto [color, label] = oos_level_style(comparison.level);

    double y = PH - 165;
    canvas.set_font("Mono", 8);
    canvas.set_fill(color);
    canvas.text(MARGIN, y, label);
    y -= 22;
    // Single lines that would run past the page edge are set smaller instead.
    std::string headline = cut_chars(comparison.headline, 96);
    canvas.set_font("Disp", fitting_size(canvas, headline, "Disp", 15, CW));
    canvas.set_fill(INK);
    canvas.text(MARGIN, y, headline);
    y -= 40;

    double table_left = MARGIN;
    // Without an efficiency figure the table starts at the margin and takes the full width.
    if (comparison.wfe) {
        efficiency_block(canvas, y, *comparison.wfe, comparison.wfe_basis, color);
        table_left = MARGIN + 185;
    }
    // The table returns y - 22 - 20 per row. One row gives y - 42, so the limit y - 70 decides and
    // the text starts at y - 76; three rows give y - 82 and the text starts at y - 88.
    double ty = metric_table(canvas, table_left, y, comparison.rows);
    // The text below keeps clear of the efficiency block even when the table is short.
    y = std::min(ty, y - 70) - 6;

    if (comparison.dd_flag) {
        canvas.set_font("Body", 8.6);
        canvas.set_fill(COPPER);
        canvas.text(MARGIN, y,
                    "Out-of-sample drawdown ran well above in-sample — size down before trusting this live.");
        // The source line moves down only when the warning was drawn; otherwise it takes the
        // warning's place.
        y -= 16;
    }
    std::string source = source_line(comparison);
    canvas.set_font("Mono", fitting_size(canvas, source, "Mono", 7, CW));
    canvas.set_fill(FINE_PRINT);
    canvas.text(MARGIN, y, source);
    footer(canvas, brand, res, page_number);
}

}  // namespace corvane::report::detail
