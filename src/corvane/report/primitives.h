#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/report/brand.h"
#include "corvane/report/canvas.h"

namespace corvane::core {
struct EvalResult;
}

namespace corvane::report {

// Text helpers shared by the pages.
/// The text upper-cased (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters; "ß" becomes "SS").
std::string upper(std::string_view text);
/// The text lower-cased (same letters as upper).
std::string lower(std::string_view text);
/// Number of Unicode characters in UTF-8 text.
std::size_t char_count(std::string_view text);
/// The first count Unicode characters of UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t count);
/// Plain decimal text of a number: shortest round-trip digits, a whole number keeps ".0" ("12.0"), exponent form
/// below 1e-4 and from 1e16 upwards ("1e-05", "1e+16"); "nan", "inf", "-inf" for those.
std::string decimal_text(double value);

// Drawing primitives; each draws on the canvas passed first.
/// Letter-spaced text: tracking points after every character but the last; centred on x, or ending at x.
void tracked(Canvas& canvas, double x, double y, std::string_view text, std::string_view font, double size, Color color,
             double tracking = 1.6, bool centre = false, bool right = false);
/// Width of tracked text: its string width plus tracking × (characters − 1), never less than the string width.
double tracked_width(Canvas& canvas, std::string_view text, std::string_view font, double size, double tracking = 1.6);
/// Word-wrapped text left-aligned at x from baseline y; returns the baseline one lead below the last line drawn
/// (y when nothing was drawn). Font, size and fill colour stay set.
double wrap(Canvas& canvas, double x, double y, std::string_view text, std::string_view font, double size, Color color,
            double maxw, double lead = 12);
/// n nested upward chevrons centred on (cx, cy), the largest of half-width size outermost.
void chevron(Canvas& canvas, double cx, double cy, double size, Color color, int n = 3);
/// Four corner brackets of arm length arm around the box with lower-left corner (x, y).
void corner_brackets(Canvas& canvas, double x, double y, double w, double h, Color color = GOLD, double arm = 14,
                     double lw = 1.2);
/// The compass-star mark of radius r centred on (cx, cy).
void draw_compass(Canvas& canvas, double cx, double cy, double r);
/// The dark header band with the brand and the page title at the top of the page.
void header_band(Canvas& canvas, std::string_view page_title, const Brand& brand);
/// The footer: id and date, disclaimer, website and "page/total"; absent pages means the build's total.
void footer(Canvas& canvas, const Brand& brand, const core::EvalResult& result, int page_number,
            std::optional<int> pages = std::nullopt);
/// The footer from the report id and creation time directly.
void footer(Canvas& canvas, const Brand& brand, std::string_view report_id, std::string_view created_utc,
            int page_number, std::optional<int> pages = std::nullopt);
/// A section title: gold square, letter-spaced capitals and a rule of the given width (absent: CW).
void section(Canvas& canvas, double x, double y, std::string_view text, std::optional<double> width = std::nullopt);
/// A metric card with an accent strip; value is already formatted.
void chip(Canvas& canvas, double x, double y, double w, double h, std::string_view label, std::string_view value,
          Color accent = GOLD);
/// Width a pill for text would take: the untracked upper-cased text width in Body-Bold 7.5 plus 26.
double pill_width(Canvas& canvas, std::string_view text);
/// The size at which one line of text fits maxw: size itself when it fits, else scaled down in proportion.
double fitting_size(Canvas& canvas, std::string_view text, std::string_view font, double size, double maxw);
/// A rounded label with white letter-spaced capitals; returns its width.
double pill(Canvas& canvas, double x, double y, std::string_view text, Color color);

namespace detail {
/// The strokes of n nested chevrons: for each, its left end, apex and right end, the largest first.
std::vector<std::array<Point, 3>> chevron_strokes(double cx, double cy, double size, int n);
}  // namespace detail

}  // namespace corvane::report
