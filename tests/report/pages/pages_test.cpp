/*
 * Draws report pages from a fixed healthy result with a few fields altered, then checks the text
 * runs, errors and page splits that come out. The summary, inputs and method tests draw through
 * DrawnPage, which starts the text log before the page function runs, so assertions can look runs
 * up by exact text or prefix and compare their baselines with sums built up from the page edges.
 * Page functions return nothing, so a bad value shows up only in the canvas error. Long input
 * tables are tested twice, first as a plain list of slices and then by drawing each slice on its
 * own canvas. The diagnostics page is finished to a real PDF instead, because its charts are
 * images and leave no text to log.
 */
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/report/pages/pages.h"
#include "corvane/report/primitives.h"
#include "report/report_probe.h"

namespace corvane::report {
namespace {

using corvane::testing::healthy_result;
using corvane::testing::only_run_starting;
using corvane::testing::runs_with;

constexpr double TOP = PH - 148;  // 693.89, where pages 2 to 4 start

// A page drawn on a canvas whose text is logged.
struct DrawnPage {
    Canvas canvas{PW, PH};
    std::vector<TextRun> log;

    // The canvas is handed the address of the log member before drawing, so runs logged during
    // draw land in this object. Copying or moving a DrawnPage would leave the canvas writing to
    // the old object's log. The fixed file name is what the summary page prints after "Source".
    DrawnPage(void (*draw)(Canvas&, const core::EvalResult&, const Brand&, std::string_view),
              const core::EvalResult& result, const Brand& brand = Brand{}) {
        canvas.record_text(&log);
        draw(canvas, result, brand, "sweep.csv");
    }

