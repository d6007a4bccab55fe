/*
 * Checks the drawing helpers that the report pages are built from: number and case formatting,
 * letter-spaced text, wrapping, and the small blocks such as pills, chips, header and footer.
 * Recorded attaches a log to a fresh canvas, and each test reads back the position, font, colour
 * and spacing of what was drawn. Several tests draw one more plain run after the helper, because
 * font, colour and character spacing are canvas state that can carry over into later text.
 * Expected widths are measured on the same canvas, so they follow the font's own metrics.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/report/primitives.h"
#include "report/report_probe.h"

namespace corvane::report {
namespace {

using corvane::testing::only_run_starting;
using corvane::testing::runs_with;

// A canvas whose drawn text is logged.
struct Recorded {
    Canvas canvas{PW, PH};
    std::vector<TextRun> log;
    // The canvas writes into this object's own log, so a Recorded must stay where it was built and
    // not be copied.
    Recorded() { canvas.record_text(&log); }
};

TEST(TextHelpers, DecimalTextIsTheShortestRoundTripWithWholeNumbersKeepingPointZero) {
    // The cases sit on both sides of the switch to exponent form: 0.0001 and 9999999999999998.0
    // are written out, while 0.00005 and 1e16 are not. Exponents have at least two digits, and
    // exponent forms get no ".0". Negative zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {12.0, "12.0"},
        {62.0, "62.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {-12.5, "-12.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.62, "1.62"},
        {0.0001, "0.0001"},
        {0.00005, "5e-05"},
        {1.5e-7, "1.5e-07"},
        {1e16, "1e+16"},
        {1.2345e17, "1.2345e+17"},
        {9999999999999998.0, "9999999999999998.0"},
        {123456.789, "123456.789"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(decimal_text(value), text) << value;
}

TEST(TextHelpers, CaseMappingAndCharacterCounts) {
    // Upper-casing can change the length, as ß becomes SS, and both forms of the small sigma map
    // to the same capital. Characters without case pass through unchanged.
    const std::pair<const char*, const char*> uppers[] = {
        {"Good", "GOOD"},
        {"medium risk", "MEDIUM RISK"},
        {"straße", "STRASSE"},
        {"élan ÿ", "ÉLAN Ÿ"},
        {"łódź", "ŁÓDŹ"},
        {"σοφός", "ΣΟΦΌΣ"},
        {"прибыль", "ПРИБЫЛЬ"},
        {"1.5 · x — y", "1.5 · X — Y"},
        {"", ""},
    };
    for (auto [text, expected] : uppers)
        EXPECT_EQ(upper(text), expected) << text;
    EXPECT_EQ(lower("Medium ÉŁ"), "medium éł");
    // Counts are in characters, not bytes: this text is 5 characters but 8 bytes in UTF-8. Cutting
    // works the same way and so does not split a character, and a limit beyond the end returns the
    // text whole.
    EXPECT_EQ(char_count("a·b—c"), 5u);
    EXPECT_EQ(cut_chars("α·βγ", 3), "α·β");
    EXPECT_EQ(cut_chars("short", 112), "short");
}

TEST(Tracked, WidthAddsTrackingBetweenCharactersOnly) {
    Recorded r;
    // Spacing goes between characters, one gap fewer than there are characters. Empty text must
    // therefore be handled apart, or its width would come out as -2.
    EXPECT_EQ(tracked_width(r.canvas, "", "Body", 7.2, 2.0), 0.0);
    EXPECT_DOUBLE_EQ(tracked_width(r.canvas, "W", "Body", 7.2, 2.0), r.canvas.string_width("W", "Body", 7.2));
    std::string caption = "BACKTEST DATA RELIABILITY";
    double plain = r.canvas.string_width(caption, "Body", 7.2);
    // The caption has 25 characters and so 24 gaps, which adds 48 points.
    EXPECT_DOUBLE_EQ(tracked_width(r.canvas, caption, "Body", 7.2, 2.0), plain + 2.0 * 24);
}

TEST(Tracked, AlignsOnTheTrackedWidthAndResetsSpacing) {
    Recorded r;
    std::string caption = "BACKTEST DATA RELIABILITY";
    double w = r.canvas.string_width(caption, "Body", 7.2) + 48;
    // The last two arguments ask for centring and for right alignment. Both use the spaced width,
    // so the visible text is centred on 161 or ends at 300; with the plain width it would sit too
    // far right.
    tracked(r.canvas, 161, 605.89, caption, "Body", 7.2, INK_SOFT, 2.0, true);
    tracked(r.canvas, 300, 500, caption, "Body", 7.2, INK_SOFT, 2.0, false, true);
    tracked(r.canvas, 300, 400, caption, "Body", 7.2, INK_SOFT, 2.0, true, true);  // centre wins
    // Character spacing stays in force until it is changed, so this run shows that the helper set
    // it back to 0.
    r.canvas.text(0, 0, "plain");
    ASSERT_EQ(r.log.size(), 4u);
    EXPECT_DOUBLE_EQ(r.log[0].x, 161 - w / 2);
    EXPECT_DOUBLE_EQ(r.log[0].x + r.log[0].width, 161 + w / 2);
    EXPECT_EQ(r.log[0].char_space, 2.0);
    EXPECT_DOUBLE_EQ(r.log[1].x, 300 - w);
    EXPECT_DOUBLE_EQ(r.log[2].x, 300 - w / 2);
    EXPECT_EQ(r.log[3].char_space, 0.0);
    EXPECT_EQ(r.log[3].font, "Body");
}

TEST(Wrap, LinesBaselinesAndReturnedPosition) {
    Recorded r;
    // The limit is exactly the width of "alpha beta", so the case that uses it shows that a line
    // as wide as the limit still fits.
    double one = r.canvas.string_width("alpha beta", "Body", 8);
    struct Case {
        const char* text;
        double maxw;
        std::vector<std::string> lines;
    };
    // Any run of spaces, tabs and newlines acts as one break, and blank text draws nothing. A word
    // wider than the limit is not split: it gets a line to itself, with no empty line before it.
    const Case cases[] = {
        {"", 100, {}},
        {" \n\t  ", 100, {}},
        {"alpha beta gamma", one, {"alpha beta", "gamma"}},
        {"alpha\n\tbeta   gamma", 1000, {"alpha beta gamma"}},
        {"unbreakablewordthatisfartoolong next", 20, {"unbreakablewordthatisfartoolong", "next"}},
        {"alpha beta gamma delta", 1, {"alpha", "beta", "gamma", "delta"}},
    };
    for (const Case& test : cases) {
        r.log.clear();
        // The returned y is the baseline for whatever comes next, one leading below the last line.
        // Two lines from 400 return 376, and no lines return 400 unchanged.
        double y = wrap(r.canvas, 50, 400, test.text, "Body", 8, INK, test.maxw, 12);
        EXPECT_DOUBLE_EQ(y, 400 - 12.0 * static_cast<double>(test.lines.size())) << test.text;
        ASSERT_EQ(r.log.size(), test.lines.size()) << test.text;
        for (std::size_t i = 0; i < test.lines.size(); ++i) {
            EXPECT_EQ(r.log[i].text, test.lines[i]);
            EXPECT_EQ(r.log[i].x, 50);
            EXPECT_DOUBLE_EQ(r.log[i].y, 400 - 12.0 * static_cast<double>(i));
        }
    }
}

TEST(Wrap, FontAndColorStaySet) {
    Recorded r;
    // Even empty text sets the font and colour, and later text relies on that. The run drawn next
    // shows all three values.
    wrap(r.canvas, 0, 0, "", "Mono", 7.4, GREEN, 100);
    r.canvas.text(0, 0, "next");
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].font, "Mono");
    EXPECT_EQ(r.log[0].size, 7.4);
    EXPECT_EQ(r.log[0].color, GREEN);
}

TEST(Chevron, NestedSizesShrinkAndApexesDescend) {
    auto strokes = detail::chevron_strokes(100, 50, 15, 3);
    ASSERT_EQ(strokes.size(), 3u);
    // The strokes shrink to 5/7 and 3/7 of the first size. Each apex lies 0.3 of its size above
    // the centre, so the apexes come down from 54.5 to about 53.2 and 51.9.
    const double sizes[] = {15, 10.714285714, 6.428571429};
    for (std::size_t i = 0; i < 3; ++i) {
        double s = sizes[i];
        EXPECT_NEAR(strokes[i][0].x, 100 - s, 1e-6);
        EXPECT_NEAR(strokes[i][0].y, 50 - 0.55 * s, 1e-6);
        EXPECT_NEAR(strokes[i][1].x, 100, 1e-9);
        EXPECT_NEAR(strokes[i][1].y, 50 + 0.3 * s, 1e-6);
        EXPECT_NEAR(strokes[i][2].x, 100 + s, 1e-6);
        if (i > 0) {
            EXPECT_LT(strokes[i][1].y, strokes[i - 1][1].y);
        }
    }
    EXPECT_TRUE(detail::chevron_strokes(0, 0, 12, 0).empty());
}

TEST(Pill, WidthIsTheUntrackedCapitalsPlus26) {
    Recorded r;
    double good = r.canvas.string_width("GOOD", "Body-Bold", 7.5);
    // The label is drawn with spacing of 1.2, but the returned width leaves that spacing out, so a
    // caller placing something beside the pill must not add it. The 26 points are added even when
    // the label is empty.
    EXPECT_DOUBLE_EQ(pill(r.canvas, 102, 441.89, "Good", GREEN), good + 26);
    EXPECT_DOUBLE_EQ(pill_width(r.canvas, ""), 26);
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].text, "GOOD");
    EXPECT_DOUBLE_EQ(r.log[0].x, 112);
    EXPECT_DOUBLE_EQ(r.log[0].y, 446.39);
    EXPECT_EQ(r.log[0].color, rgb(0xFFFFFF));
    EXPECT_EQ(r.log[0].char_space, 1.2);
    EXPECT_EQ(r.log[0].font, "Body-Bold");
}

TEST(Footer, PrintsIdDateAndThePageOfTheBuildsTotal) {
    struct Case {
        int total;
        int page;
        std::optional<int> pages;
        const char* created;
        const char* left;
        const char* right;
    };
    // The total comes from the canvas context unless the caller passes one, so the third case
    // prints 2/5 although the context says 4. Only the date part of the creation time is shown,
    // and an empty time leaves the separator after the id.
    const Case cases[] = {
        {4, 3, std::nullopt, "2024-05-01 09:30 UTC", "VTR-KX-0A1B2C3D · 2024-05-01", "vantrel.example  ·  3/4"},
        {6, 3, std::nullopt, "2024-05-01 09:30 UTC", "VTR-KX-0A1B2C3D · 2024-05-01", "vantrel.example  ·  3/6"},
        {4, 2, 5, "2024-05-01 09:30 UTC", "VTR-KX-0A1B2C3D · 2024-05-01", "vantrel.example  ·  2/5"},
        {5, 1, std::nullopt, "", "VTR-KX-0A1B2C3D · ", "vantrel.example  ·  1/5"},
    };
    for (const Case& test : cases) {
        Recorded r;
        r.canvas.context().total_pages = test.total;
        footer(r.canvas, Brand{}, "VTR-KX-0A1B2C3D", test.created, test.page, test.pages);
        ASSERT_EQ(r.log.size(), 3u);
        EXPECT_EQ(r.log[0].text, test.left);
        EXPECT_EQ(r.log[0].font, "Mono");
        EXPECT_EQ(r.log[1].text, "Not investment advice · Past performance does not guarantee future results");
        EXPECT_NEAR(r.log[1].x + r.log[1].width / 2, PW / 2, 1e-9);
        EXPECT_EQ(r.log[2].text, test.right);
        EXPECT_NEAR(r.log[2].x + r.log[2].width, PW - MARGIN, 1e-9);
        for (const TextRun& run : r.log) {
            EXPECT_EQ(run.y, 30);
            EXPECT_EQ(run.color, INK_SOFT);
        }
    }
}

TEST(HeaderBand, BrandLinesAndTitle) {
    Recorded r;
    Brand brand;
    brand.company = "Acme Labs";
    // Two bands go onto one canvas, one with a changed company and one with the default brand. The
    // tagline must appear under both, which shows that it does not depend on the company name,
    // whereas the page title is turned into capitals.
    header_band(r.canvas, "Readiness & Method", brand);
    header_band(r.canvas, "Diagnostics", Brand{});
    TextRun company = only_run_starting(r.log, "Acme");
    EXPECT_EQ(company.text, "Acme Labs");  // drawn as stored
    EXPECT_EQ(company.font, "Disp-Bold");
    EXPECT_DOUBLE_EQ(company.x, MARGIN + 44);
    EXPECT_DOUBLE_EQ(company.y, PH - 42);
    EXPECT_EQ(company.char_space, 2.6);
    auto taglines = runs_with(r.log, "CORVANE · GUIDING YOUR STRATEGY · REVEALING WHAT MATTERS");
    ASSERT_EQ(taglines.size(), 2u);
    EXPECT_DOUBLE_EQ(taglines[0].y, PH - 57);
    EXPECT_EQ(taglines[0].size, 6.4);
    TextRun title = only_run_starting(r.log, "READINESS");
    EXPECT_EQ(title.text, "READINESS & METHOD");
    EXPECT_EQ(title.font, "Disp");
    EXPECT_EQ(title.size, 11);
    EXPECT_DOUBLE_EQ(title.x, MARGIN);
    EXPECT_DOUBLE_EQ(title.y, PH - 96);
    EXPECT_EQ(title.color, rgb(0xEDE7DA));
    EXPECT_EQ(runs_with(r.log, "VANTREL").size(), 1u);
    EXPECT_TRUE(r.canvas.finish().ok());
}

TEST(SectionAndChip, TextPlacement) {
    Recorded r;
    section(r.canvas, 42, 407.89, "Winning cluster at a glance");
    // The value is logged before its caption. It sits 11 points in from the left and 30 below the
    // chip's top, while the caption is 9 above the lower edge, so only the value moves when the
    // height changes.
    chip(r.canvas, 216.43, 335.89, 162.43, 52, "Max drawdown", "12.2%");
    ASSERT_EQ(r.log.size(), 3u);
    EXPECT_EQ(r.log[0].text, "WINNING CLUSTER AT A GLANCE");
    EXPECT_DOUBLE_EQ(r.log[0].x, 57);
    EXPECT_EQ(r.log[0].font, "Disp-Bold");
    EXPECT_EQ(r.log[0].size, 11.5);
    EXPECT_EQ(r.log[0].char_space, 2.2);
    EXPECT_EQ(r.log[1].text, "12.2%");
    EXPECT_EQ(r.log[1].font, "Mono-Bold");
    EXPECT_DOUBLE_EQ(r.log[1].x, 227.43);
    EXPECT_DOUBLE_EQ(r.log[1].y, 335.89 + 52 - 30);
    EXPECT_EQ(r.log[2].text, "MAX DRAWDOWN");
    EXPECT_DOUBLE_EQ(r.log[2].y, 344.89);
    EXPECT_EQ(r.log[2].char_space, 1.4);
}

TEST(Compass, DrawsInsideItsOwnState) {
    Recorded r;
    // Red is set before the ornaments are drawn, and the text after them must still be red. A
    // drawing helper that left its own fill behind would recolour whatever the page draws next.
    // The ornaments themselves log no text.
    r.canvas.set_fill(RED);
    r.canvas.set_font("Mono", 8);
    draw_compass(r.canvas, 58, PH - 44, 15);
    corner_brackets(r.canvas, MARGIN, 46, CW, PH - 118 - 46 - 6);
    r.canvas.text(0, 0, "after");
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].color, RED);
    EXPECT_TRUE(r.canvas.finish().ok());
}

}  // namespace
}  // namespace corvane::report
