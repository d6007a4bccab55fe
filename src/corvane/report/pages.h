#pragma once

#include <string>
#include <string_view>

#include "corvane/core/evaluation_records.h"
#include "corvane/report/brand.h"
#include "corvane/report/canvas.h"

namespace corvane::report::detail {

/// Draws the frame of pages 1 to 4: the header band with the page title and the gold corner brackets.
void page_frame(Canvas& canvas, std::string_view title, const Brand& brand);

/// Draws page 1, "Executive Summary": gauge, verdict, risk bar and the winning cluster's chips.
/// A value the page cannot draw is recorded on the canvas as its failure.
void page1(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient);

/// Draws page 2, "Recommended OOS Inputs": the inputs table, how to use it and the expected envelope.
/// An input whose stability is not Stable, Moderate or Sensitive fails the canvas.
void page2(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient);

/// The verdict paragraph of page 1: a lead sentence for the band, then score, risk and cluster figures.
std::string verdict_text(const core::EvalResult& result);

/// Draws page 3, "Diagnostics": sub-score bars, the cluster landscape and the two distribution histograms.
void page3(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient);

/// Draws page 4, "Readiness & Method": checklist, warnings, method note and the call-to-action box.
/// A checklist status other than pass, warn or fail fails the canvas.
void page4(Canvas& canvas, const core::EvalResult& result, const Brand& brand, std::string_view recipient);

}  // namespace corvane::report::detail