    // The baseline of the single run with exactly this text.
    double y_of(std::string_view text) {
        const std::vector<TextRun> found = runs_with(log, text);
        // Zero matches and several matches both count as failures, since a repeated text would
        // make the baseline ambiguous. Use runs_with directly for text that a page prints more
        // than once.
        if (found.size() != 1) {
            ADD_FAILURE() << found.size() << " runs read \"" << text << "\"";
            // ADD_FAILURE does not stop the test, so a value is still needed. No expected baseline
            // here is 0, so the caller's comparison fails as well.
            return 0;
        }
        return found.front().y;
    }
};

// Five bands map onto three lead sentences, and an empty band gets the same cautious lead as
// "Poor". Only the start of the text is compared, up to "Reliability scores", so the figures of
// the shared result do not matter here.
TEST(Verdict, LeadSentenceFollowsTheBand) {
    const std::pair<const char*, const char*> cases[] = {
        {"Very Good", "This backtest is trustworthy enough to proceed to out-of-sample testing."},
        {"Good", "This backtest is trustworthy enough to proceed to out-of-sample testing."},
        {"Fair", "This backtest is usable but carries real reliability gaps — proceed with caution."},
        {"Poor", "This backtest is not yet reliable; strengthen the data before trusting any inputs."},
        {"Very Poor", "This backtest is not yet reliable; strengthen the data before trusting any inputs."},
        {"", "This backtest is not yet reliable; strengthen the data before trusting any inputs."},
    };
    core::EvalResult result = healthy_result();
    for (auto [band, lead] : cases) {
        result.quality_band = band;
        EXPECT_TRUE(detail::verdict_text(result).starts_with(std::string(lead) + " Reliability scores ")) << band;
    }
}

TEST(Verdict, FiguresAreRoundedAndTheRiskBandLowerCased) {
    core::EvalResult result = healthy_result();
    // 72.5 lies exactly between 72 and 73 and prints as 72, the even neighbour. Rounding halves
    // upwards would print 73 and fail the comparison.
    result.quality_score = 72.5;  // halves go to even
    result.overfit_band = "Medium";
    EXPECT_EQ(detail::verdict_text(result),
              "This backtest is trustworthy enough to proceed to out-of-sample testing. Reliability scores 72/100 "
              "(Good) with medium overfitting risk. The recommended inputs opposite come from a cluster of 68 passes "
              "with a median profit factor of 1.62 and 12.2% drawdown.");
}

// Checks the summary page from top to bottom against fixed positions. The overfitting band and its
// colour are separate fields of the result, so both are changed together.
TEST(SummaryPage, PlacesSourceRunLinePillsAndChips) {
    core::EvalResult result = healthy_result();
    result.overfit_band = "Medium";
    result.overfit_color = "#C99A3B";
    DrawnPage page(detail::page1, result);
    ASSERT_FALSE(page.canvas.error()) << *page.canvas.error();

    const TextRun source = only_run_starting(page.log, "Source");
    EXPECT_EQ(source.text, "Source  ·  sweep.csv");
    EXPECT_NEAR(source.x, MARGIN, 1e-6);
    EXPECT_NEAR(source.y, PH - 144, 1e-6);
    const TextRun run_line = only_run_starting(page.log, "240 passes");
    EXPECT_EQ(run_line.text, "240 passes analysed · k=4 clusters");
    // The run line is right-aligned, so its right end is checked rather than its x, which moves
    // with the width of the text.
    EXPECT_NEAR(run_line.x + run_line.width, PW - MARGIN, 1e-6);

    // Reference height for the two pills, 447.89. Each pill's text sits 4.5 above the pill's lower
    // edge, so "GOOD" has its baseline at 447.89 - 6 + 4.5 = 446.39 and "MEDIUM RISK" lies 20
    // points higher at 466.39.
    const double gy = PH - 144 - 250;
    EXPECT_NEAR(page.y_of("GOOD"), gy - 6 + 4.5, 1e-6);
    EXPECT_NEAR(page.y_of("MEDIUM RISK"), gy + 14 + 4.5, 1e-6);
    const TextRun caption = runs_with(page.log, "BACKTEST DATA RELIABILITY").at(0);
    EXPECT_NEAR(caption.x + caption.width / 2, MARGIN + 119, 1e-6);

    // Chip values sit 30 points below each chip's top: row 1 lower edge 335.89, row 2 271.89.
    const struct {
        // Each x is the chip's left edge plus an inset of 11, so the first column is 42 + 11 = 53
        // and the columns repeat every 174.4252 points. Rows are 64 points apart.
        const char* value;
        double x, y;
    } chips[] = {
        {"1.62", 53, 357.8898}, {"12.2%", 227.4252, 357.8898}, {"412", 401.8504, 357.8898},
        {"3.41", 53, 293.8898}, {"1.18", 227.4252, 293.8898},  {"1.27", 401.8504, 293.8898},
    };
    for (const auto& chip : chips) {
        const std::vector<TextRun> found = runs_with(page.log, chip.value);
        ASSERT_EQ(found.size(), 1u) << chip.value;
        EXPECT_NEAR(found[0].x, chip.x, 1e-3) << chip.value;
        EXPECT_NEAR(found[0].y, chip.y, 1e-3) << chip.value;
    }
    // The note under the chips starts 22 points below the lower edge of the second row, at 249.89.
    EXPECT_NEAR(only_run_starting(page.log, "The winning cluster contains").y, 271.8898 - 22, 1e-3);
}

TEST(SummaryPage, ClusterShareIsAWholePercentage) {
    core::EvalResult result = healthy_result();
    result.winning_size = 30;
    // 0.125 is 12.5 percent, another exact half, and prints as 12.
    result.winning_share = 0.125;
    DrawnPage page(detail::page1, result);
    // The note is wrapped, so the sentence is spread over several runs and cannot be found in one
    // of them. Its lines are picked out by font and size and joined with single spaces, which
    // makes the check independent of where the lines break. A change of the note's size must be
    // repeated in this filter.
    std::string note;
    for (const TextRun& run : page.log)
        if (run.font == "Body" && run.size == 7.6)
            note += run.text + " ";
    EXPECT_NE(note.find("The winning cluster contains 30 of 240 optimization passes (12% of runs)"), std::string::npos)
        << note;
}

// The colour is read from a string in the result, and a name such as "green" is not accepted. The
// error quotes the rejected text and says which colour it was.
TEST(SummaryPage, MalformedBandColorFailsTheBuild) {
    core::EvalResult result = healthy_result();
    result.quality_color = "green";
    DrawnPage page(detail::page1, result);
    ASSERT_TRUE(page.canvas.error());
    EXPECT_EQ(*page.canvas.error(), "unreadable reliability band colour \"green\"");
}

TEST(Charts, AFailedChartFailsTheCanvasWithItsMessage) {
    // Makes a future that is already fulfilled, so no drawing thread is needed. The promise may go
    // out of scope because the shared state keeps the value that was set.
    auto pending = [](ErrorOr<Bitmap> image) {
        std::promise<ErrorOr<Bitmap>> promise;
        promise.set_value(std::move(image));
        return promise.get_future();
    };
    Canvas canvas{PW, PH};
    detail::PendingChart failed = pending(Error{"chart drawing failed: out of memory"});
    detail::PendingChart later = pending(Error{"a later failure"});
    detail::place_chart(canvas, failed, MARGIN, 300, 250, 150);
    // Placing a second failed chart must not replace the first message, so the canvas reports the
    // earliest failure.
    detail::place_chart(canvas, later, MARGIN, 100, 250, 150);
    ASSERT_TRUE(canvas.error());
    EXPECT_EQ(*canvas.error(), "chart drawing failed: out of memory");
}

TEST(InputsPage, RowsUseGeneralFormatAndTheBlocksBelowFollowTheTable) {
    core::EvalResult result = healthy_result();
    // The second input has its range bounds in descending order and they are printed as stored,
    // not sorted. 20.0 prints without a decimal part, and 0.00005 is small enough to switch to
    // exponent form.
    result.params = {{"Period", 20.0, true, 15, 25, "Stable"}, {"Step", 0.0001, false, 0.0001, 0.00005, "Moderate"}};
    result.med_profit = -1500.5;
    DrawnPage page(detail::page2, result);
    ASSERT_FALSE(page.canvas.error()) << *page.canvas.error();

    // Rows are 21 points tall below the header bar's lower edge at 663.89, text 6 above each row's foot.
    EXPECT_NEAR(page.y_of("Period"), 663.8898 - 21 + 6, 1e-3);
    EXPECT_NEAR(page.y_of("20"), 663.8898 - 21 + 6, 1e-3);
    EXPECT_NEAR(page.y_of("0.0001  –  5e-05"), 663.8898 - 42 + 6, 1e-3);
    EXPECT_NEAR(page.y_of("Moderate"), 663.8898 - 42 + 6, 1e-3);

    // The how-to block begins 26 points below the last row's foot: 663.89 - 42 - 26 = 595.89.
    // Everything further down is measured from here, so it moves up or down with the number of
    // rows.
    const double hy = 663.8898 - 42 - 26;
    EXPECT_NEAR(page.y_of("HOW TO USE THESE"), hy, 1e-3);
    EXPECT_NEAR(page.y_of("EXPECTED OOS PERFORMANCE ENVELOPE"), hy - 92, 1e-3);
    // The value stands in a box 50 high whose lower edge is 70 below the envelope title, with the
    // baseline 30 below the box's top: 503.89 - 70 + 50 - 30 = 453.89. The profit of -1500.5 is a
    // half again and goes to the even -1,500.
    EXPECT_NEAR(page.y_of("-1,500"), hy - 92 - 70 + 50 - 30, 1e-3);
}

// With no rows the table still draws its header bar, so the how-to title sits 26 points under the
// bar at 637.89.
TEST(InputsPage, WithoutInputsTheHowToBlockStartsBelowTheHeaderBar) {
    core::EvalResult result = healthy_result();
    result.params.clear();
    DrawnPage page(detail::page2, result);
    EXPECT_NEAR(page.y_of("HOW TO USE THESE"), 663.8898 - 26, 1e-3);
    EXPECT_NEAR(page.y_of("PARAMETER"), TOP - 26 + 3, 1e-3);
}

// The healthy result has six checklist rows, 22 points apart: four ticks, one exclamation mark and
// one cross. The cross is in the sixth row, hence the offset of 5 * 22.
TEST(MethodPage, ChecklistRowsSymbolsAndTheFlagsTitle) {
    DrawnPage page(detail::page4, healthy_result());
    ASSERT_FALSE(page.canvas.error()) << *page.canvas.error();
    const std::vector<TextRun> ticks = runs_with(page.log, "\u2713");
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0].font, "Body-Bold");
    EXPECT_NEAR(ticks[0].x + ticks[0].width / 2, MARGIN + 6, 1e-6);
    EXPECT_NEAR(ticks[0].y, TOP - 24 - 2, 1e-3);
    EXPECT_EQ(runs_with(page.log, "!").size(), 1u);
    EXPECT_NEAR(page.y_of("\u2715"), TOP - 24 - 5 * 22 - 2, 1e-3);
    const TextRun detail = only_run_starting(page.log, "240 passes");
    EXPECT_NEAR(detail.x + detail.width, PW - MARGIN - 4, 1e-6);
    // Six rows: the rule lands at 543.89 and the next title 18 points below it.
    EXPECT_NEAR(page.y_of("FLAGS & CAUTIONS"), 525.8898, 1e-3);
}

