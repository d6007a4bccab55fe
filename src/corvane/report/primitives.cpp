/*
 * Converts, counts, cuts and wraps UTF-8 text, formats numbers, and draws the bands, labels and
 * marks that report pages share. The text helpers decode to code points, work on those and encode
 * the result again. Colour, font and line width persist in the canvas between calls, so a drawing
 * function sets what it needs before it draws; only draw_compass saves and restores that state.
 * The y axis points up, so moving down the page subtracts.
 */
#include "corvane/report/primitives.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "corvane/base/utf8.h"
#include "corvane/core/evaluation/records.h"

namespace corvane::report {

namespace {

void encode(char32_t code, std::string& out) { append_utf8(out, code); }

// Latin Extended-A pairs its cases as (upper, lower) on even/odd code points, except in two runs where the
// upper case sits on the odd one.
bool extended_a_odd_upper(char32_t code) {
    return (code >= 0x0139 && code <= 0x0148) || (code >= 0x0179 && code <= 0x017E);
}

// Appends to out instead of returning a code point, because one letter can become two. The first
// matching rule wins, so exceptions must stand before the range that contains them; a code point
// with no rule is copied unchanged.
void append_upper(char32_t code, std::string& out) {
    if (code >= U'a' && code <= U'z')
        return encode(code - 0x20, out);
    if (code == 0x00DF)
        return out.append("SS"), void();
    if (code == 0x00B5)
        return encode(0x039C, out);
    // 0x00F7 is the division sign amid the letters; shifted by 0x20 it would become the
    // multiplication sign 0x00D7.
    if (code >= 0x00E0 && code <= 0x00FE && code != 0x00F7)
        return encode(code - 0x20, out);
    if (code == 0x00FF)
        return encode(0x0178, out);
    if (code == 0x0131)
        return encode(U'I', out);
    if (code == 0x017F)
        return encode(U'S', out);
    // These four do not follow the pairing. Without its exclusion 0x0149 would be taken for the
    // lower case of 0x0148.
    if (code >= 0x0100 && code <= 0x017F && code != 0x0130 && code != 0x0138 && code != 0x0149 && code != 0x0178) {
        bool lower_case = extended_a_odd_upper(code) ? code % 2 == 0 : code % 2 == 1;
        return encode(lower_case ? code - 1 : code, out);
    }
    // Final sigma has the same capital as ordinary sigma. The range below would move it to 0x03A2,
    // which is unassigned.
    if (code == 0x03C2)
        return encode(0x03A3, out);
    if (code >= 0x03B1 && code <= 0x03CB)
        return encode(code - 0x20, out);
    if (code == 0x03AC)
        return encode(0x0386, out);
    if (code >= 0x03AD && code <= 0x03AF)
        return encode(code - 0x25, out);
    if (code == 0x03CC)
        return encode(0x038C, out);
    if (code == 0x03CD || code == 0x03CE)
        return encode(code - 0x3F, out);
    if (code >= 0x0430 && code <= 0x044F)
        return encode(code - 0x20, out);
    if (code >= 0x0450 && code <= 0x045F)
        return encode(code - 0x50, out);
    encode(code, out);
}

// Maps one code point to exactly one, so it does not undo append_upper: "SS" comes back as "ss",
// and capital sigma gives 0x03C3 even at the end of a word.
char32_t lower_of(char32_t code) {
    if (code >= U'A' && code <= U'Z')
        return code + 0x20;
    if (code >= 0x00C0 && code <= 0x00DE && code != 0x00D7)
        return code + 0x20;
    // Must precede the Extended-A range, where the even 0x0178 would be taken for the upper case
    // of 0x0179.
    if (code == 0x0178)
        return 0x00FF;
    if (code == 0x0130)
        return U'i';
    // 0x0138 is even but not a capital; without the exclusion it would turn into 0x0139.
    if (code >= 0x0100 && code <= 0x017F && code != 0x0131 && code != 0x0138 && code != 0x0149 && code != 0x017F) {
        bool upper_case = extended_a_odd_upper(code) ? code % 2 == 1 : code % 2 == 0;
        return upper_case ? code + 1 : code;
    }
    if (code >= 0x0391 && code <= 0x03AB && code != 0x03A2)
        return code + 0x20;
    if (code == 0x0386)
        return 0x03AC;
    if (code >= 0x0388 && code <= 0x038A)
        return code + 0x25;
    if (code == 0x038C)
        return 0x03CC;
    if (code == 0x038E || code == 0x038F)
        return code + 0x3F;
    if (code >= 0x0410 && code <= 0x042F)
        return code + 0x20;
    if (code >= 0x0400 && code <= 0x040F)
        return code + 0x50;
    return code;
}

// The characters that separate words, as a general-purpose text split treats them.
bool is_space(char32_t code) {
    return (code >= 0x09 && code <= 0x0D) || (code >= 0x1C && code <= 0x20) || code == 0x85 || code == 0xA0 ||
           code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
           code == 0x205F || code == 0x3000;
}

// Runs of spaces give no empty words, and empty or blank text gives an empty vector. No-break
// spaces separate words too, so wrap may break a line at them.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (char32_t code : decode_utf8(text)) {
        if (is_space(code)) {
            if (!current.empty())
                words.push_back(std::move(current));
            current.clear();
            continue;
        }
        encode(code, current);
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

}  // namespace

std::string upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t code : decode_utf8(text))
        append_upper(code, out);
    return out;
}

