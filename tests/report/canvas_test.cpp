/*
 * Exercises the path from font files to a finished PDF. Font locators are searched for the six
 * logical names, a registry loads the chosen files once, and a canvas then measures and draws with
 * those names. Drawing calls do not report errors themselves; the canvas holds the first failure
 * until finish, which returns either the document or that reason. Layout is checked through a log
 * of text runs, and the complete document by writing it to disk and reading it back with command
 * line PDF tools.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/report/canvas.h"
#include "corvane/report/fonts.h"
#include "corvane/report/primitives.h"
#include "report/report_probe.h"
#include "support/error_assertions.h"

namespace corvane::report {
namespace {

using corvane::testing::TempFolder;

// These tests need the DejaVu fonts installed in this folder. Creating a link does not check its
// target, so without them the links dangle and the font checks fail.
const std::filesystem::path SYSTEM_DEJAVU = "/usr/share/fonts/truetype/dejavu";

// Installs real DejaVu files (by link) into folder, under their own names.
void install(const TempFolder& folder, const std::string& sub, const std::vector<std::string>& files) {
    // The folder must exist before links can be made in it. Installing the same file twice into
    // one folder throws, because the link is already there.
    std::filesystem::create_directories(folder.path() / sub);
    for (const std::string& file : files)
        std::filesystem::create_symlink(SYSTEM_DEJAVU / file, folder.path() / sub / file);
}

// The order of subs is the search order, which the tests on precedence depend on.
std::vector<detail::FontLocator> folders(const TempFolder& folder, const std::vector<std::string>& subs) {
    std::vector<detail::FontLocator> locators;
    for (const std::string& sub : subs)
        locators.push_back(detail::folder_locator((folder.path() / sub).string()));
    // Each locator gets its folder as a string of its own, built from the temporary folder's path,
    // so the folder itself must still exist when the locators are used.
    return locators;
}

// With one file available, each logical name falls back to it, so a sparse installation still
// gives a complete set of fonts.
TEST(FontResolution, OnlySansInstalledServesAllSixNames) {
    TempFolder folder;
    install(folder, "a", {"DejaVuSans.ttf"});
    auto chosen = detail::resolve_font_files(folders(folder, {"a"}));
    ASSERT_EQ(chosen.size(), 6u);
    for (std::string_view name : LOGICAL_FONTS)
        EXPECT_EQ(chosen.at(std::string(name)), folder.file("a/DejaVuSans.ttf")) << name;
}

// Both folders offer the same file name, so only the folder order can decide.
TEST(FontResolution, EarlierFolderWinsForTheSameFile) {
    TempFolder folder;
    install(folder, "first", {"DejaVuSans.ttf"});
    install(folder, "second", {"DejaVuSans.ttf"});
    auto chosen = detail::resolve_font_files(folders(folder, {"first", "second"}));
    EXPECT_EQ(chosen.at("Body"), folder.file("first/DejaVuSans.ttf"));
}

// File names are ranked before folders. Disp-Bold prefers the bold serif file, so the last folder
// is used even though the first one holds a serif face that could stand in. Disp finds its own
// file in the first folder.
TEST(FontResolution, EarlierFileNameBeatsEarlierFolder) {
    TempFolder folder;
    install(folder, "first", {"DejaVuSerif.ttf"});
    install(folder, "last", {"DejaVuSerif-Bold.ttf"});
    auto chosen = detail::resolve_font_files(folders(folder, {"first", "last"}));
    EXPECT_EQ(chosen.at("Disp-Bold"), folder.file("last/DejaVuSerif-Bold.ttf"));
    EXPECT_EQ(chosen.at("Disp"), folder.file("first/DejaVuSerif.ttf"));
    // No Sans file anywhere: the common fallback is the serif face.
    EXPECT_EQ(chosen.at("Mono"), folder.file("first/DejaVuSerif.ttf"));
}

// A name without a file is missing from the map instead of being present with an empty path, so
// callers can test for it by lookup.
TEST(FontResolution, NoFilesLeavesEveryNameOut) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "empty");
    EXPECT_TRUE(detail::resolve_font_files(folders(folder, {"empty"})).empty());
}

// Registration happens once per registry. The second call offers an additional folder with better
// matches for several names; the unchanged count and the unchanged path of Mono-Bold show that it
// was not consulted.
TEST(FontRegistry, SecondRegistrationDoesNotSearchAgain) {
    TempFolder folder;
    install(folder, "a", {"DejaVuSans.ttf", "DejaVuSerif.ttf"});
    int lookups = 0;
    // Wraps a real folder search and counts the calls. It captures the counter and the folder by
    // reference, so both must outlive the registrations made with it.
    detail::FontLocator counting = [&](const std::string& name) {
        ++lookups;
        return detail::folder_locator(folder.file("a"))(name);
    };
    detail::FontRegistry registry;
    registry.ensure_registered({counting});
    int after_first = lookups;
    // Guards the comparison below, which would also hold if the locator had never been called.
    EXPECT_GT(after_first, 0);
    registry.ensure_registered({counting, detail::folder_locator(SYSTEM_DEJAVU.string())});
    EXPECT_EQ(lookups, after_first);
    EXPECT_TRUE(registry.ready());
    EXPECT_EQ(registry.path("Mono-Bold"), folder.file("a/DejaVuSans.ttf"));
    EXPECT_NE(registry.face("Disp"), nullptr);
}

// A file is chosen by its presence and loaded afterwards. The four names that resolved to the
// broken Sans file get no face and do not move on to the serif one, while the serif names are
// unaffected.
TEST(FontRegistry, UnloadableFileLeavesItsNamesUnregistered) {
    TempFolder folder;
    install(folder, "a", {"DejaVuSerif.ttf"});
    corvane::testing::write_file(folder.file("a/DejaVuSans.ttf"), "not a font");
    detail::FontRegistry registry;
    registry.ensure_registered(folders(folder, {"a"}));
    EXPECT_NE(registry.face("Disp"), nullptr);
    EXPECT_NE(registry.face("Disp-Bold"), nullptr);
    for (std::string_view name : {"Body", "Body-Bold", "Mono", "Mono-Bold"})
        EXPECT_EQ(registry.face(name), nullptr) << name;
    // Readiness means that registration has run, not that each name has a face, so users of a face
    // still have to check for null.
    EXPECT_TRUE(registry.ready());
}

// Uses the registry shared by the process, so it covers the system folders and not a temporary
// one. With all files installed each logical name gets its own file, and no fallback is visible.
TEST(FontRegistry, ProcessFontsComeFromTheDejaVuFiles) {
    register_fonts();
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"Disp", "DejaVuSerif.ttf"},    {"Disp-Bold", "DejaVuSerif-Bold.ttf"},
        {"Body", "DejaVuSans.ttf"},     {"Body-Bold", "DejaVuSans-Bold.ttf"},
        {"Mono", "DejaVuSansMono.ttf"}, {"Mono-Bold", "DejaVuSansMono-Bold.ttf"},
    };
    for (auto [name, file] : expected) {
        auto path = detail::process_fonts().path(name);
        // The path is dereferenced next, so a missing name has to end the test here.
        ASSERT_TRUE(path) << name;
        EXPECT_EQ(std::filesystem::path(*path).filename(), file);
    }
    // Looking up by family gives the same face pointer as the logical name, not a second copy. An
    // unknown family gives null and no substitute.
    EXPECT_EQ(family_font_face("DejaVu Serif"), font_face("Disp"));
    EXPECT_EQ(family_font_face("DejaVu Sans", true), font_face("Body-Bold"));
    EXPECT_EQ(family_font_face("Comic Sans"), nullptr);
}

// Text is placed by these widths, so they must be plain sums of the characters' advances and grow
// in proportion to the size. For the monospaced face five characters at size 10 measure 50 times
// 1233/2048, about 30.10 points.
TEST(Canvas, WidthsAreTheFontsAdvancesWithoutKerning) {
    Canvas canvas(PW, PH);
    // DejaVu kerns "AV"; the report measures without kerning.
    double pair = canvas.string_width("AV", "Body", 10);
    EXPECT_DOUBLE_EQ(pair, canvas.string_width("A", "Body", 10) + canvas.string_width("V", "Body", 10));
    EXPECT_NEAR(canvas.string_width("Profit", "Disp", 20), 2 * canvas.string_width("Profit", "Disp", 10), 1e-9);
    // DejaVu Sans Mono advances are 1233/2048 em per character.
    EXPECT_NEAR(canvas.string_width("12345", "Mono", 10), 5 * 10 * 1233.0 / 2048.0, 1e-6);
    EXPECT_EQ(canvas.string_width("", "Body", 10), 0.0);
}

// Each case draws something wrong and looks for the reason in the result of finish. After an
// unknown font the message names that font and does not claim that none was selected, and of two
// failures the first is kept, since later ones may merely follow from it.
TEST(Canvas, FailuresEndTheDocumentWithTheirReason) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*draw)(Canvas&);
        const char* message;
    };
    const Case cases[] = {
        {"unknown font",
         [](Canvas& c) {
             c.set_font("Nope", 9);
             c.text(10, 10, "x");
         },
         "font \"Nope\" is not registered"},
        {"measuring in an unknown font", [](Canvas& c) { c.string_width("x", "Serif", 9); },
         "font \"Serif\" is not registered"},
        {"no font", [](Canvas& c) { c.text(10, 10, "x"); }, "no font selected before drawing text"},
        {"bad image", [](Canvas& c) { c.image_png("not a png", 0, 0, 10, 10); }, "chart image is not a readable PNG"},
        {"bad image decoded elsewhere", [](Canvas& c) { c.image(Bitmap("not a png"), 0, 0, 10, 10); },
         "chart image is not a readable PNG"},
        {"recorded by a page",
         [](Canvas& c) {
             c.fail("stability \"Odd\" has no colour");
             c.fail("later");
         },
         "stability \"Odd\" has no colour"},
    };
    // Each case needs its own canvas, as a recorded failure stays with the canvas to the end.
    for (const Case& test : cases) {
        Canvas canvas(PW, PH);
        test.draw(canvas);
        auto pdf = canvas.finish();
        EXPECT_ERROR_MESSAGE(pdf, test.message) << test.name;
    }
    // A canvas without any drawing still finishes. It can do so once; the second call is an error
    // and does not return the document again.
    Canvas twice(PW, PH);
    ASSERT_TRUE(twice.finish().ok());
    EXPECT_ERROR_MESSAGE(twice.finish(), "the document was already finished");
}

// Changes font, colour and character spacing between save and restore and compares the two
// recorded runs. The second must show Body at 9 in red with spacing 0, the state at the time of
// save.
TEST(Canvas, RestoreBringsBackFontColorAndSpacing) {
    Canvas canvas(PW, PH);
    std::vector<TextRun> log;
    // The canvas is given a pointer, not a copy, so the vector must stay in place while text is
    // drawn.
    canvas.record_text(&log);
    canvas.set_font("Body", 9);
    canvas.set_fill(RED);
    canvas.save();
    canvas.set_font("Mono", 12);
    canvas.set_fill(GREEN);
    canvas.set_char_space(2);
    canvas.text(10, 10, "inside");
    canvas.restore();
    canvas.restore();  // unmatched: ignored
    canvas.text(10, 20, "after");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].font, "Mono");
    EXPECT_EQ(log[1].font, "Body");
    EXPECT_EQ(log[1].size, 9);
    EXPECT_EQ(log[1].color, RED);
    EXPECT_EQ(log[1].char_space, 0);
    EXPECT_TRUE(canvas.finish().ok());
}

// Recorded positions are left edges, whichever call placed the text. Right alignment at 300
// therefore starts at 300 minus the width, and centring at 300 minus half of it.
TEST(Canvas, AlignmentUsesTheMeasuredWidth) {
    Canvas canvas(PW, PH);
    std::vector<TextRun> log;
    canvas.record_text(&log);
    canvas.set_font("Body", 10);
    double w = canvas.string_width("Sharpe ratio", "Body", 10);
    canvas.text_right(300, 50, "Sharpe ratio");
    canvas.text_centred(300, 50, "Sharpe ratio");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_DOUBLE_EQ(log[0].x, 300 - w);
    EXPECT_DOUBLE_EQ(log[1].x, 300 - w / 2);
}

// A 2 x 1 RGBA PNG: one opaque red pixel, one half-transparent blue one.
constexpr unsigned char TINY_PNG_BYTES[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
    0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
// The length is passed explicitly because the data contains zero bytes, at which a constructor
// taking only a pointer would stop.
const std::string TINY_PNG(reinterpret_cast<const char*>(TINY_PNG_BYTES), sizeof TINY_PNG_BYTES);

// Draws two pages that use four faces, characters outside ASCII, spaced letters and an image, then
// checks what separate PDF tools find in the written file.
TEST(Canvas, DocumentKeepsMetadataFontsTextAndImages) {
    TempFolder folder;
    Canvas canvas(PW, PH, {"VTR Corvane — VTR-KX-0A1B2C3D", "Vantrel"});
    canvas.set_font("Body", 10);
    canvas.set_fill(INK);
    canvas.text(MARGIN, 700, "Drawdown — 12.5% · range 10 – 14");
    canvas.set_font("Body-Bold", 10);
    canvas.text(MARGIN, 680, "\u2713 pass \u2715 fail");
    canvas.set_font("Disp", 11);
    canvas.set_char_space(3.4);
    canvas.text(MARGIN, 660, "EXECUTIVE SUMMARY");
    // Spacing stays in force until it is changed, so it is reset after the heading.
    canvas.set_char_space(0);
    canvas.image_png(TINY_PNG, 100, 100, 250, 150);
    canvas.end_page();
    canvas.set_font("Mono", 8);
    canvas.text(MARGIN, 700, "second page");
    canvas.end_page();
    auto pdf = canvas.finish();
    // The document is dereferenced below, so a failure must stop the test, with its reason
    // printed.
    ASSERT_TRUE(pdf.ok()) << pdf.error().message;
    std::string path = folder.file("doc.pdf");
    corvane::testing::write_file(path, *pdf);

    // The title contains a long dash, so this also checks that metadata outside ASCII survives.
    std::string info = corvane::testing::pdf_info(path);
    EXPECT_EQ(corvane::testing::info_field(info, "Title"), "VTR Corvane — VTR-KX-0A1B2C3D");
    EXPECT_EQ(corvane::testing::info_field(info, "Author"), "Vantrel");
    EXPECT_EQ(corvane::testing::info_field(info, "Pages"), "2");
    EXPECT_EQ(corvane::testing::info_field(info, "Page size"), "595.276 x 841.89 pts (A4)");

    // The trailing space in each name keeps "DejaVuSans " from being satisfied by a longer name
    // such as DejaVuSans-Bold.
    std::string fonts = corvane::testing::pdf_fonts(path);
    for (const char* face : {"DejaVuSans ", "DejaVuSans-Bold ", "DejaVuSerif ", "DejaVuSansMono "})
        EXPECT_NE(fonts.find(face), std::string::npos) << face << "\n" << fonts;
    // The listing prints yes or no in its columns for embedding, subsetting and the Unicode map,
    // so one " no " anywhere in it fails the check.
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << "every font embedded\n" << fonts;

    // Reads page 1 alone. The letters of the heading were drawn 3.4 apart, which a text extractor
    // may take for spaces, so it is compared with the spaces squeezed out.
    std::string text = corvane::testing::pdf_text(path, 1);
    EXPECT_NE(text.find("Drawdown — 12.5% · range 10 – 14"), std::string::npos) << text;
    EXPECT_NE(text.find("\u2713 pass \u2715 fail"), std::string::npos) << text;
    EXPECT_NE(corvane::testing::squeezed(text).find("EXECUTIVESUMMARY"), std::string::npos) << text;
    // The image keeps its transparency as a soft mask.
    std::string images = corvane::testing::run_command("pdfimages -list '" + path +
                                                       "' | tail -n +3 | awk '{print $3, $4, $5}'");
    // The first two lines of the listing are headings and are skipped. The size is still 2 by 1
    // pixels although the image was drawn 250 by 150 points large, so it is embedded unscaled.
    EXPECT_EQ(images, "image 2 1\nsmask 2 1\n");
}

}  // namespace
}  // namespace corvane::report
