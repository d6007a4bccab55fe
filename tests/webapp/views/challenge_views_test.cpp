/*
 * Checks what the challenge pages show about risk and about uncertainty in the edge. A hand-made
 * ladder of risk levels and a fixture simulation go through the ladder's view data, its SVG chart
 * and the rendered simulation card. The edge tests start from a small clustered result, take the
 * profit factor quartiles of its winning cluster, re-run the simulations at both and follow the
 * figures into the result page. Expected texts are tied to the fixtures' numbers, so changing a
 * fixture changes them too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/simulator/risk_ladder.h"
#include "corvane/webapp/edge_sensitivity.h"
#include "corvane/webapp/views/challenge_views.h"
#include "corvane/webapp/views/views.h"
#include "report/report_fixtures.h"

namespace corvane::webapp {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool has(const std::string& html, std::string_view text) { return html.find(text) != std::string::npos; }

// Counts matches that don't overlap, since each search resumes after the previous match. The text
// must not be empty, or the search would never move forward.
std::size_t occurrences(const std::string& html, std::string_view text) {
    std::size_t count = 0;
    for (auto at = html.find(text); at != std::string::npos; at = html.find(text, at + text.size()))
        ++count;
    return count;
}

// Falling odds and rising breaches, the best at 0.5%, nobody passing at 3%.
simulator::RiskLadder fixture_ladder() {
    simulator::RiskLadder ladder;
    ladder.firm = "ftmo";
    ladder.label = "FTMO 2-Step";
    ladder.n_sims = 8000;
    for (std::size_t index = 0; index < simulator::RISK_LADDER.size(); ++index) {
        const double risk = simulator::RISK_LADDER[index];
        // Index 1 is lifted to 80 so that the best level isn't simply the first row, which has 75.
        // The others fall by 7 per step: 61 at index 2, 5 at index 10, and at index 11 the -2 is
        // clamped to 0.
        const double pass = index == 1 ? 80.0 : std::max(0.0, 75.0 - 7.0 * static_cast<double>(index));
        // Where nobody passes there is no time to pass, so the days are NaN; the view shows that
        // as a dash.
        ladder.levels.push_back({risk, pass, 5.0 * static_cast<double>(index), pass > 0 ? 40.0 / risk : NaN});
    }
    return ladder;
}

// Changes the risk and nothing else, so the pass rate stays at the fixture's 44.3% whatever risk
// is asked for.
simulator::ChallengeResult own_at(double risk_pct) {
    simulator::ChallengeResult own = testing::two_sims().front();
    own.risk_pct = risk_pct;
    return own;
}

std::vector<std::string> row_risks(const nlohmann::ordered_json& view) {
    std::vector<std::string> risks;
    for (const auto& row : view["rows"])
        risks.push_back(row["risk_text"]);
    return risks;
}

TEST(LadderView, MarksTheBestLevelAndTheUsersOwnRisk) {
    struct Case {
        double own_risk;
        std::size_t rows, own_row, best_row;
    };
    // A risk equal to a level marks that level's row, so 1.0 keeps 12 rows. Any other risk adds a
    // row in its sorted place: 0.05 goes first and pushes the best level from row 1 to row 2,
    // while 5.0 goes last and leaves it alone.
    for (const auto& c : {Case{1.0, 12, 3, 1}, Case{1.1, 13, 4, 1}, Case{0.05, 13, 0, 2}, Case{5.0, 13, 12, 1}}) {
        SCOPED_TRACE(c.own_risk);
        const auto view = ladder_view(fixture_ladder(), own_at(c.own_risk));
        ASSERT_EQ(view["rows"].size(), c.rows);
        for (std::size_t index = 0; index < c.rows; ++index) {
            // Comparing every row, not just the expected one, also catches a mark that appears
            // twice.
            EXPECT_EQ(view["rows"][index]["own"], index == c.own_row) << index;
            EXPECT_EQ(view["rows"][index]["best"], index == c.best_row) << index;
        }
        EXPECT_EQ(view["best_text"], "0.5%");
    }
    // An own risk between the levels shows the user's own figures, in risk order.
    const auto between = ladder_view(fixture_ladder(), own_at(1.1));
    EXPECT_EQ(row_risks(between)[3], "1%");
    EXPECT_EQ(row_risks(between)[4], "1.1%");
    // 44.3% comes from the user's own simulation; the neighbouring levels hold 54 and 47, so a
    // value interpolated from the ladder would differ.
    EXPECT_EQ(between["rows"][4]["pass_text"], "44.3%");
    EXPECT_EQ(between["rows"][4]["pass_ci"], "43.2\u201345.4%");
    EXPECT_EQ(between["rows"][12]["days_text"], "\u2014");
}

TEST(LadderSvg, DrawsBothSeriesTheBestLevelAndTheUsersRisk) {
    const std::string svg = ladder_svg(fixture_ladder(), own_at(1.0));
    EXPECT_TRUE(svg.starts_with("<svg class=\"ladder-chart\""));
    EXPECT_EQ(occurrences(svg, "ladder-dot ladder-pass"), 12u);
    EXPECT_EQ(occurrences(svg, "ladder-dot ladder-breach"), 12u);
    EXPECT_EQ(occurrences(svg, "<polygon class=\"ladder-band"), 2u);
    EXPECT_TRUE(has(svg, ">best 0.5% \u00b7 80.0%</text>"));
    EXPECT_TRUE(has(svg, ">your 1%</text>"));
    // 5% lies beyond the last level, 3%, so the label carries an arrow pointing off the right of
    // the chart.
    EXPECT_TRUE(has(ladder_svg(fixture_ladder(), own_at(5.0)), ">your 5% \u2192</text>"));

    // When every level passes 0% of the time, no level is marked as best.
    simulator::RiskLadder nobody = fixture_ladder();
    for (auto& level : nobody.levels)
        level.pass_both_pct = 0.0;
    EXPECT_FALSE(has(ladder_svg(nobody, own_at(1.0)), "ladder-best"));
}

TEST(ChallengeIntervals, EveryPercentageOfTheCardsGetsOne) {
    SimulationView view;
    view.sim = testing::two_sims().front();
    view.ladder = fixture_ladder();
    const std::string html = render_simulation(view);
    EXPECT_TRUE(has(html, "95% interval 43.2\u201345.4%"));               // passing both, 44.3% of 8,000
    EXPECT_TRUE(has(html, "<span class=\"ci\">60.9\u201363.1%</span>"));  // phase 1 pass, 62.0%
    EXPECT_TRUE(has(html, "id=\"risk-ladder\""));
    EXPECT_TRUE(has(html, "<svg class=\"ladder-chart\""));
    // A default view has no ladder set, and the whole ladder section is then left out.
    EXPECT_FALSE(has(render_simulation(SimulationView{}), "id=\"risk-ladder\""));
}

// Labels and profit factors are parallel, one entry per pass. Cluster 1 holds 1.6, 1.0, 1.4 and
// 1.2, deliberately unsorted; the 9.0s belong to cluster 0 and would pull the quartiles up if they
// leaked in.
core::EvalResult clustered_result() {
    core::EvalResult result;
    result.winning_cluster = 1;
    result.labels = std::vector<int>{0, 1, 1, 0, 1, 1};
    result.pf_series = std::vector<double>{9.0, 1.6, 1.0, 9.0, 1.4, 1.2};
    return result;
}

TEST(EdgeSensitivity, QuartilesOfTheWinningClusterOnly) {
    const auto quartiles = detail::cluster_profit_factor_quartiles(clustered_result());
    ASSERT_TRUE(quartiles);
    // With four sorted values the lower quartile sits at position 0.25 * 3 = 0.75, giving 1.0 +
    // 0.75 * 0.2 = 1.15. The upper sits at 2.25, giving 1.4 + 0.25 * 0.2 = 1.45.
    EXPECT_DOUBLE_EQ(quartiles->first, 1.15);  // of 1.0, 1.2, 1.4 and 1.6, linear between closest ranks
    EXPECT_DOUBLE_EQ(quartiles->second, 1.45);
    core::EvalResult without_series = clustered_result();
    without_series.pf_series.reset();
    EXPECT_FALSE(detail::cluster_profit_factor_quartiles(without_series));
    core::EvalResult empty_cluster = clustered_result();
    // No pass carries label 4, so there are no values to take quartiles of and the result is
    // empty.
    empty_cluster.winning_cluster = 4;
    EXPECT_FALSE(detail::cluster_profit_factor_quartiles(empty_cluster));
}

TEST(EdgeSensitivity, ReRunsEachSimulationAtTheQuartilesWithItsOwnSettings) {
    // The two simulations differ in firm, risk and both trailing counts, so settings mixed up
    // between them would show in the comparisons below.
    std::vector<simulator::ChallengeResult> sims = {simulator::simulate_challenge(1.3, 52, "ftmo", 1.0, 5, 300),
                                                    simulator::simulate_challenge(1.3, 52, "the5ers_new", 0.5, 3, 200)};
    const auto edge = edge_sensitivity(clustered_result(), sims, 52);
    ASSERT_TRUE(edge);
    ASSERT_EQ(edge->at_low.size(), 2u);
    ASSERT_EQ(edge->at_high.size(), 2u);
    // Results keep the order of the input simulations. Comparing whole dictionaries works because
    // a simulation repeated with the same arguments gives the same figures.
    EXPECT_EQ(edge->at_low[1].public_dict(),
              simulator::simulate_challenge(1.15, 52, "the5ers_new", 0.5, 3, 200).public_dict());
    EXPECT_EQ(edge->at_high[0].public_dict(),
              simulator::simulate_challenge(1.45, 52, "ftmo", 1.0, 5, 300).public_dict());

    // The second argument picks the simulation by its index, here the first.
    const auto view = edge_view(*edge, 0);
    EXPECT_EQ(view["low_pf_text"], "1.15");
    EXPECT_EQ(view["high_pf_text"], "1.45");
    EXPECT_EQ(view["high_text"], format_fixed(edge->at_high[0].overall_pass_pct, 1) + "%");
    // Without simulations there is nothing to re-run, so no edge comes back even though the
    // quartiles exist.
    EXPECT_FALSE(edge_sensitivity(clustered_result(), {}, 52));

    Analysis analysis;
    analysis.result = clustered_result();
    analysis.result.ok = true;
    analysis.sims = sims;
    const std::string html = render_result(analysis, edge);
    // One block for each of the two simulations; without the edge argument the page leaves the
    // block out.
    EXPECT_EQ(occurrences(html, "Pass both if the edge is weaker or stronger"), 2u);
    EXPECT_TRUE(has(html, "Profit factor <span class=\"num\">1.15</span>"));
    EXPECT_FALSE(has(render_result(analysis), "Pass both if the edge is weaker or stronger"));
}

}  // namespace
}  // namespace corvane::webapp