TEST(MethodPage, WarningsAdvanceByTheirLinesAndTheMethodologyFollows) {
    core::EvalResult result = healthy_result();
    const std::string two_lines =
        "The winning cluster holds few trades per pass, so its medians rest on thin evidence; confirm the inputs on a "
        "longer out-of-sample window before trusting them with live capital.";
    result.warnings = {two_lines, "Second warning.", "Third warning."};
    DrawnPage page(detail::page4, result);
    const double first = 525.8898 - 20;
    EXPECT_NEAR(only_run_starting(page.log, "The winning cluster holds").y, first, 1e-3);
    // A warning of two lines takes 30 points and one of a single line takes 19, so an extra line
    // costs 11. The methodology title follows the last warning with 6 points more, at 431.89.
    EXPECT_NEAR(page.y_of("Second warning."), first - 30, 1e-3);
    EXPECT_NEAR(page.y_of("Third warning."), first - 30 - 19, 1e-3);
    EXPECT_NEAR(page.y_of("METHODOLOGY"), first - 30 - 19 - 19 - 6, 1e-3);
}

// The brand's website and title are both replaced. The title and the footer follow the brand,
// while the pill keeps its own address. The heights 110 and 92 are plain page coordinates, not
// offsets from the blocks above.
TEST(MethodPage, CallToActionStaysPutAndItsPillNamesTheMaker) {
    Brand brand;
    brand.website = "reseller.example";
    brand.cta_title = "Next: validate";
    DrawnPage page(detail::page4, healthy_result(), brand);
    const TextRun title = runs_with(page.log, "NEXT: VALIDATE").at(0);
    EXPECT_NEAR(title.x, 90, 1e-6);
    EXPECT_NEAR(title.y, 110, 1e-6);
    const TextRun pill = runs_with(page.log, "VANTREL.EXAMPLE").at(0);
    EXPECT_NEAR(pill.x, PW - MARGIN - 118 + 10, 1e-6);
    EXPECT_NEAR(pill.y, 92 + 4.5, 1e-6);
    EXPECT_TRUE(only_run_starting(page.log, "reseller.example").text.ends_with("4/4"));
}

