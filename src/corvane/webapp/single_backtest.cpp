/*
 * Decides whether an upload looks like one backtest instead of an optimisation and, if so, builds
 * the title and text that say so. Three tests run in turn and the first match wins: a report title
 * in the raw bytes or in a column name, then a full set of entry and exit prices and times, then a
 * stop-loss and take-profit pair. The last two tests share one splitter that turns a heading into
 * lower-case words. Nothing is kept between calls.
 */
#include "corvane/webapp/single_backtest.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

namespace corvane::webapp {

namespace {

// The title sits at the top of a report; a large optimisation export is not searched to its end.
constexpr std::size_t TITLE_SEARCH_BYTES = 64 * 1024;

// Starts with a space because it is appended straight after a finished sentence.
constexpr std::string_view ADVICE =
    " Corvane analyses optimisation results, one row per tested set of inputs: read as passes, a single backtest's "
    "trades give recommended inputs that mean nothing. To check this backtest against an analysis, go back and "
    "upload your optimisation export with this file as its out-of-sample export. If these rows really are "
    "optimisation passes, go on with the mapping below.";

// Plain ASCII ranges, independent of the locale; the bytes of a non-ASCII UTF-8 character fail the
// test, so header_words treats them as separators.
bool is_letter_or_digit(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

bool is_upper(char character) { return character >= 'A' && character <= 'Z'; }

// Widens by putting a zero byte after each character, which is correct UTF-16 only for ASCII
// input.
std::string utf16_little_endian(std::string_view ascii) {
    std::string wide;
    for (char character : ascii) {
        wide.push_back(character);
        wide.push_back('\0');
    }
    return wide;
}

// MT4 writes its report title outside the tables, in a single-byte code page; MT5 writes UTF-16.
bool bytes_hold_title(std::string_view data) {
    // substr stops at the end of shorter data, so a small or empty upload needs no check of its
    // own.
    const std::string_view start = data.substr(0, TITLE_SEARCH_BYTES);
    // Only the first title, the English one, is sought in the bytes: it is plain ASCII, as the
    // widening needs. The Japanese title is matched through column names alone.
    const std::string_view title = TESTER_REPORT_TITLES.front();
    return start.find(title) != std::string_view::npos ||
           start.find(utf16_little_endian(title)) != std::string_view::npos;
}

bool is_title_column(std::string_view name) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = name.find_first_not_of(blanks);
    // A blank name must leave here, since substr with a start of npos would throw.
    if (first == std::string_view::npos)
        return false;
    name = name.substr(first, name.find_last_not_of(blanks) - first + 1);
    return std::find(TESTER_REPORT_TITLES.begin(), TESTER_REPORT_TITLES.end(), name) != TESTER_REPORT_TITLES.end();
}

bool has_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> wanted) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        return std::find(wanted.begin(), wanted.end(), word) != wanted.end();
    });
}

// A column of one side of a trade ("Entry price", "exitTime", "dateStart") holding one kind of figure.
struct TradeColumns {
    std::vector<std::string> entry_price, exit_price, entry_time, exit_time;
};

// Sorts columns into the four lists by the words in their names. A column lands in at most one
// list, the tests running from price to time and from entry to exit, so a name with both "price"
// and "time" counts as a price.
TradeColumns trade_columns(const std::vector<std::string>& columns) {
    TradeColumns found;
    for (const auto& column : columns) {
        const auto words = detail::header_words(column);
        const bool price = has_word(words, {"price"});
        const bool time = has_word(words, {"time", "date", "datetime"});
        // "start" and "end" count only beside a time word: "dateStart" is an entry time, while
        // "Start price" is ignored.
        const bool entry = has_word(words, {"entry", "open"}) || (time && has_word(words, {"start"}));
        const bool exit = has_word(words, {"exit", "close"}) || (time && has_word(words, {"end"}));
        if (price && entry)
            found.entry_price.push_back(column);
        else if (price && exit)
            found.exit_price.push_back(column);
        else if (time && entry)
            found.entry_time.push_back(column);
        else if (time && exit)
            found.exit_time.push_back(column);
    }
    return found;
}

