#pragma once

#include <cstddef>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/core/evaluation/records.h"
#include "corvane/report/brand.h"
#include "corvane/report/canvas.h"

namespace corvane::report::detail {

/// A chart on its way: drawn on a thread of its own, or its failure.
using PendingChart = std::future<ErrorOr<Bitmap>>;

/// The two charts of page 1.
struct SummaryCharts {
    PendingChart gauge;     ///< the reliability gauge in the five band colours
    PendingChart risk_bar;  ///< the overfitting-risk bar
};

/// The charts of page 3; a histogram only for each mapped series.
struct DiagnosticsCharts {
    PendingChart subscores;
    PendingChart landscape;
    std::optional<PendingChart> pf_hist;
    std::optional<PendingChart> dd_hist;
};

/// Starts rendering page 1's charts concurrently; the result must outlive them (a future's end waits for it).
SummaryCharts start_summary_charts(const core::EvalResult& result);
/// Starts rendering page 3's charts concurrently; the result must outlive them.
DiagnosticsCharts start_diagnostics_charts(const core::EvalResult& result);

/// Waits for a chart and draws it scaled into the box with lower-left corner (x, y), w × h; a chart that failed
/// fails the canvas with its message.
void place_chart(Canvas& canvas, PendingChart& chart, double x, double y, double w, double h);

/// Draws the frame of pages 1 to 4: the header band with the page title and the gold corner brackets.
void page_frame(Canvas& canvas, std::string_view title, const Brand& brand);

/// Draws page 1, "Executive Summary": gauge, verdict, risk bar and the winning cluster's chips.
/// A value the page cannot draw is recorded on the canvas as its failure.
void page1(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient);
/// Page 1 with charts already started; a chart that failed to render fails the canvas.
void page1(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient,
           SummaryCharts& charts);

/// One page's share of the inputs table: rows first … first + count − 1 under the table header (when table),
/// then the how-to and envelope blocks (when guidance); without a table the blocks start at the top.
struct InputsSlice {
    std::size_t first = 0;
    std::size_t count = 0;
    bool table = true;
    bool guidance = true;
    bool operator==(const InputsSlice&) const = default;
};

/// How the inputs table spreads over page 2 and the pages inserted after it: page 2 alone while every row lies
/// on the page; otherwise rows above the frame's foot per page, the blocks after the last rows (or on a page
/// of their own when those rows leave no room).
std::vector<InputsSlice> inputs_slices(std::size_t inputs);

/// Draws page 2 or one of its continuation pages, "Recommended OOS Inputs", with this footer number.
/// An input whose stability is not Stable, Moderate or Sensitive fails the canvas.
void inputs_page(Canvas& canvas, const core::EvalResult& result, const Brand& brand, const InputsSlice& slice,
                 int page_number);

/// Draws page 2: the first slice of the inputs table (all of it when it fits), footer number 2.
void page2(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient);

/// The verdict paragraph of page 1: a lead sentence for the band, then score, risk and cluster figures.
std::string verdict_text(const core::EvalResult& result);

/// Draws page 3, "Diagnostics": sub-score bars, the cluster landscape and the two distribution histograms.
void page3(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient);
/// Page 3 with charts already started; a chart that failed to render fails the canvas.
void page3(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient,
           DiagnosticsCharts& charts);

/// Draws page 4, "Readiness & Method": checklist, warnings, method note and the call-to-action box.
/// A checklist status other than pass, warn or fail fails the canvas.
void page4(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient);

}  // namespace corvane::report::detail
