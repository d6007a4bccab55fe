/*
 * Draws pages 3 and 4. Page 3 lays out charts rendered as background tasks: one overload starts
 * them itself, the other takes charts already started, and place_chart waits for each in turn.
 * Page 4 flows downwards, each block starting where the one above ended, except for the
 * call-to-action box, which has a fixed place. A value that cannot be drawn is recorded on the
 * canvas as a failure, not thrown.
 */
#include <optional>
#include <string>
#include <string_view>

#include "corvane/report/pages/pages.h"
#include "corvane/report/primitives.h"

namespace corvane::report::detail {
namespace {

struct StatusMark {
    // A view is enough because the symbols are string literals, which live as long as the program.
    std::string_view symbol;
    Color color;
};

// Matches the exact lower-case words; anything else gives no mark, which the row turns into a
// canvas failure.
std::optional<StatusMark> status_mark(std::string_view status) {
    if (status == "pass")
        return StatusMark{"\u2713", GREEN};
    if (status == "warn")
        return StatusMark{"!", AMBER};
    if (status == "fail")
        return StatusMark{"\u2715", RED};
    return std::nullopt;
}

constexpr std::string_view LANDSCAPE_CAPTION =
    "Each dot is one optimization pass, projected to 2-D. The gold group is the recommended cluster; the dashed "
    "ring marks its centre of gravity.";

constexpr std::string_view METHODOLOGY =
    "Passes are standardised across profit factor, recovery factor, Sharpe, drawdown, trade count and net profit, "
    "then grouped with k-means++ clustering. Clusters are ranked by VTR's composite score; a robustness gate rejects "
    "clusters that are too small or fail a trade-count floor, so recommendations come from a broad, stable region "
    "rather than a single lucky pass. Taking cluster medians \u2014 instead of the single best backtest \u2014 is "
    "what protects the recommendation from curve-fitting.";

// One checklist row around the reference baseline y; false (and a failed canvas) for an unknown status.
bool draw_checklist_row(Canvas& canvas, const core::ChecklistItem& item, double y) {
    // Looked up before any drawing, so an unknown status leaves no half-finished row.
    const std::optional<StatusMark> mark = status_mark(item.status);
    if (!mark) {
        canvas.fail("checklist item \"" + item.label + "\" has an unknown status \"" + item.status + "\"");
        return false;
    }
    canvas.set_fill(mark->color);
    canvas.circle(MARGIN + 6, y + 1, 6.5, Paint::fill);
    canvas.set_font("Body-Bold", 8);
    canvas.set_fill(WHITE);
    canvas.text_centred(MARGIN + 6, y - 2, mark->symbol);
    canvas.set_font("Body-Bold", 8.8);
    canvas.set_fill(INK);
    canvas.text(MARGIN + 20, y - 2, item.label);
    canvas.set_font("Mono", 7.4);
    canvas.set_fill(INK_SOFT);
    canvas.text_right(PW - MARGIN - 4, y - 2, item.detail);
    return true;
}

void draw_call_to_action(Canvas& canvas, const Brand& brand) {
    // A fixed place near the foot of the page, whatever the content above it.
    constexpr double BOTTOM = 66, kHeight = 66;
    canvas.set_fill(INK);
    canvas.round_rect(MARGIN, BOTTOM, CW, kHeight, 6, Paint::fill);
    canvas.set_stroke(GOLD);
    canvas.set_line_width(1.0);
    canvas.round_rect(MARGIN, BOTTOM, CW, kHeight, 6, Paint::stroke);
    chevron(canvas, MARGIN + 24, BOTTOM + kHeight / 2 + 2, 12, GOLD, 3);
    tracked(canvas, MARGIN + 48, BOTTOM + kHeight - 22, upper(brand.cta_title), "Disp-Bold", 9.5, CTA_TITLE, 1.2);
    wrap(canvas, MARGIN + 48, BOTTOM + kHeight - 38, brand.cta_body, "Body", 7.6, BAND_TAGLINE, CW - 190, 10);
    // The pill always names the maker's own address, whatever the footer's brand says.
    pill(canvas, PW - MARGIN - 118, BOTTOM + kHeight / 2 - 7, DEFAULT_WEBSITE, GOLD_DK);
}

}  // namespace

// Page 3 keeps its two top charts clear of the rules under their section titles (a chart's opaque
// ground would hide them), and puts the lower section low enough that the three-line landscape
// caption cannot run into its title.
constexpr double TOP_CHART_DROP = 10;
constexpr double LOWER_SECTION_DROP = 10;

// The charts start before the frame is drawn, so they can render while this thread works. It later
// waits for them, so this must not run inside a task of the same pool.
void page3(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient) {
    DiagnosticsCharts charts = start_diagnostics_charts(result);
    page3(canvas, result, brand, recipient, charts);
}

// The charts are taken by non-const reference because placing one collects its pending result.
void page3(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view /*recipient*/,
           DiagnosticsCharts& charts) {
    page_frame(canvas, "Diagnostics", brand);
    const double top = PH - 148;
    const double right_width = CW - 300;

    section(canvas, MARGIN, top, "Reliability breakdown", 285);
    // An image is placed by its lower edge: top - 178 plus the height of 168 puts its upper edge
    // at top - 10, just under the title's rule.
    place_chart(canvas, charts.subscores, MARGIN - 4, top - 168 - TOP_CHART_DROP, 300, 168);

    section(canvas, MARGIN + 300, top, "Why this cluster", right_width);
    place_chart(canvas, charts.landscape, MARGIN + 300, top - 168 - TOP_CHART_DROP, right_width + 6, 168);
    wrap(canvas, MARGIN + 300, top - 182, LANDSCAPE_CAPTION, "Body", 7.2, INK_SOFT, right_width, 10);

    // This comes to top - 220, which is 38 below the caption's first baseline at top - 182.
    const double lower = top - 210 - LOWER_SECTION_DROP;
    section(canvas, MARGIN, lower, "Where the winning region sits");
    // A histogram exists only if the result carries its series. A missing one leaves its half
    // blank and the other keeps its place.
    if (charts.pf_hist)
        place_chart(canvas, *charts.pf_hist, MARGIN - 4, lower - 150, 300, 140);
    if (charts.dd_hist)
        place_chart(canvas, *charts.dd_hist, MARGIN + 300, lower - 150, right_width + 6, 140);

    footer(canvas, brand, result, 3 + canvas.context().continuation_pages);
}

void page4(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view /*recipient*/) {
    page_frame(canvas, "Readiness & Method", brand);
    const double top = PH - 148;

    section(canvas, MARGIN, top, "Out-of-sample readiness checklist");
    double y = top - 24;
    for (const core::ChecklistItem& item : result.checklist) {
        // The canvas has already failed here, so the rest of the page, footer included, is
        // skipped.
        if (!draw_checklist_row(canvas, item, y))
            return;
        y -= 22;
    }
    // y has already moved one row past the last item, so the rule goes slightly above it. Three
    // items leave y at top - 90 and the rule at top - 84; an empty list puts the rule at top - 18.
    canvas.set_stroke(LINE);
    canvas.set_line_width(0.6);
    canvas.line(MARGIN, y + 6, PW - MARGIN, y + 6);

    double wy = y - 12;
    section(canvas, MARGIN, wy, "Flags & cautions");
    wy -= 20;
    for (const std::string& warning : result.warnings) {
        canvas.set_fill(AMBER);
        canvas.rect(MARGIN, wy - 2, 3, 10, Paint::fill);
        // wrap returns the position below the text it set, so a warning of several lines pushes
        // the next one down; the 8 is the gap between them. Without warnings the heading stays and
        // the methodology moves up.
        wy = wrap(canvas, MARGIN + 10, wy, warning, "Body", 8, INK, CW - 12, 11) - 8;
    }

    const double my = wy - 6;
    section(canvas, MARGIN, my, "Methodology");
    wrap(canvas, MARGIN, my - 20, METHODOLOGY, "Body", 7.8, INK_SOFT, CW, 11);

    draw_call_to_action(canvas, brand);
    footer(canvas, brand, result, 4 + canvas.context().continuation_pages);
}

}  // namespace corvane::report::detail