std::string lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t code : decode_utf8(text))
        encode(lower_of(code), out);
    return out;
}

// Counts code points, not visible glyphs: an e followed by a combining accent counts as two.
std::size_t char_count(std::string_view text) { return decode_utf8(text).size(); }

std::string cut_chars(std::string_view text, std::size_t count) {
    std::u32string codes = decode_utf8(text);
    std::string out;
    for (std::size_t i = 0; i < codes.size() && i < count; ++i)
        encode(codes[i], out);
    return out;
}

// Takes the shortest digits from to_chars in scientific form, splits them into sign, digits and
// exponent, then places the decimal point itself. 1234.5 arrives as 1.2345e+03, becomes digits
// 12345 with exponent 3, and leaves as 1234.5.
std::string decimal_text(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string scientific(buffer, end);
    std::string sign;
    if (scientific.starts_with('-')) {
        sign = "-";
        scientific.erase(0, 1);
    }
    std::size_t e = scientific.find('e');
    int exponent = std::stoi(scientific.substr(e + 1));
    std::string digits = scientific.substr(0, e);
    if (digits.size() > 1)
        digits.erase(1, 1);  // the decimal point after the first digit
    int count = static_cast<int>(digits.size());
    if (exponent < -4 || exponent >= 16) {
        std::string text = sign;
        text.append(digits, 0, 1);
        if (count > 1)
            text.append(".").append(digits, 1);
        text.append(exponent < 0 ? "e-" : "e+");
        if (std::abs(exponent) < 10)
            text.append("0");
        return text.append(std::to_string(std::abs(exponent)));
    }
    if (exponent < 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // The digits end at or before the units place: 1200 has digits 12 and exponent 3, so 3 + 1 - 2
    // = 2 zeros are filled in, giving 1200.0.
    if (count <= exponent + 1)
        return sign + digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0') + ".0";
    return sign + digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<std::size_t>(exponent + 1));
}

double tracked_width(Canvas& canvas, std::string_view text, std::string_view font, double size, double tracking) {
    std::size_t characters = char_count(text);
    // Five characters at 1.6 have four gaps and add 6.4. The test also keeps the unsigned
    // subtraction from wrapping round for empty text.
    double spacing = characters > 1 ? tracking * static_cast<double>(characters - 1) : 0.0;
    return canvas.string_width(text, font, size) + spacing;
}

void tracked(Canvas& canvas, double x, double y, std::string_view text, std::string_view font, double size, Color color,
             double tracking, bool centre, bool right) {
    // The width with tracking moves x to the left edge before drawing; centre wins when both flags
    // are set.
    double w = tracked_width(canvas, text, font, size, tracking);
    if (centre)
        x -= w / 2;
    else if (right)
        x -= w;
    canvas.set_font(font, size);
    canvas.set_fill(color);
    canvas.set_char_space(tracking);
    canvas.text(x, y, text);
    // Character spacing persists in the canvas, so without this reset later plain text would be
    // spaced out too.
    canvas.set_char_space(0);
}

// Fills lines greedily: a word joins the line while the whole candidate fits maxw, otherwise the
// line is drawn and the word starts the next one.
double wrap(Canvas& canvas, double x, double y, std::string_view text, std::string_view font, double size, Color color,
            double maxw, double lead) {
    canvas.set_font(font, size);
    canvas.set_fill(color);
    double yy = y;
    std::string line;
    for (const std::string& word : split_words(text)) {
        std::string candidate = line.empty() ? word : line + " " + word;
        if (canvas.string_width(candidate, font, size) <= maxw) {
            line = std::move(candidate);
            continue;
        }
        // The line is still empty when the first word alone is too wide; the test prevents a blank
        // line. Such a word is not broken but drawn whole, past maxw.
        if (!line.empty()) {
            canvas.text(x, yy, line);
            yy -= lead;
        }
        line = word;
    }
    // The loop draws a line only when another word overflows it, so the last one is drawn here.
    // Three lines from y = 700 with lead 12 return 664.
    if (!line.empty()) {
        canvas.text(x, yy, line);
        yy -= lead;
    }
    return yy;
}

