/*
 * Checks the report at three levels. Page tests draw a single page on a recording canvas and
 * compare the logged runs' text, colour, size and position with layout arithmetic; the plan test
 * checks page totals without drawing. The report tests build real PDFs in a temporary folder and
 * read them back through the poppler tools, covering page order, footers, failures and parallel
 * builds. Positions count upwards from the bottom of the page, so expected heights are written as
 * PH minus a distance.
 */
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/report/primitives.h"
#include "corvane/report/report.h"
#include "report/report_probe.h"
#include "support/error_assertions.h"

namespace corvane::report {
namespace {

using corvane::testing::healthy_result;
using corvane::testing::only_run_starting;
using corvane::testing::robust_comparison;
using corvane::testing::runs_with;
using corvane::testing::squeezed;
using corvane::testing::TempFolder;
using corvane::testing::two_sims;
using Sims = std::optional<std::vector<simulator::ChallengeResult>>;

// Stands for a simulation that has no median number of days.
constexpr double NAN_DAYS = std::numeric_limits<double>::quiet_NaN();

// Pairs a canvas with the log it writes to. The canvas is handed the address of this object's own
// log, so a Recorded should stay where it was built: a copy's canvas would still refer to the
// first log. Each drawing needs a new one, or runs from two pages would mix and break the
// single-run lookups.
struct Recorded {
    Canvas canvas{PW, PH};
    std::vector<TextRun> log;
    Recorded() { canvas.record_text(&log); }
    bool drew(std::string_view text) const { return !runs_with(log, text).empty(); }
    // Meant for checking absence, because only_run_starting reports a failure when nothing
    // matches.
    bool drew_starting(std::string_view prefix) const {
        for (const TextRun& run : log)
            if (run.text.starts_with(prefix))
                return true;
        return false;
    }
};

core::EvalResult with_level(std::string level, std::vector<strategy::ScreenFlag> flags = {}) {
    core::EvalResult res = healthy_result();
    res.strategy_level = std::move(level);
    // Reads the level back from the result because the parameter has been moved from by now. Only
    // "unfit" clears the fit flag; "caution" still counts as fit.
    res.strategy_fit = res.strategy_level != "unfit";
    res.strategy_headline = "Grid and martingale mechanics were found among the inputs.";
    res.strategy_flags = std::move(flags);
    return res;
}

// GridStep belongs to two flags and the last flag has no inputs, so a correct list must drop the
// repeat and cope with an empty entry: LotMultiplier, GridStep, MaxOrders.
std::vector<strategy::ScreenFlag> overlapping_flags() {
    return {{"unfit", "Martingale", "Lot multiplier above 1.", {"LotMultiplier", "GridStep"}},
            {"caution", "Grid", "Grid spacing input.", {"GridStep", "MaxOrders"}},
            {"note", "No stop-loss", "No stop-loss input.", {}}};
}

TEST(ChallengePage, PassRateColors) {
    // Takes values on both sides of each limit: 50 and 25 belong to the better colour, while 49.9
    // and 24.9 fall to the next one.
    const std::pair<double, Color> cases[] = {{100, GREEN},    {50.0, GREEN},  {49.9, GOLD_DK},
                                              {25.0, GOLD_DK}, {24.9, COPPER}, {0.0, COPPER}};
    for (auto [pct, color] : cases)
        EXPECT_EQ(detail::pass_rate_color(pct), color) << pct;
}

TEST(ChallengePage, HealthyLevelShowsSettingsPanelsAndModelNote) {
    Recorded r;
    // The page is drawn without build_report, so the test sets the total itself; the footer check
    // at the end expects it as 5/5.
    r.canvas.context().total_pages = 5;
    detail::page_challenge(r.canvas, healthy_result(), Brand{}, two_sims());
    EXPECT_FALSE(r.drew_starting("REVIEW AGAINST"));
    TextRun settings = only_run_starting(r.log, "Monte Carlo");
    EXPECT_EQ(settings.text,
              "Monte Carlo of 8,000 simulated evaluations per firm — at 1% risk per trade and a 55.3% "
              "win rate (implied reward:risk 1.25 : 1).");
    EXPECT_DOUBLE_EQ(settings.y, PH - 150);
    // At 9.2 points this line would run past the page edge, so it is set just small enough to fit.
    EXPECT_LT(settings.size, 9.2);
    // The shrunk line should end exactly at the right edge of the content area; the tolerance only
    // covers rounding in the width calculation.
    EXPECT_NEAR(settings.x + settings.width, MARGIN + CW, 1e-6);
    TextRun second = only_run_starting(r.log, "Both firms are two-phase");
    EXPECT_EQ(second.color, MUTED);
    EXPECT_DOUBLE_EQ(second.y, PH - 165);

    // Panels 126 high, 16 apart, from y = PH - 189 down.
    double first_top = PH - 189;
    TextRun ftmo = only_run_starting(r.log, "FTMO 2-STEP");
    EXPECT_DOUBLE_EQ(ftmo.y, first_top - 24);
    TextRun the5ers = only_run_starting(r.log, "THE5ERS HIGH STAKES (NEW)");
    // One panel and its gap take 126 + 16 = 142 points, so the second panel's name sits that much
    // below the first one's.
    EXPECT_DOUBLE_EQ(the5ers.y, first_top - 142 - 24);
    TextRun overall = only_run_starting(r.log, "44.3%");
    EXPECT_EQ(overall.font, "Disp");
    // 44.3 lies between the limits of 25 and 50 and so is gold, while 58.0 is above 50 and green.
    // The overall rate drops a zero decimal, giving 58%, but phase rates keep theirs, as in 62.0%.
    EXPECT_EQ(overall.color, GOLD_DK);
    EXPECT_EQ(only_run_starting(r.log, "58%").color, GREEN);
    EXPECT_EQ(runs_with(r.log, "62.0%").size(), 1u);
    EXPECT_EQ(runs_with(r.log, "100.0%").size(), 1u);
    // Whole-text matching matters here: a search for part of a run would also find 0.0% inside
    // 100.0%.
    EXPECT_EQ(runs_with(r.log, "0.0%").size(), 1u);
    EXPECT_TRUE(r.drew("max drawdown"));
    // The median of 27.8 days is cut to whole days, not rounded to 28.
    EXPECT_TRUE(r.drew("~27 days to pass both"));
    EXPECT_TRUE(r.drew("~23 days to pass both"));
    // Using at(0) turns a missing run into an exception, and so a failed test, instead of an
    // invalid read. The value is right-aligned, ending 20 points inside the panel's edge.
    TextRun breach_value = runs_with(r.log, "daily loss").at(0);
    EXPECT_NEAR(breach_value.x + breach_value.width, MARGIN + CW - 20, 1e-9);

    TextRun note = only_run_starting(r.log, "Model — each trade");
    // Two panels with their gaps use 2 * 142 points, and the note starts 2 points below that.
    EXPECT_DOUBLE_EQ(note.y, first_top - 2 * 142 - 2);
    EXPECT_EQ(only_run_starting(r.log, "implied by the robust").y, note.y - 9);
    EXPECT_TRUE(r.drew("vantrel.example  ·  5/5"));
}

TEST(ChallengePage, PanelWithoutMedianDaysOmitsTheDaysLine) {
    Recorded r;
    auto sims = two_sims();
    sims[0].median_days_overall = NAN_DAYS;
    // The panel is placed by its bottom edge: 400 plus the height of 126 puts its top at 526, so
    // the first phase line is expected at 500 and the breach line at 434.
    detail::challenge_panel(r.canvas, MARGIN, 400, CW, 126, sims[0]);
    EXPECT_FALSE(r.drew_starting("~"));
    TextRun phase = only_run_starting(r.log, "Phase 1 pass");
    EXPECT_DOUBLE_EQ(phase.x, MARGIN + CW / 2);
    EXPECT_DOUBLE_EQ(phase.y, 400 + 126 - 26);
    EXPECT_DOUBLE_EQ(only_run_starting(r.log, "Usually breaches on").y, 400 + 126 - 26 - 66);
}

TEST(ChallengePage, CautionBannerListsEachFlaggedInputOnceAndShiftsTheOdds) {
    Recorded r;
    auto res = with_level("caution", overlapping_flags());
    auto sims = two_sims();
    // A third firm is added to show that the page draws only the first two panels; the last check
    // looks for its label in capitals.
    sims.push_back(sims[0]);
    sims.back().label = "Third firm";
    detail::page_challenge(r.canvas, res, Brand{}, sims);
    TextRun title = only_run_starting(r.log, "REVIEW AGAINST FIRM RULES");
    EXPECT_EQ(title.color, GOLD_DK);
    // The banner starts at PH - 150, where the settings line stands on a page without one, and its
    // title is 17 points lower.
    EXPECT_DOUBLE_EQ(title.y, PH - 150 - 17);
    EXPECT_EQ(only_run_starting(r.log, "Flagged inputs: ").text, "Flagged inputs: LotMultiplier, GridStep, MaxOrders");
    // A banner with inputs is 58 high, followed by 16 points of space.
    EXPECT_DOUBLE_EQ(only_run_starting(r.log, "Monte Carlo").y, PH - 150 - 74);
    // With a caution level the odds are still printed, but this sentence replaces the usual line
    // about both firms' phases as a limit on how to read them.
    TextRun warning = only_run_starting(r.log, "These odds assume clean");
    EXPECT_EQ(warning.text,
              "These odds assume clean, independent trades and do not reflect the suitability issues above.");
    EXPECT_EQ(warning.color, COPPER);
    EXPECT_FALSE(r.drew_starting("THIRD FIRM"));
}

// An unfit strategy gets the page even without simulations. It then carries the banner and a box
// in place of odds, so neither the settings line nor the model note may appear.
TEST(ChallengePage, UnfitWithoutSimulationsShowsOnlyTheWithheldBox) {
    Recorded r;
    auto res = with_level("unfit");
    detail::page_challenge(r.canvas, res, Brand{}, std::nullopt);
    TextRun title = only_run_starting(r.log, "NOT SUITABLE FOR PROP-FIRM CHALLENGES");
    EXPECT_EQ(title.color, COPPER);
    EXPECT_FALSE(r.drew_starting("Flagged inputs"));
    // No inputs: a 46-point banner, then the box 30 points lower.
    double my = PH - 150 - 62 - 30;
    EXPECT_DOUBLE_EQ(only_run_starting(r.log, "Challenge outlook: not recommended").y, my - 34);
    EXPECT_DOUBLE_EQ(only_run_starting(r.log, "flagged inputs above").y, my - 80);
    EXPECT_FALSE(r.drew_starting("Monte Carlo"));
    EXPECT_FALSE(r.drew_starting("Model"));
    // Counting all 12 runs also catches stray text that the separate absence checks do not name.
    EXPECT_EQ(r.log.size(), 3u + 2u + 4u + 3u);  // header band, banner, box, footer
}

TEST(ChallengePage, LongBannerTextsAreCut) {
    Recorded r;
    auto res = with_level("unfit", {{"unfit", "t", "d", {std::string(200, 'x')}}});
    res.strategy_headline = std::string(150, 'h');
    detail::page_challenge(r.canvas, res, Brand{}, std::vector<simulator::ChallengeResult>{});
    // The headline stops after 112 characters with no ellipsis, which is why the whole text is
    // compared.
    EXPECT_EQ(only_run_starting(r.log, "hhh").text, std::string(112, 'h'));
    // The limit of 118 covers the label as well: "Flagged inputs: " takes 16 characters, leaving
    // 102 of the 200 x's.
    EXPECT_EQ(char_count(only_run_starting(r.log, "Flagged inputs: ").text), 118u);
}

TEST(OosPage, LevelColorsAndLabels) {
    // An unknown or empty level must fall back to a neutral colour and label rather than fail.
    // Weak and overfit share a colour and differ only in wording.
    const std::tuple<const char*, Color, const char*> cases[] = {
        {"robust", GREEN, "HOLDS UP OUT-OF-SAMPLE"}, {"caution", GOLD_DK, "PARTLY HOLDS"},
        {"weak", COPPER, "WEAK OUT-OF-SAMPLE"},      {"overfit", COPPER, "EDGE DID NOT SURVIVE"},
        {"unknown", INK_SOFT, "OUT-OF-SAMPLE"},      {"", INK_SOFT, "OUT-OF-SAMPLE"},
    };
    for (auto [level, color, label] : cases) {
        auto [got_color, got_label] = detail::oos_level_style(level);
        EXPECT_EQ(got_color, color) << level;
        EXPECT_EQ(got_label, label) << level;
    }
}

TEST(OosPage, EfficiencyTableAndSourceLine) {
    Recorded r;
    detail::page_oos(r.canvas, healthy_result(), Brand{}, robust_comparison(), 6);
    TextRun label = only_run_starting(r.log, "HOLDS UP");
    EXPECT_DOUBLE_EQ(label.y, PH - 165);
    EXPECT_EQ(label.color, GREEN);
    EXPECT_DOUBLE_EQ(only_run_starting(r.log, "The edge held up").y, PH - 187);
    // Top line of the body. The efficiency block on the left and the table header on the right are
    // both measured down from here.
    double y = PH - 227;
    TextRun wfe = only_run_starting(r.log, "85%");
    EXPECT_DOUBLE_EQ(wfe.y, y - 26);
    EXPECT_EQ(wfe.color, GREEN);
    EXPECT_TRUE(r.drew("(per-trade expectancy)"));
    TextRun metric = only_run_starting(r.log, "METRIC");
    // The efficiency figure takes the left 185 points, so the table starts beside it; without a
    // figure the table moves back to the margin, as a later test checks.
    EXPECT_DOUBLE_EQ(metric.x, MARGIN + 185);
    EXPECT_DOUBLE_EQ(metric.y, y);
    TextRun header = runs_with(r.log, "OUT-OF-SAMPLE").at(0);
    EXPECT_NEAR(header.x + header.width, PW - MARGIN, 1e-9);
    TextRun in_sample = runs_with(r.log, "12.0").at(0);
    EXPECT_NEAR(in_sample.x + in_sample.width, PW - MARGIN - 132, 1e-9);
    // Drawdown is the third row: the first lies 22 points under the header and each further one 20
    // lower, giving y - 62.
    EXPECT_DOUBLE_EQ(in_sample.y, y - 22 - 2 * 20);
    // The trades row has no out-of-sample value and shows a dash.
    EXPECT_TRUE(r.drew("—"));
    EXPECT_TRUE(r.drew("18450.5"));
    // Five rows end at y - 122; the source line follows 6 points lower.
    EXPECT_DOUBLE_EQ(only_run_starting(r.log, "OOS source: ").y, y - 122 - 6);
    EXPECT_EQ(only_run_starting(r.log, "OOS source: ").text, "OOS source: forward_2024.csv");
    EXPECT_TRUE(r.drew("vantrel.example  ·  6/4"));  // the footer number is the one passed in
}

// Headlines are set at 15 points and reduced only when too wide, so the short one must keep its
// size while both must end inside the content area.
TEST(OosPage, HeadlinesKeepTheirSizeUnlessTheyWouldLeaveThePage) {
    const std::pair<const char*, bool> cases[] = {
        {"The edge holds up out-of-sample.", false},
        {"Out-of-sample stayed profitable, but there aren't enough shared metrics to score efficiency.", true},
    };
    for (auto [headline, shrunk] : cases) {
        Recorded r;
        auto comparison = robust_comparison();
        comparison.headline = headline;
        detail::page_oos(r.canvas, healthy_result(), Brand{}, comparison, 6);
        TextRun run = only_run_starting(r.log, headline);
        EXPECT_EQ(run.size < 15, shrunk) << headline;
        EXPECT_LE(run.x + run.width, MARGIN + CW + 1e-6) << headline;
    }
}

TEST(OosPage, ShortTableWithoutEfficiencyKeepsTheSourceClear) {
    Recorded r;
    auto comparison = robust_comparison();
    comparison.level = "overfit";
    comparison.wfe.reset();
    // One row ends at y - 42, so the usual 6-point step would put the source line at y - 48, above
    // the drawdown warning at y - 76. It must move down to y - 92, 16 points under the warning.
    comparison.rows.resize(1);
    comparison.dd_flag = true;
    comparison.n_rows = 3;
    comparison.oos_source.reset();
    detail::page_oos(r.canvas, healthy_result(), Brand{}, comparison, 5);
    double y = PH - 227;
    EXPECT_DOUBLE_EQ(only_run_starting(r.log, "METRIC").x, MARGIN);
    EXPECT_FALSE(r.drew_starting("Walk-forward"));
    TextRun flag = only_run_starting(r.log, "Out-of-sample drawdown ran well above");
    EXPECT_DOUBLE_EQ(flag.y, y - 76);
    EXPECT_EQ(flag.color, COPPER);
    TextRun source = only_run_starting(r.log, "OOS source: ");
    // A missing source name leaves its place blank, and more than one run adds the median note.
    EXPECT_EQ(source.text, "OOS source:   ·  median of 3 runs");
    EXPECT_DOUBLE_EQ(source.y, y - 92);
}

TEST(OosPage, MatchedPointAndNegativeEfficiency) {
    Recorded r;
    auto comparison = robust_comparison();
    comparison.level = "weak";
    comparison.wfe = -12;
    // A matched point takes precedence over the run count, so four runs must not produce the
    // median note.
    comparison.matched_point = true;
    comparison.n_rows = 4;
    comparison.oos_source = std::string(150, 's');
    detail::page_oos(r.canvas, healthy_result(), Brand{}, comparison, 5);
    EXPECT_EQ(only_run_starting(r.log, "-12%").color, COPPER);
    TextRun source = only_run_starting(r.log, "OOS source: ");
    // The label's 12 characters count towards the limit of 112, leaving 100 of the name. Such a
    // long name pushes out any suffix, so the matched wording is checked below with a short one.
    EXPECT_EQ(char_count(source.text), 112u);
    EXPECT_EQ(source.text.find("median"), std::string::npos);
    comparison.oos_source = "fwd.csv";
    Recorded again;
    detail::page_oos(again.canvas, healthy_result(), Brand{}, comparison, 5);
    EXPECT_EQ(only_run_starting(again.log, "OOS source: ").text,
              "OOS source: fwd.csv  ·  matched to your recommended inputs");
}

// Four pages are the base. Simulations or an unfit level add the challenge page, and a usable
// comparison adds one more; an error record in place of a comparison adds nothing.
TEST(Assembly, PagePlan) {
    struct Case {
        const char* name;
        const char* level;
        Sims sims;
        std::optional<oos::OosOutcome> oos;
        int total;
    };
    const Case cases[] = {
        {"ok, sims", "ok", two_sims(), std::nullopt, 5},
        {"ok, sims, comparison", "ok", two_sims(), oos::OosOutcome(robust_comparison()), 6},
        {"unfit, nothing", "unfit", std::nullopt, std::nullopt, 5},
        {"unfit, empty sims, comparison", "unfit", std::vector<simulator::ChallengeResult>{},
         oos::OosOutcome(robust_comparison()), 6},
        {"caution, nothing", "caution", std::nullopt, std::nullopt, 4},
        {"caution, comparison", "caution", std::nullopt, oos::OosOutcome(robust_comparison()), 5},
        {"ok, sims, error record", "ok", two_sims(), oos::OosOutcome(Error{"Couldn't read"}), 5},
        {"ok, error record", "ok", std::nullopt, oos::OosOutcome(Error{"Couldn't read"}), 4},
    };
    for (const Case& test : cases)
        EXPECT_EQ(plan_pages(with_level(test.level), test.sims, test.oos).total(), test.total) << test.name;
    // 45 inputs need one extra table page: 4 + 1 = 5, and 7 with the challenge and comparison
    // pages.
    const core::EvalResult long_table = corvane::testing::healthy_result_with_inputs(45);
    EXPECT_EQ(plan_pages(long_table, std::nullopt, std::nullopt).total(), 5);
    EXPECT_EQ(plan_pages(long_table, two_sims(), oos::OosOutcome(robust_comparison())).total(), 7);
}

// The whole report as a reader sees it.
struct Document {
    std::string info;
    // Index 0 holds page 1, so page N's text is at N - 1.
    std::vector<std::string> pages;
};

Document read_document(const std::string& path) {
    Document document;
    document.info = corvane::testing::pdf_info(path);
    // If pdfinfo gives no page count the field is empty and stoi throws, which ends the test
    // instead of passing with no pages.
    int count = std::stoi(corvane::testing::info_field(document.info, "Pages"));
    for (int page = 1; page <= count; ++page)
        document.pages.push_back(corvane::testing::pdf_text(path, page));
    return document;
}

// The report built into a temporary folder, as a reader sees it; no pages when the build fails.
Document build_and_read(const core::EvalResult& res, const std::optional<Brand>& brand, const Sims& sims,
                        const std::optional<oos::OosOutcome>& oos) {
    TempFolder folder;
    const std::string path = folder.file("r.pdf");
    const ErrorOr<std::string> built = build_report(res, path, "x.csv", brand, sims, oos);
    // The failure recorded here does not stop the caller, which must check the page count before
    // it indexes into the empty document.
    if (!built.ok()) {
        ADD_FAILURE() << built.error().message;
        return {};
    }
    return read_document(path);
}

// Runs of whitespace read as one space: pdftotext does not keep double spaces.
std::string single_spaced(std::string_view text) {
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\t' || c == '\f';
        // Skips a space after another space and at the very start, so "  a \n b" becomes "a b".
        // One space at the end can remain.
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    return out;
}

// Both sides are normalised, so expected texts can be written with the double spaces that the
// pages draw.
bool has(const std::string& page_text, std::string_view text) {
    return single_spaced(page_text).find(single_spaced(text)) != std::string::npos;
}

// For letter-spaced headings, where gaps may fall between any letters. Word boundaries are lost
// too, so use has() for ordinary text.
bool has_spaced(const std::string& page_text, std::string_view capitals) {
    return squeezed(page_text).find(squeezed(capitals)) != std::string::npos;
}

TEST(Report, SixPageReportFromOutside) {
    TempFolder folder;
    std::string path = folder.file("VTR-KX-0A1B2C3D.pdf");
    auto built = build_report(healthy_result(), path, "sweep.csv", std::nullopt, two_sims(),
                              oos::OosOutcome(robust_comparison()));
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_EQ(*built, path);
    Document document = read_document(path);
    ASSERT_EQ(document.pages.size(), 6u);
    EXPECT_EQ(corvane::testing::info_field(document.info, "Title"), "VTR Corvane — VTR-KX-0A1B2C3D");
    EXPECT_EQ(corvane::testing::info_field(document.info, "Author"), "Vantrel");

    std::string fonts = corvane::testing::pdf_fonts(path);
    // The space after each name ends the match: without it, "DejaVuSans" would also be found in
    // the bold and mono faces.
    for (const char* face : {"DejaVuSerif ", "DejaVuSerif-Bold ", "DejaVuSans ", "DejaVuSans-Bold ", "DejaVuSansMono ",
                             "DejaVuSansMono-Bold "})
        EXPECT_NE(fonts.find(face), std::string::npos) << face << "\n" << fonts;
    // pdffonts prints yes or no for whether a font is embedded, is a subset and has a Unicode map;
    // a single no in any row fails this check.
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;

    const char* titles[] = {"EXECUTIVE SUMMARY",  "RECOMMENDED OOS INPUTS",      "DIAGNOSTICS",
                            "READINESS & METHOD", "PROP-FIRM CHALLENGE OUTLOOK", "OUT-OF-SAMPLE VALIDATION"};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string& text = document.pages[i];
        EXPECT_TRUE(has_spaced(text, titles[i])) << "page " << i + 1;
        EXPECT_TRUE(has(text, "vantrel.example  ·  " + std::to_string(i + 1) + "/6")) << text;
        EXPECT_TRUE(has(text, "VTR-KX-0A1B2C3D · 2024-05-01")) << "page " << i + 1;
        EXPECT_TRUE(has(text, "Not investment advice · Past performance does not guarantee future results"));
        EXPECT_TRUE(has_spaced(text, "CORVANE · GUIDING YOUR STRATEGY · REVEALING WHAT MATTERS"));
    }
    EXPECT_TRUE(has(document.pages[0], "Source  ·  sweep.csv"));
    EXPECT_TRUE(has(document.pages[1], "FastPeriod"));
    // The fixture's checklist holds both passed and failed items, so the tick and the cross must
    // both survive as readable text.
    EXPECT_TRUE(has(document.pages[3], "\u2713"));
    EXPECT_TRUE(has(document.pages[3], "\u2715"));
    EXPECT_TRUE(has(document.pages[4], "FTMO 2-STEP"));
    EXPECT_TRUE(has(document.pages[4], "Monte Carlo of 8,000 simulated evaluations per firm — at 1% risk"));
    EXPECT_TRUE(has(document.pages[4], "62.0%"));
    EXPECT_TRUE(has(document.pages[5], "HOLDS UP OUT-OF-SAMPLE"));
    EXPECT_TRUE(has(document.pages[5], "Walk-forward efficiency"));
    EXPECT_TRUE(has(document.pages[5], "OOS source: forward_2024.csv"));