TEST(InputsPage, LongTablesContinueOnInsertedPages) {
    using Slice = detail::InputsSlice;
    // A slice holds the first row, the row count, whether the table is drawn and whether the
    // guidance blocks are drawn. Up to 31 rows share page 2 with the guidance; from 32 on, pages
    // hold at most 28 rows. A continued table leaves room for the guidance up to 18 rows, so 46
    // inputs need two pages, while 47 leave 19 rows on the second and push the guidance onto a
    // third without a table.
    const std::pair<std::size_t, std::vector<Slice>> cases[] = {
        {0, {{0, 0, true, true}}},
        {31, {{0, 31, true, true}}},  // every row still on page 2: its one-page layout stays
        {32, {{0, 28, true, false}, {28, 4, true, true}}},
        {46, {{0, 28, true, false}, {28, 18, true, true}}},
        {47, {{0, 28, true, false}, {28, 19, true, false}, {47, 0, false, true}}},
        {57, {{0, 28, true, false}, {28, 28, true, false}, {56, 1, true, true}}},
    };
    for (const auto& [inputs, slices] : cases)
        EXPECT_EQ(detail::inputs_slices(inputs), slices) << inputs;
}

// Every input drawn once, in order, and nothing but the footer below the foot of the corner brackets.
TEST(InputsPage, CutTablesKeepEveryRowAndStayAboveTheFrameFoot) {
    // These counts cover a short continued table, the fullest one that still carries the guidance,
    // and guidance on a page of its own.
    for (std::size_t inputs : {32u, 46u, 47u}) {
        const core::EvalResult result = corvane::testing::healthy_result_with_inputs(inputs);
        std::vector<std::string> names;
        int number = 2;
        for (const detail::InputsSlice& slice : detail::inputs_slices(inputs)) {
            Canvas canvas{PW, PH};
            std::vector<TextRun> log;
            canvas.record_text(&log);
            detail::inputs_page(canvas, result, Brand{}, slice, number);
            EXPECT_FALSE(canvas.error());
            for (const TextRun& run : log) {
                // The match is case-sensitive, so the "PARAMETER" column heading is not collected
                // as an input name.
                if (run.text.starts_with("Param"))
                    names.push_back(run.text);
                // The footer is the only text allowed near the bottom edge, and its baseline is
                // 30.
                if (run.y != 30) {
                    EXPECT_GT(run.y, 46 + 14) << inputs << " inputs, page " << number << ": " << run.text;
                }
            }
            EXPECT_EQ(runs_with(log, "PARAMETER").size(), slice.table ? 1u : 0u);
            const std::vector<TextRun> how_to = runs_with(log, "HOW TO USE THESE");
            ASSERT_EQ(how_to.size(), slice.guidance ? 1u : 0u);
            if (slice.guidance && !slice.table) {
                // Without a table above it, the guidance starts at the top of the content area
                // instead of below a last row.
                EXPECT_DOUBLE_EQ(how_to.front().y, TOP);
            }
            if (slice.count > 0) {
                EXPECT_DOUBLE_EQ(only_run_starting(log, result.params[slice.first].name).y, TOP - 26 - 4 - 21 + 6);
            }
            EXPECT_TRUE(
                only_run_starting(log, "vantrel.example").text.ends_with("  \u00b7  " + std::to_string(number) + "/4"));
            ++number;
        }
        ASSERT_EQ(names.size(), inputs);
        for (std::size_t i = 0; i < inputs; ++i)
            EXPECT_EQ(names[i], result.params[i].name);
    }
}