namespace detail {

std::vector<std::array<Point, 3>> chevron_strokes(double cx, double cy, double size, int n) {
    std::vector<std::array<Point, 3>> strokes;
    for (int i = 0; i < n; ++i) {
        // Dividing by n + 0.5 keeps the innermost chevron from shrinking to nothing. With size 15
        // and n = 3 the step is 15 / 3.5, giving half-widths 15, 10.71 and 6.43.
        double s = size - i * size / (n + 0.5);
        strokes.push_back({{{cx - s, cy - 0.55 * s}, {cx, cy + 0.3 * s}, {cx + s, cy - 0.55 * s}}});
    }
    return strokes;
}

}  // namespace detail

void chevron(Canvas& canvas, double cx, double cy, double size, Color color, int n) {
    canvas.set_stroke(color);
    canvas.set_line_width(1.1);
    for (const auto& strokes : detail::chevron_strokes(cx, cy, size, n))
        canvas.polyline(strokes);
}

void corner_brackets(Canvas& canvas, double x, double y, double w, double h, Color color, double arm, double lw) {
    canvas.set_stroke(color);
    canvas.set_line_width(lw);
    double right = x + w;
    double top = y + h;
    std::array<std::array<Point, 3>, 4> corners = {{
        {{{x + arm, y}, {x, y}, {x, y + arm}}},
        {{{right - arm, y}, {right, y}, {right, y + arm}}},
        {{{x + arm, top}, {x, top}, {x, top - arm}}},
        {{{right - arm, top}, {right, top}, {right, top - arm}}},
    }};
    for (const auto& corner : corners)
        canvas.polyline(corner);
}

void draw_compass(Canvas& canvas, double cx, double cy, double r) {
    constexpr double degree = std::numbers::pi / 180;
    canvas.save();
    canvas.set_stroke(GOLD);
    canvas.set_line_width(0.8);
    canvas.circle(cx, cy, 1.04 * r, Paint::stroke);

    canvas.set_stroke(GOLD_DK);
    canvas.set_line_width(0.5);
    for (int tick = 0; tick < 36; ++tick) {
        double angle = tick * 10 * degree;
        canvas.line(cx + 0.92 * r * std::cos(angle), cy + 0.92 * r * std::sin(angle), cx + r * std::cos(angle),
                    cy + r * std::sin(angle));
    }

    std::array<Point, 16> star;
    for (int k = 0; k < 16; ++k) {
        // The points form an eight-pointed star: k = 0, 4, 8 and 12 reach r, the other even ones
        // 0.57 r, and the odd ones fall back to 0.18 r as notches.
        double radius = k % 4 == 0 ? r : k % 2 == 0 ? 0.57 * r : 0.18 * r;
        double angle = k * 22.5 * degree;
        star[static_cast<std::size_t>(k)] = {cx + radius * std::cos(angle), cy + radius * std::sin(angle)};
    }
    for (int k = 0; k < 16; ++k) {
        // The angle halfway through the triangle tells its side: k = 3 lies at 78.75 degrees and
        // is gold, k = 4 at 101.25 and is blue.
        double middle = (k * 22.5 + 11.25) * degree;
        canvas.set_fill(std::cos(middle) < 0 ? COMPASS_BLUE : GOLD);
        std::array<Point, 3> triangle = {
            {{cx, cy}, star[static_cast<std::size_t>(k)], star[static_cast<std::size_t>((k + 1) % 16)]}};
        canvas.polygon(triangle, Paint::fill);
    }

    canvas.set_fill(COMPASS_CORE);
    canvas.circle(cx, cy, 0.15 * r, Paint::fill);
    canvas.set_fill(COMPASS_LIGHT_GOLD);
    canvas.circle(cx, cy, 0.07 * r, Paint::fill);
    canvas.restore();
}

// Paints from back to front, so the filled background must come before the strip, rules and text.
// Vertical positions are measured down from the top edge PH.
void header_band(Canvas& canvas, std::string_view page_title, const Brand& brand) {
    double band_foot = PH - HEADER_HEIGHT;
    canvas.set_fill(INK);
    canvas.rect(0, band_foot, PW, HEADER_HEIGHT, Paint::fill);
    canvas.set_fill(BAND_STRIP);
    canvas.rect(0, band_foot, PW, 5, Paint::fill);

    canvas.set_stroke(GOLD);
    canvas.set_line_width(1.4);
    canvas.line(0, band_foot, PW, band_foot);
    canvas.set_stroke(GOLD_DK);
    canvas.set_line_width(0.5);
    canvas.line(0, PH - 121, PW, PH - 121);

    canvas.set_fill(BAND_DOTS);
    for (int i = 0; i < 6; ++i)
        canvas.circle(PW - 26 - 13 * i, PH - 24, 1.5, Paint::fill);

    draw_compass(canvas, MARGIN + 16, PH - 44, 15);
    tracked(canvas, MARGIN + 44, PH - 42, brand.company, "Disp-Bold", 15.5, GOLD, 2.6);
    tracked(canvas, MARGIN + 44, PH - 57, upper(brand.division + " · " + brand.tagline), "Body", 6.4, BAND_TAGLINE,
            2.2);
    chevron(canvas, PW - MARGIN - 26, PH - 44, 15, GOLD, 3);
    tracked(canvas, MARGIN, PH - 96, upper(page_title), "Disp", 11, BAND_TITLE, 3.4);

    canvas.set_stroke(GOLD);
    canvas.set_line_width(0.8);
    canvas.line(MARGIN, PH - 102, MARGIN + 46, PH - 102);
}