    auto size = std::filesystem::file_size(path);
    // The limit is 1,536,000 bytes for all six pages, embedded fonts included.
    EXPECT_LT(size, 1500u * 1024u);
}

// Without simulations a caution level gets no challenge page, so the comparison follows directly
// as page 5. Page 3 is checked too because earlier footers must already know the final total.
TEST(Report, OutOfSamplePageIsNumberedFiveWithoutChallengePage) {
    Document document = build_and_read(with_level("caution", overlapping_flags()), std::nullopt, std::nullopt,
                                       oos::OosOutcome(robust_comparison()));
    ASSERT_EQ(document.pages.size(), 5u);
    EXPECT_TRUE(has_spaced(document.pages[4], "OUT-OF-SAMPLE VALIDATION"));
    EXPECT_TRUE(has(document.pages[4], "vantrel.example  ·  5/5"));
    EXPECT_TRUE(has(document.pages[2], "vantrel.example  ·  3/5"));
}

TEST(Report, UnfitReportWithholdsTheOddsAndCustomBrandShows) {
    Brand brand;
    brand.website = "desk.example";
    brand.company = "Acme";
    // The comparison is an error record and adds no page, so the fifth page here comes from the
    // unfit level alone.
    Document document = build_and_read(with_level("unfit", overlapping_flags()), brand, std::nullopt,
                                       oos::OosOutcome(Error{"bad"}));
    ASSERT_EQ(document.pages.size(), 5u);
    EXPECT_TRUE(has(document.pages[4], "NOT SUITABLE FOR PROP-FIRM CHALLENGES"));
    EXPECT_TRUE(has(document.pages[4], "Challenge outlook: not recommended"));
    EXPECT_TRUE(has(document.pages[4], "Flagged inputs: LotMultiplier, GridStep, MaxOrders"));
    EXPECT_FALSE(has(document.pages[4], "Monte Carlo"));
    EXPECT_TRUE(has(document.pages[4], "desk.example  ·  5/5"));
    EXPECT_TRUE(has_spaced(document.pages[0], "Acme"));
}

TEST(Report, FailuresLeaveNoFileAndKeepAnExistingOne) {
    TempFolder folder;
    std::string path = folder.file("r.pdf");
    // An older file at the target shows whether a failed build touches it.
    corvane::testing::write_file(path, "previous report");

    core::EvalResult failed;
    failed.error = "Not enough passes.";
    auto refused = build_report(failed, path, "x.csv");
    EXPECT_ERROR_MESSAGE(refused, "the evaluation did not succeed, so there is nothing to report");

    auto odd = healthy_result();
    odd.checklist[0].status = "maybe";  // no symbol for it: the build fails part-way
    auto broken = build_report(odd, path, "x.csv");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(corvane::testing::run_command("cat '" + path + "'"), "previous report");
    // Exactly one entry in the folder means that the failed build left no partial or temporary
    // file beside the old report.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    auto missing_folder = build_report(healthy_result(), folder.file("no/such/folder/r.pdf"), "x.csv");
    EXPECT_ERROR_MESSAGE(missing_folder,
                         "cannot write " + folder.file("no/such/folder/r.pdf") + ": No such file or directory");
    EXPECT_ERROR_MESSAGE(build_report(healthy_result(), "", "x.csv"), "no output path for the report");

    ASSERT_TRUE(build_report(healthy_result(), path, "x.csv").ok());
    // Four pages show that a successful build did replace the old content, and the count below
    // that nothing else remained.
    EXPECT_EQ(corvane::testing::info_field(corvane::testing::pdf_info(path), "Pages"), "4");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(Report, LongInputsTableContinuesAndEveryFooterCountsTheInsertedPages) {
    struct Case {
        std::size_t inputs;
        bool full;  // simulations and a comparison
        std::vector<std::string> titles;
    };
    const std::string inputs_title = "RECOMMENDED OOS INPUTS";
    // 45 inputs fill two table pages and 47 already need a third. The totals are 4 + 1 = 5, and 4
    // + 2 + 2 = 8 with the challenge and comparison pages.
    const Case cases[] = {
        {45, false, {"EXECUTIVE SUMMARY", inputs_title, inputs_title, "DIAGNOSTICS", "READINESS & METHOD"}},
        {47,
         true,
         {"EXECUTIVE SUMMARY", inputs_title, inputs_title, inputs_title, "DIAGNOSTICS", "READINESS & METHOD",
          "PROP-FIRM CHALLENGE OUTLOOK", "OUT-OF-SAMPLE VALIDATION"}},
    };
    for (const Case& test : cases) {
        const core::EvalResult res = corvane::testing::healthy_result_with_inputs(test.inputs);
        Sims sims = test.full ? Sims(two_sims()) : std::nullopt;
        std::optional<oos::OosOutcome> comparison;
        if (test.full)
            comparison = oos::OosOutcome(robust_comparison());
        Document document = build_and_read(res, std::nullopt, sims, comparison);
        const std::size_t total = test.titles.size();
        ASSERT_EQ(document.pages.size(), total) << test.inputs;
        std::string whole;
        for (std::size_t i = 0; i < total; ++i) {
            EXPECT_TRUE(has_spaced(document.pages[i], test.titles[i])) << test.inputs << " inputs, page " << i + 1;
            EXPECT_TRUE(
                has(document.pages[i], "vantrel.example  ·  " + std::to_string(i + 1) + "/" + std::to_string(total)))
                << test.inputs << " inputs, page " << i + 1;
            whole += document.pages[i];
        }
        for (const core::ParamRec& param : res.params) {
            std::size_t seen = 0;
            // Each input must appear exactly once in the whole report, so a row lost or repeated
            // at a page break is caught. This relies on the padded names: a plain Param1 would
            // also be counted inside Param10.
            for (std::size_t at = whole.find(param.name); at != std::string::npos; at = whole.find(param.name, at + 1))
                ++seen;
            EXPECT_EQ(seen, 1u) << param.name;
        }
        // The usage advice belongs on the last table page: index 2 in the five-page report, index
        // 3 in the eight-page one.
        EXPECT_TRUE(has_spaced(document.pages[total == 5 ? 2 : 3], "HOW TO USE THESE")) << test.inputs;
    }
}

// Builds reports of six and four pages at the same time. A page total shared between builds would
// let one report's footers show the other's count.
TEST(Report, ConcurrentBuildsPrintTheirOwnTotals) {
    TempFolder folder;
    auto build = [&](int index, bool full) {
        std::string path = folder.file("r" + std::to_string(index) + ".pdf");
        Sims sims = full ? Sims(two_sims()) : std::nullopt;
        std::optional<oos::OosOutcome> comparison;
        if (full)
            comparison = oos::OosOutcome(robust_comparison());
        EXPECT_TRUE(build_report(healthy_result(), path, "x.csv", std::nullopt, sims, comparison).ok());
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back(build, i, i % 2 == 0);
    // All threads must finish before the files are read and before the folder they refer to goes
    // out of scope.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 6; ++i) {
        std::string expected_total = i % 2 == 0 ? "6" : "4";
        std::string text = corvane::testing::pdf_text(folder.file("r" + std::to_string(i) + ".pdf"));
        for (int page = 1; page <= std::stoi(expected_total); ++page)
            EXPECT_TRUE(has(text, std::to_string(page) + "/" + expected_total)) << i;
        // Looks for the other kind's first footer, 1/4 in a six-page report or 1/6 in a four-page
        // one, as a sign of a mixed-up total.
        EXPECT_FALSE(has(text, "1/" + std::string(i % 2 == 0 ? "4" : "6"))) << i;
    }
}

}  // namespace
}  // namespace corvane::report