TEST(Pages, ValuesWithoutAColorOrSymbolFailTheBuild) {
    struct Case {
        // Both members are plain function pointers, so the lambdas assigned to them cannot capture
        // anything.
        void (*draw)(Canvas&, const core::EvalResult&, const Brand&, std::string_view);
        void (*spoil)(core::EvalResult&);
        const char* message;
    };
    const Case cases[] = {
        {detail::page2, [](core::EvalResult& r) { r.params[1].stability = "Wobbly"; },
         "input \"SlowPeriod\" has an unknown stability \"Wobbly\""},
        {detail::page4, [](core::EvalResult& r) { r.checklist[2].status = "maybe"; },
         "checklist item \"Robust cluster\" has an unknown status \"maybe\""},
    };
    // Each case starts from a fresh healthy result, so one spoiled value cannot cause the next
    // case's error. The messages name the affected input or checklist item as well as the bad
    // value.
    for (const Case& test : cases) {
        core::EvalResult result = healthy_result();
        test.spoil(result);
        DrawnPage page(test.draw, result);
        ASSERT_TRUE(page.canvas.error()) << test.message;
        EXPECT_EQ(*page.canvas.error(), test.message);
    }
}

TEST(DiagnosticsPage, TitlesAlwaysAndAHistogramOnlyForEachMappedSeries) {
    const std::function<void(core::EvalResult&)> variants[] = {
        [](core::EvalResult&) {},
        [](core::EvalResult& r) { r.dd_series.reset(); },
        [](core::EvalResult& r) {
            r.pf_series.reset();
            r.dd_series.reset();
            r.pca.reset();
            r.labels.reset();
        },
    };
    // Dropping the drawdown series removes one image and dropping the profit factor series removes
    // another. The last variant also clears pca and labels, yet two images remain, so those two
    // fields do not change the count.
    const int images[] = {4, 3, 2};
    corvane::testing::TempFolder folder;
    for (std::size_t i = 0; i < std::size(variants); ++i) {
        core::EvalResult result = healthy_result();
        variants[i](result);
        DrawnPage page(detail::page3, result);
        page.canvas.end_page();
        for (const char* title : {"RELIABILITY BREAKDOWN", "WHY THIS CLUSTER", "WHERE THE WINNING REGION SITS"})
            EXPECT_EQ(runs_with(page.log, title).size(), 1u) << title;
        const ErrorOr<std::string> pdf = page.canvas.finish();
        ASSERT_TRUE(pdf.ok()) << pdf.error().message;
        const std::string path = folder.file("page3_" + std::to_string(i) + ".pdf");
        corvane::testing::write_file(path, pdf.value());
        // pdfimages lists two header lines, then one line per image.
        const std::string listing = corvane::testing::run_command("pdfimages -list '" + path + "'");
        const long lines = std::count(listing.begin(), listing.end(), '\n');
        EXPECT_EQ(lines - 2, images[i]) << i << "\n" << listing;
    }
}

}  // namespace
}  // namespace corvane::report