void footer(Canvas& canvas, const Brand& brand, std::string_view report_id, std::string_view created_utc,
            int page_number, std::optional<int> pages) {
    canvas.set_stroke(LINE);
    canvas.set_line_width(0.6);
    canvas.line(MARGIN, FOOTER_RULE_Y, PW - MARGIN, FOOTER_RULE_Y);

    std::vector<std::string> tokens = split_words(created_utc);
    // Keeps what precedes the first space in created_utc. Blank text has no tokens, and front() on
    // an empty vector would be undefined.
    std::string date = tokens.empty() ? std::string() : tokens.front();
    canvas.set_fill(INK_SOFT);
    canvas.set_font("Mono", 6.4);
    canvas.text(MARGIN, FOOTER_Y, std::string(report_id) + " · " + date);
    canvas.set_font("Body", 6.2);
    canvas.text_centred(PW / 2, FOOTER_Y, "Not investment advice · Past performance does not guarantee future results");
    // Without pages this relies on total_pages having been set in the canvas context before the
    // footer is drawn.
    int total = pages.value_or(canvas.context().total_pages);
    canvas.set_font("Body", 6.4);
    canvas.text_right(PW - MARGIN, FOOTER_Y,
                      brand.website + "  ·  " + std::to_string(page_number) + "/" + std::to_string(total));
}

void footer(Canvas& canvas, const Brand& brand, const core::EvalResult& result, int page_number,
            std::optional<int> pages) {
    footer(canvas, brand, result.report_id, result.created_utc, page_number, pages);
}

void section(Canvas& canvas, double x, double y, std::string_view text, std::optional<double> width) {
    canvas.set_fill(GOLD);
    canvas.rect(x, y - 1, 8, 8, Paint::fill);
    tracked(canvas, x + 15, y, upper(text), "Disp-Bold", 11.5, INK, 2.2);
    canvas.set_stroke(LINE);
    canvas.set_line_width(0.7);
    canvas.line(x, y - 8, x + width.value_or(CW), y - 8);
}

// The value is placed from the top edge and the label from the bottom, so extra height opens the
// space between them. Neither is shrunk to w, so the caller must choose a wide enough card.
void chip(Canvas& canvas, double x, double y, double w, double h, std::string_view label, std::string_view value,
          Color accent) {
    canvas.set_fill(CREAM_CARD);
    canvas.set_stroke(LINE);
    canvas.set_line_width(0.7);
    canvas.round_rect(x, y, w, h, 4, Paint::fill_and_stroke);
    canvas.set_fill(accent);
    canvas.rect(x, y + h - 3, w, 3, Paint::fill);
    canvas.set_font("Mono-Bold", 15);
    canvas.set_fill(INK);
    canvas.text(x + 11, y + h - 30, value);
    tracked(canvas, x + 11, y + 9, upper(label), "Body", 6.4, INK_SOFT, 1.4);
}

// Text width grows in proportion to font size, so one scaling is enough: text 200 wide at size 10
// with maxw 150 gives 7.5.
double fitting_size(Canvas& canvas, std::string_view text, std::string_view font, double size, double maxw) {
    double width = canvas.string_width(text, font, size);
    if (width <= maxw || width <= 0)
        return size;
    return size * maxw / width;
}

// Measures the upper-cased text because pill draws it so. pill starts its text at x + 10, which
// leaves 16 on the right for letter spacing: six characters use 5 × 1.2 = 6 and leave 10, equal to
// the left margin.
double pill_width(Canvas& canvas, std::string_view text) {
    return 8 + canvas.string_width(upper(text), "Body-Bold", 7.5) + 8 + 10;
}

double pill(Canvas& canvas, double x, double y, std::string_view text, Color color) {
    double w = pill_width(canvas, text);
    canvas.set_fill(color);
    canvas.round_rect(x, y, w, 15, 7.5, Paint::fill);
    tracked(canvas, x + 10, y + 4.5, upper(text), "Body-Bold", 7.5, WHITE, 1.2);
    return w;
}

}  // namespace corvane::report