bool is_stop_loss(const std::string& column) {
    auto words = detail::header_words(column);
    // "S / L" splits into "s" and "l" and matches, whereas "SL" stays the single word "sl" and
    // does not. Further words may follow.
    return words.size() >= 2 && words[0] == "s" && words[1] == "l";
}

bool is_take_profit(const std::string& column) {
    auto words = detail::header_words(column);
    return words.size() >= 2 && words[0] == "t" && words[1] == "p";
}

// Joins quoted names with commas and a final "and": two names give “A” and “B”, four give “A”,
// “B”, “C” and “D”.
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t index = 0; index < names.size(); ++index)
        text += std::string(index == 0                  ? ""
                            : index + 1 == names.size() ? " and "
                                                        : ", ") +
                "\u201c" + names[index] + "\u201d";
    return text;
}

SingleBacktestNotice trade_list_notice(const std::vector<std::string>& evidence) {
    return {"This looks like the trade list of a single backtest, not optimisation results.",
            "Its columns " + listed(evidence) + " describe one trade per row." + std::string(ADVICE)};
}

}  // namespace

namespace detail {

std::vector<std::string> header_words(std::string_view name) {
    std::vector<std::string> words;
    std::string word;
    const auto finish = [&] {
        // Runs of separators and a leading or trailing one reach this with nothing collected, so
        // they add no empty words.
        if (!word.empty())
            words.push_back(std::move(word));
        // A moved-from string has an unspecified value, so it is cleared before the next word is
        // collected.
        word.clear();
    };
    for (std::size_t index = 0; index < name.size(); ++index) {
        const char character = name[index];
        if (!is_letter_or_digit(character)) {
            finish();
            continue;
        }
        // "entryPrice" and "avgClosePrice": a capital after a small letter starts a word.
        if (is_upper(character) && index > 0 && name[index - 1] >= 'a' && name[index - 1] <= 'z')
            finish();
        word.push_back(is_upper(character) ? static_cast<char>(character - 'A' + 'a') : character);
    }
    // The last word has no separator after it and would be lost without this call.
    finish();
    return words;
}

}  // namespace detail

std::optional<SingleBacktestNotice> single_backtest_notice(std::string_view data,
                                                           const std::vector<std::string>& columns) {
    if (bytes_hold_title(data) || std::any_of(columns.begin(), columns.end(), is_title_column))
        return SingleBacktestNotice{
            "This looks like a Strategy Tester report of a single backtest, not optimisation results.",
            "A tester report holds one run's summary and its trades." + std::string(ADVICE)};

    // Both an entry and an exit price and an entry and an exit time: a session's start and end hours
    // among an optimisation's inputs make a time pair, but come without prices.
    const TradeColumns trades = trade_columns(columns);
    // The four lists are known to be non-empty past this test, so front() is valid; it quotes the
    // first matching column of each kind in file order.
    if (!trades.entry_price.empty() && !trades.exit_price.empty() && !trades.entry_time.empty() &&
        !trades.exit_time.empty())
        return trade_list_notice({trades.entry_price.front(), trades.exit_price.front(), trades.entry_time.front(),
                                  trades.exit_time.front()});

    // The tester's order list keeps its "S / L" and "T / P" headings in every language.
    const auto stop_loss = std::find_if(columns.begin(), columns.end(), is_stop_loss);
    const auto take_profit = std::find_if(columns.begin(), columns.end(), is_take_profit);
    // Both headings are required, so a lone stop-loss column among an optimisation's inputs gives
    // no notice.
    if (stop_loss != columns.end() && take_profit != columns.end())
        return trade_list_notice({*stop_loss, *take_profit});
    return std::nullopt;
}

}  // namespace corvane::webapp
