#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/base/error_or.h"
#include "corvane/core/evaluation/records.h"
#include "corvane/oos/comparison.h"
#include "corvane/report/brand.h"
#include "corvane/report/canvas.h"
#include "corvane/simulator/challenge.h"

namespace corvane::report {

/// Which pages a report holds: the four fixed ones (with any pages inserted after page 2 to continue a long
/// inputs table), then the challenge page and the out-of-sample page if any.
struct PagePlan {
    int continuation_pages = 0;
    bool challenge = false;
    bool oos = false;
    /// 4, 5 or 6 for every report whose inputs fit on page 2; more with continuation pages.
    int total() const { return 4 + continuation_pages + (challenge ? 1 : 0) + (oos ? 1 : 0); }
};

/// The pages of a report for these inputs: continuation pages for an inputs table too long for page 2; the
/// challenge page when there are simulations or the strategy is "unfit"; the out-of-sample page when a
/// comparison (not an error record) is given.
PagePlan plan_pages(const core::EvalResult& res, const std::optional<std::vector<simulator::ChallengeResult>>& sims,
                    const std::optional<oos::OosOutcome>& oos);

/// The PDF of the report, in memory.
ErrorOr<std::string> render_report(const core::EvalResult& res, const std::string& recipient_email,
                                   const std::optional<Brand>& brand = std::nullopt,
                                   const std::optional<std::vector<simulator::ChallengeResult>>& sims = std::nullopt,
                                   const std::optional<oos::OosOutcome>& oos = std::nullopt);

/// Renders the report and writes it to out_path whole (through a temporary file in the same folder, renamed
/// into place; a failed build leaves no file and an existing file untouched). Returns out_path.
ErrorOr<std::string> build_report(const core::EvalResult& res, const std::string& out_path,
                                  const std::string& recipient_email, const std::optional<Brand>& brand = std::nullopt,
                                  const std::optional<std::vector<simulator::ChallengeResult>>& sims = std::nullopt,
                                  const std::optional<oos::OosOutcome>& oos = std::nullopt);

namespace detail {

/// Draws the prop-firm challenge page (page 5); sims absent or empty draws the withheld box.
void page_challenge(Canvas& canvas, const core::EvalResult& res, const Brand& brand,
                    const std::optional<std::vector<simulator::ChallengeResult>>& sims);
/// Colour of a pass percentage: green from 50, gold from 25, copper below.
Color pass_rate_color(double pct);
/// Draws one firm's panel in the box with lower-left corner (x, y).
void challenge_panel(Canvas& canvas, double x, double y, double w, double h, const simulator::ChallengeResult& sim);
/// Colour and label of an out-of-sample level.
std::pair<Color, std::string_view> oos_level_style(std::string_view level);
/// Draws the out-of-sample validation page with its footer number.
void page_oos(Canvas& canvas, const core::EvalResult& res, const Brand& brand, const oos::OosComparison& comparison,
              int page_number);

}  // namespace detail

}  // namespace corvane::report
